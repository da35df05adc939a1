// What the RtMidi backend asks of the system under RtMidi, one part per system:
// the ALSA sequencer (rtmidi_alsa.cpp) and the JACK server (rtmidi_jack.cpp).
// CMake builds each part where its system is, and otherwise its stand-in
// (rtmidi_*_none.cpp), which answers as if the system were not there.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace zandrel::rtmidi_parts {

// ---- ALSA sequencer --------------------------------------------------------

// Keeps ALSA from printing its errors: a missing sequencer is an ordinary answer.
void SilenceAlsa();

// True when the sequencer can be opened for output (RtMidi would print before
// throwing, so the backend asks first).
bool AlsaSequencerThere();

// The "client:port" addresses of the sequencer ports that belong to a
// synthesizer or an instrument and take subscriptions for writing.
std::vector<std::string> AlsaInstrumentAddresses();

// True while the sequencer has the port at this "client:port" address.
bool AlsaPortThere(const std::string& Address);

// ---- JACK ------------------------------------------------------------------

// Keeps JACK from printing its errors and information.
void SilenceJack();

// True when a JACK server is running (never starts one).
bool JackServerRunning();

// How long a message may wait before it leaves over JACK: two server periods
// and 5 ms; 0 when no server runs.
std::chrono::microseconds JackDeliveryTime();

// Watches the JACK server and the port a connection plays to.
class TJackWatch {
 public:
  virtual ~TJackWatch() = default;
  // True once the server or the target port has gone. Cheap; safe from any thread.
  virtual bool Lost() noexcept = 0;
  // Why it was lost, for people; empty while it is there.
  virtual std::string Reason() = 0;
  // True once the server has gone (its clients run no more cycles).
  virtual bool ServerGone() const noexcept = 0;
  // Waits until the server has begun Count more cycles, at most Cap.
  virtual void WaitCycles(unsigned Count, std::chrono::milliseconds Cap) = 0;
};

// A watch over Target (a JACK port name); nullptr when no server takes it.
std::unique_ptr<TJackWatch> StartJackWatch(const std::string& Target);

}  // namespace zandrel::rtmidi_parts

namespace zandrel {
class TMidiInput;
// The RtMidi sources (rtmidi_input.cpp), for the backend's entry.
std::vector<std::string> ListRtMidiInputs();
std::unique_ptr<TMidiInput> CreateRtMidiInput(const std::string& Source);
}  // namespace zandrel
