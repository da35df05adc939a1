// zandrel-bench-squeeze [SECONDS] [PATH/zandrel-cli] [WPM]: zandrel-cli key
// squeezed for SECONDS (default 60) on a JACK server of its own (dummy driver,
// 64 frames at 48 kHz), every element it keys compared with the keyer model
// (TKeyer, the same core state machine) fed the same contacts at the frames
// they were sent. A sender client presses and releases the levers at random
// (single levers, squeezes beginning with either, releases in the middle of
// elements), each contact at an exact frame; a recorder client notes the frame
// of every note on and off key sounds. Reports how far each element's length
// and start are from the model's, and whether the starts drift over the run.
// See bench/README.md, "Keying over a long squeeze".
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "jack_fixture.h"
#include "key_process.h"
#include "morse/keyer.h"


namespace {

using namespace std::chrono_literals;
using zandrel::TKeyer;
using zandrel::TKeyerEvent;
using zandrel::TKeyerMode;
using zandrel::TPaddle;

constexpr int RATE = 48000;
constexpr int PERIOD = 64;

// One contact: a lever closed or opened at a time (microseconds from the start).
struct TContact {
  int64_t Us;
  TPaddle Lever;
  bool Pressed;
};

// Whether the model, as it stands before a contact at T, changes within Margin
// of T: a contact there could fall on either side of the boundary in the
// program, which sees it up to a period later, and the two would key apart.
bool NearBoundary(TKeyer Model, int64_t T, int64_t Margin) {
  while (const std::optional<int64_t> d = Model.NextDeadline()) {
    if (*d > T + Margin) return false;
    if (*d >= T - Margin) return true;
    Model.Advance(*d);
  }
  return false;
}

// Random squeezing for Seconds: each lever held or free, changing one at a
// time after 15 to 400 ms, a contact moved off the model's boundaries.
std::vector<TContact> Squeeze(double Seconds, int64_t Dot, uint64_t Seed) {
  std::mt19937_64 rng(Seed);
  std::uniform_int_distribution<int64_t> dwell(15'000, 400'000);
  std::uniform_int_distribution<int> lever(0, 1);
  TKeyer model(TKeyerMode::IambicB, Dot);
  std::vector<TContact> script;
  bool held[2] = {false, false};
  int64_t t = 0;
  const auto end = static_cast<int64_t>(Seconds * 1e6);
  const int64_t margin = 4 * 1'000'000 * PERIOD / RATE;  // four periods
  while (t < end || held[0] || held[1]) {
    t += dwell(rng);
    // Past the end: only releases.
    int l = lever(rng);
    if (t >= end && !held[l]) l = 1 - l;
    while (NearBoundary(model, t, margin)) t += margin;
    const TPaddle p = l == 0 ? TPaddle::Dit : TPaddle::Dah;
    held[l] = !held[l];
    model.Paddle(p, held[l], t);
    script.push_back({t, p, held[l]});
  }
  return script;
}

// A JACK client with one MIDI output that sends each message at its frame,
// exact to the frame (late ones at the start of the cycle they are seen in),
// and notes the frame each was sent at.
class TScheduledSender {
 public:
  struct TSend {
    uint64_t Frame;
    uint8_t Msg[3];
    uint64_t Sent;       // the frame it left at
    uint64_t SentUsecs;  // when its cycle ran: steady clock, microseconds
  };

  TScheduledSender() {
    jack_status_t status;
    FClient = jack_client_open("squeeze-sender", JackNoStartServer, &status);
    if (FClient == nullptr) throw std::runtime_error("the sender cannot join the server");
    FPort = jack_port_register(FClient, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(FClient, &TScheduledSender::Process, this);
    if (FPort == nullptr || jack_activate(FClient) != 0)
      throw std::runtime_error("the sender cannot start");
  }
  ~TScheduledSender() { jack_client_close(FClient); }

  uint64_t Now() const { return jack_frame_time(FClient); }

  // Starts sending Sends (sorted by frame).
  void Start(std::vector<TSend> Sends) {
    FSends = std::move(Sends);
    FArmed.store(true, std::memory_order_release);
  }
  std::size_t Done() const { return FNext.load(); }
  const std::vector<TSend>& Sends() const { return FSends; }
  int Late() const { return FLate.load(); }

 private:
  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<TScheduledSender*>(arg);
    void* buffer = jack_port_get_buffer(self->FPort, frames);
    jack_midi_clear_buffer(buffer);
    if (!self->FArmed.load(std::memory_order_acquire)) return 0;
    const uint64_t first = jack_last_frame_time(self->FClient);
    // When this cycle runs, as key (in the same cycle) sees its contacts.
    const auto now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
    std::size_t i = self->FNext.load(std::memory_order_relaxed);
    uint64_t last = 0;  // offsets within a cycle never go back
    while (i < self->FSends.size() && self->FSends[i].Frame < first + frames) {
      TSend& s = self->FSends[i];
      uint64_t offset = s.Frame >= first ? s.Frame - first : 0;
      if (s.Frame < first) self->FLate.fetch_add(1);
      offset = std::max(offset, last);
      if (jack_midi_event_write(buffer, static_cast<jack_nframes_t>(offset), s.Msg, 3) != 0) break;
      s.Sent = first + offset;
      s.SentUsecs = now;
      last = offset;
      ++i;
    }
    self->FNext.store(i, std::memory_order_release);
    return 0;
  }

  jack_client_t* FClient = nullptr;
  jack_port_t* FPort = nullptr;
  std::vector<TSend> FSends;
  std::atomic<bool> FArmed{false};
  std::atomic<std::size_t> FNext{0};
  std::atomic<int> FLate{0};
};

struct TTone {
  double On, Off;     // ms from the start
  bool Whole = true;  // both its note on and its note off arrived
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
  const std::string cli = argc > 2 ? argv[2] : "build/bin/zandrel-cli";
  const int wpm = argc > 3 ? std::atoi(argv[3]) : 25;
  const int64_t dot = 1'200'000 / wpm;
  const std::vector<TContact> script = Squeeze(seconds, dot, 17);

  zandrel::test::TJackServer server(RATE, PERIOD);
  zandrel::test::TJackMidiRecorder recorder("squeeze-recorder");
  TScheduledSender sender;
  std::vector<std::string> args = {
      "key",   "--input",          "squeeze-sender:out", "--port", recorder.PortName(),
      "--wpm", std::to_string(wpm)};
  TKeyProcess key(cli, args);
  for (int i = 0; i < 200 && recorder.Events().empty(); ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(1s);

  // The script on the server's clock, from half a second on.
  const uint64_t origin = sender.Now() + RATE / 2;
  std::vector<TScheduledSender::TSend> sends;
  for (const TContact& c : script) {
    const uint8_t note = c.Lever == TPaddle::Dit ? 1 : 2;
    sends.push_back({origin + static_cast<uint64_t>(std::llround(double(c.Us) * RATE / 1e6)),
                     {static_cast<uint8_t>(c.Pressed ? 0x90 : 0x80), note,
                      static_cast<uint8_t>(c.Pressed ? 100 : 0)},
                     0,
                     0});
  }
  sender.Start(sends);
  const std::size_t total = sends.size();
  while (sender.Done() < total) std::this_thread::sleep_for(100ms);
  std::this_thread::sleep_for(2s);
  key.Stop();

  // Times on the steady clock (key's own), when the cycle that carried a
  // message ran, ms from the first contact: a server without real-time rights
  // misses cycles on a busy machine, and its frame count then falls behind the
  // time key keys by.
  const uint64_t zero = sender.Sends().front().SentUsecs;
  const auto ms = [&](uint64_t usecs) { return (double(usecs) - double(zero)) / 1000.0; };
  // The model fed the contacts at the times they left at.
  TKeyer model(TKeyerMode::IambicB, dot);
  for (std::size_t i = 0; i < total; ++i) {
    const TScheduledSender::TSend& s = sender.Sends()[i];
    model.Paddle(script[i].Lever, script[i].Pressed,
                 static_cast<int64_t>(std::llround(ms(s.SentUsecs) * 1000)));
  }
  model.Advance(static_cast<int64_t>(std::llround(ms(sender.Sends().back().SentUsecs) * 1000)) +
                10 * dot);
  std::vector<TTone> expected, keyed;
  for (const TKeyerEvent& e : model.TakeEvents()) {
    if (e.On)
      expected.push_back({e.Time / 1000.0, 0});
    else
      expected.back().Off = e.Time / 1000.0;
  }
  for (const zandrel::test::TJackEvent& e : recorder.Events()) {
    const uint8_t kind = e.bytes.empty() ? 0 : e.bytes[0] & 0xF0;
    if (kind == 0x90 && e.bytes.size() == 3 && e.bytes[2] > 0)
      keyed.push_back({ms(e.usecs), 0, false});
    else if ((kind == 0x80 || kind == 0x90) && !keyed.empty() && !keyed.back().Whole) {
      keyed.back().Off = ms(e.usecs);
      keyed.back().Whole = true;
    }
  }
  // JACK drops the messages of a cycle the server missed: a note whose on or
  // off was lost has no length. (One whose note on was lost is not seen.)
  const auto broken =
      std::count_if(keyed.begin(), keyed.end(), [](const TTone& t) { return !t.Whole; });
  keyed.erase(std::remove_if(keyed.begin(), keyed.end(), [](const TTone& t) { return !t.Whole; }),
              keyed.end());

  const double period = 1000.0 * PERIOD / RATE;
  // The starts' lag includes the way in: a contact reaches key one period
  // after it left at best, and its note leaves in key's next cycle.
  std::printf("zandrel-cli key, iambic B at %d WPM (dot %.1f ms), squeezed %.0f s: %zu contacts\n",
              wpm, dot / 1000.0, seconds, total);
  std::printf(
      "JACK dummy server, %d frames at %d Hz (one period %.2f ms); cycles missed: %d; "
      "contacts sent late: %d\n",
      PERIOD, RATE, period, recorder.Xruns(), sender.Late());
  std::printf("elements: model %zu, keyed %zu (and %ld without their note off)\n", expected.size(),
              keyed.size(), static_cast<long>(broken));
  // Each model element paired with the keyed one that starts nearest it (within
  // half a dot); an element of either without a partner is a different one (a
  // contact that fell on the other side of an element's end in key).
  std::vector<double> lengthErr, startLag;
  std::size_t k = 0, unmatchedModel = 0;
  for (const TTone& m : expected) {
    while (k < keyed.size() && keyed[k].On < m.On - dot / 2000.0) ++k;
    if (k < keyed.size() && keyed[k].On <= m.On + dot / 2000.0) {
      lengthErr.push_back((keyed[k].Off - keyed[k].On) - (m.Off - m.On));
      startLag.push_back(keyed[k].On - m.On);
      ++k;
    } else {
      ++unmatchedModel;
    }
  }
  const std::size_t n = lengthErr.size();
  std::printf("paired %zu; model's without a keyed partner %zu, keyed without a model's %zu\n", n,
              unmatchedModel, keyed.size() - n);
  if (n == 0) return 1;
  std::vector<double> absErr;
  for (double e : lengthErr) absErr.push_back(std::fabs(e));
  const auto within =
      std::count_if(absErr.begin(), absErr.end(), [&](double e) { return e <= period + 1e-9; });
  std::printf(
      "element length - model's: median |err| %.3f ms, p95 %.3f ms, max %.3f ms; "
      "within one period %.2f %% (%zu of %zu)\n",
      Percentile(absErr, 0.5), Percentile(absErr, 0.95),
      *std::max_element(absErr.begin(), absErr.end()), 100.0 * double(within) / double(n),
      static_cast<std::size_t>(within), n);
  std::printf("element start - model's: median %.3f ms, p95 %.3f ms, max %.3f ms\n",
              Percentile(startLag, 0.5), Percentile(startLag, 0.95),
              *std::max_element(startLag.begin(), startLag.end()));
  // Drift: the starts' lag in the first and the last tenth of the run.
  const std::size_t tenth = std::max<std::size_t>(1, n / 10);
  const std::vector<double> head(startLag.begin(), startLag.begin() + long(tenth));
  const std::vector<double> tail(startLag.end() - long(tenth), startLag.end());
  std::printf(
      "drift: median start lag %.3f ms in the first tenth, %.3f ms in the last "
      "(%.1f min apart)\n",
      Percentile(head, 0.5), Percentile(tail, 0.5), (keyed[n - 1].On - keyed[0].On) / 60000.0);
  return 0;
}
