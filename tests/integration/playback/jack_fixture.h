// A JACK server of the test's own (dummy driver, unique name) and a recording
// MIDI client on it. The server is stopped when the fixture ends, and dies with
// the test process if that crashes.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace zandrel::test {

// One MIDI event the recorder received: its bytes and its frame on the server's clock.
struct TJackEvent {
  uint64_t frame;
  uint64_t usecs;  // when the recorder received it: steady_clock, in microseconds
  std::vector<uint8_t> bytes;
  // The frame's time on JACK's clock (its cycle's start as the server timed
  // it, plus the frame's offset), in microseconds: wall time, where a server
  // that misses cycles lets its frame count fall behind.
  uint64_t frameUsecs = 0;
};

class TJackServer {
 public:
  // Starts jackd -n <unique> -d dummy at SampleRate with PeriodFrames frames a
  // period, sets JACK_DEFAULT_SERVER so that every client of this process uses
  // it, and waits until it takes clients. Throws std::runtime_error on failure.
  // jackd's own messages go to the file named by ZANDREL_TEST_JACKD_LOG, if set.
  TJackServer(int SampleRate, int PeriodFrames);
  ~TJackServer();
  TJackServer(const TJackServer&) = delete;
  TJackServer& operator=(const TJackServer&) = delete;

  const std::string& Name() const { return FName; }
  // Kills the server as a crash would (SIGKILL), and waits for it to end.
  void Kill();

 private:
  void Start();
  void Stop();

  int FSampleRate;
  int FPeriodFrames;
  std::string FName;
  int FPid = -1;
  bool FKilled = false;
};

// A JACK client with one MIDI input port, "<ClientName>:in", that records every
// event it receives.
class TJackMidiRecorder {
 public:
  explicit TJackMidiRecorder(const std::string& ClientName);
  ~TJackMidiRecorder();
  TJackMidiRecorder(const TJackMidiRecorder&) = delete;
  TJackMidiRecorder& operator=(const TJackMidiRecorder&) = delete;

  std::string PortName() const;
  double SampleRate() const;
  // Everything received so far.
  std::vector<TJackEvent> Events() const;
  // Cycles the server missed so far (its process ran late): messages in such a
  // cycle may be dropped by JACK, which no sender can prevent.
  int Xruns() const { return FXruns.load(); }

 private:
  static int Process(jack_nframes_t frames, void* arg);

  static constexpr std::size_t CAPACITY = 1 << 17;  // a long benchmark's notes
  jack_client_t* FClient = nullptr;
  jack_port_t* FPort = nullptr;
  // Filled by the process thread only; FCount publishes each new event.
  struct TSlot {
    uint64_t frame;
    uint64_t usecs;
    uint64_t frameUsecs;
    uint8_t size;
    uint8_t data[3];
  };
  std::vector<TSlot> FSlots = std::vector<TSlot>(CAPACITY);
  std::atomic<std::size_t> FCount{0};
  std::atomic<int> FXruns{0};
};

}  // namespace zandrel::test
