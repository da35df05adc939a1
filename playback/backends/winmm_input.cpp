// MIDI sources through Windows multimedia: each midiIn device by its name.
// WinMM hands each message to a callback on its own thread, where little may
// be called (no waiting, few system functions): the callback only queues the
// message and sets an event, and a thread of the input's own hands the queued
// messages to the handler at once.
#include "playback/backends/winmm_input.h"

#include <windows.h>
// mmsystem.h needs the types that windows.h declares: keep this order.
#include <mmsystem.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <thread>

#include "playback/midi_input.h"

namespace zandrel {

namespace {

std::string Utf8(const wchar_t* Text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, Text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(size - 1));
  return out;
}

// The devices' names, indexed by device id.
std::vector<std::string> DeviceNames() {
  std::vector<std::string> names;
  const UINT count = midiInGetNumDevs();
  for (UINT id = 0; id < count; ++id) {
    MIDIINCAPSW caps{};
    std::string name;
    if (midiInGetDevCapsW(id, &caps, sizeof caps) == MMSYSERR_NOERROR) name = Utf8(caps.szPname);
    if (name.empty()) name = "MIDI input";
    int same = 1;
    for (const std::string& before : names)
      if (before == name || before.starts_with(name + " ")) ++same;
    names.push_back(same == 1 ? name : name + " " + std::to_string(same));
  }
  return names;
}

// The bytes on the wire of a channel message packed as WinMM packs it (status
// in bits 0-7, data in bits 8-15 and 16-23); zero bytes for a system message,
// which is not passed on.
std::size_t Unpack(DWORD Packed, uint8_t (&Msg)[3]) {
  for (int i = 0; i < 3; ++i) Msg[i] = static_cast<uint8_t>(Packed >> (8 * i));
  const uint8_t kind = Msg[0] & 0xF0;
  if ((Msg[0] & 0x80) == 0 || kind == 0xF0) return 0;
  return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
}

class TWinmmInput final : public TMidiInput {
 public:
  explicit TWinmmInput(std::string Source) : FSource(std::move(Source)) {
    InitializeCriticalSection(&FQueueLock);
  }
  ~TWinmmInput() override {
    Close();
    DeleteCriticalSection(&FQueueLock);
  }
  TWinmmInput(const TWinmmInput&) = delete;
  TWinmmInput& operator=(const TWinmmInput&) = delete;

  bool Open(THandler Handler) override {
    const std::vector<std::string> names = DeviceNames();
    for (UINT id = 0; id < names.size(); ++id) {
      if (!FSource.empty() && names[id] != FSource) continue;
      FWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
      if (FWake == nullptr) return false;
      HMIDIIN handle = nullptr;
      if (midiInOpen(&handle, id, reinterpret_cast<DWORD_PTR>(&TWinmmInput::Received),
                     reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
        CloseHandle(FWake);
        FWake = nullptr;
        return false;
      }
      FHandle = handle;
      FHandler = std::move(Handler);
      FName = names[id];
      FRunning = true;
      FThread = std::thread([this] { Deliver(); });
      if (midiInStart(FHandle) != MMSYSERR_NOERROR) {
        Close();
        return false;
      }
      FCheck = {};
      return true;
    }
    return false;
  }

  void Close() noexcept override {
    if (FHandle != nullptr) {
      // Once midiInReset and midiInClose have returned, WinMM calls back no more.
      midiInStop(FHandle);
      midiInReset(FHandle);
      midiInClose(FHandle);
      FHandle = nullptr;
    }
    if (FThread.joinable()) {
      EnterCriticalSection(&FQueueLock);
      FRunning = false;
      LeaveCriticalSection(&FQueueLock);
      SetEvent(FWake);
      FThread.join();
    }
    if (FWake != nullptr) {
      CloseHandle(FWake);
      FWake = nullptr;
    }
    FHandler = nullptr;
  }

  // The device is looked for again by its name, twice a second.
  bool Lost() noexcept override {
    if (FHandle == nullptr || !FLostReason.empty()) return !FLostReason.empty();
    if (FCheck.Lost(FName, [this] {
          try {
            for (const std::string& name : DeviceNames())
              if (name == FName) return true;
            return false;
          } catch (...) {
            return true;
          }
        }))
      FLostReason = FCheck.Reason();
    return !FLostReason.empty();
  }

  std::string LostReason() override {
    Lost();
    return FLostReason;
  }

  std::string SourceName() const override { return FName.empty() ? FSource : FName; }

 private:
  // On WinMM's thread: queue the message, wake the delivering thread.
  static void CALLBACK Received(HMIDIIN, UINT Msg, DWORD_PTR Instance, DWORD_PTR Param1,
                                DWORD_PTR) {
    if (Msg != MIM_DATA) return;
    auto* input = reinterpret_cast<TWinmmInput*>(Instance);
    // A critical section and SetEvent are among the few calls WinMM allows here.
    // The queue is a fixed ring, so nothing is allocated here; a message that
    // finds it full (the handler stalled for 256 messages) is lost.
    EnterCriticalSection(&input->FQueueLock);
    if (input->FQueued < input->FQueue.size())
      input->FQueue[(input->FFirst + input->FQueued++) % input->FQueue.size()] =
          static_cast<DWORD>(Param1);
    LeaveCriticalSection(&input->FQueueLock);
    SetEvent(input->FWake);
  }

  // The input's own thread: hands each queued message to the handler.
  void Deliver() {
    for (;;) {
      WaitForSingleObject(FWake, INFINITE);
      for (;;) {
        EnterCriticalSection(&FQueueLock);
        const bool running = FRunning;
        const bool any = FQueued > 0;
        DWORD packed = 0;
        if (any) {
          packed = FQueue[FFirst];
          FFirst = (FFirst + 1) % FQueue.size();
          --FQueued;
        }
        LeaveCriticalSection(&FQueueLock);
        if (!running) return;
        if (!any) break;
        uint8_t msg[3];
        const std::size_t size = Unpack(packed, msg);
        if (size > 0) FHandler(std::span<const uint8_t>(msg, size));
      }
    }
  }

  std::string FSource;
  std::string FName;
  HMIDIIN FHandle = nullptr;
  HANDLE FWake = nullptr;
  std::thread FThread;
  CRITICAL_SECTION FQueueLock;
  // Guarded by FQueueLock: the ring of packed messages, and whether to go on.
  std::array<DWORD, 256> FQueue{};
  std::size_t FFirst = 0;
  std::size_t FQueued = 0;
  bool FRunning = false;
  THandler FHandler;
  std::string FLostReason;
  TSourceCheck FCheck;
};

}  // namespace

std::vector<std::string> ListWinmmInputs() {
  return DeviceNames();
}

std::unique_ptr<TMidiInput> CreateWinmmInput(const std::string& Source) {
  return std::make_unique<TWinmmInput>(Source);
}

}  // namespace zandrel
