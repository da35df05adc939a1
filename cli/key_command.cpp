#include "cli/key_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "cli/audio_options.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/play_command.h"
#include "cli/stoppable.h"
#include "fileio/byte_stream.h"
#include "midifile/midi_writer.h"
#include "midifile/morse_track.h"
#include "morse/keyer.h"
#include "morse/morse_decoder.h"
#include "playback/midi_input.h"
#include "playback/midi_output.h"
#include "text/utf.h"

namespace zandrel::cli {

namespace {

using TClock = std::chrono::steady_clock;

// The keyer between the input and the output. A contact is keyed on the
// input's own thread the moment it comes, and a note it starts is sent there
// at once (a message to the output only goes into its queue), so that a press
// on an idle keyer is not kept waiting for another thread to wake. The keying
// thread lets the time run (elements end and follow from memory), and takes
// every tone change sent to print and record it.
class TLiveKeyer {
 public:
  // Sound turns the tone on (true) or off, at once.
  using TSound = std::function<void(bool)>;

  TLiveKeyer(TKeyer& Keyer, TSound Sound) : FKeyer(Keyer), FSound(std::move(Sound)) {}

  // The microseconds since Start on the steady clock.
  int64_t Now() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - FStart).count();
  }
  TClock::time_point At(int64_t Micros) const { return FStart + std::chrono::microseconds(Micros); }

  // Runs F on the keyer with the lock held, then sends what it keyed.
  template <class F>
  void With(F&& Fn) {
    {
      std::lock_guard lock(FMutex);
      Fn(FKeyer);
      SendLocked();
    }
    FChanged.notify_one();
  }

  // Waits until a tone changed, Deadline passed or a stop was asked; then lets
  // the time run to now and returns the changes sent since the last call.
  std::vector<TKeyerEvent> Wait(TClock::time_point Deadline, std::stop_token Stop) {
    std::unique_lock lock(FMutex);
    FChanged.wait_until(lock, Stop, Deadline, [this] { return !FSent.empty(); });
    FKeyer.Advance(Now());
    SendLocked();
    std::vector<TKeyerEvent> sent;
    sent.swap(FSent);
    return sent;
  }

  // The keyer's next change of its own.
  std::optional<int64_t> NextDeadline() {
    std::lock_guard lock(FMutex);
    return FKeyer.NextDeadline();
  }

 private:
  void SendLocked() {
    for (const TKeyerEvent& e : FKeyer.TakeEvents()) {
      FSound(e.On);
      FSent.push_back(e);
    }
  }

  const TClock::time_point FStart = TClock::now();
  TKeyer& FKeyer;
  const TSound FSound;
  std::mutex FMutex;
  std::condition_variable_any FChanged;
  std::vector<TKeyerEvent> FSent;
};

// The tones keyed, in microseconds from the start of keying.
struct TKeyedTone {
  int64_t On = 0;
  int64_t Off = 0;
};

// The keyed rhythm as a Morse MIDI file: format 0, 480 ticks per quarter note
// at 120 beats per minute (960 ticks a second), the first note at tick 0, each
// note at its keyed time rounded to the tick.
void SaveKeyedMidi(TAtomicFileStream& File, const std::vector<TKeyedTone>& Tones,
                   const TKeyArgs& Args, uint8_t Note) {
  constexpr int32_t PPQ = DEFAULT_PPQ;
  constexpr int32_t BPM = DEFAULT_BPM;
  const double ticksPerUs = PPQ * BPM / 60.0 / 1e6;
  const int64_t start = Tones.empty() ? 0 : Tones.front().On;
  const auto tick = [&](int64_t us) {
    return static_cast<int64_t>(static_cast<double>(us - start) * ticksPerUs + 0.5);
  };
  const uint8_t channel = static_cast<uint8_t>(Args.Channel - 1);
  const uint8_t velocity = static_cast<uint8_t>(Args.Velocity);
  TByteArray track;
  const uint32_t tempo = ComputeTempoMicro(BPM);
  AppendBytes(track, {0x00, 0xFF, 0x51, 0x03, static_cast<uint8_t>(tempo >> 16),
                      static_cast<uint8_t>(tempo >> 8), static_cast<uint8_t>(tempo)});
  int64_t last = 0;
  for (const TKeyedTone& t : Tones) {
    const int64_t on = std::max(tick(t.On), last);
    const int64_t off = std::max(tick(t.Off), on);
    AppendVarLenBytes(track, static_cast<uint32_t>(std::min<int64_t>(on - last, MAX_VAR_LEN)));
    AppendBytes(track, {static_cast<uint8_t>(0x90 | channel), Note, velocity});
    AppendVarLenBytes(track, static_cast<uint32_t>(std::min<int64_t>(off - on, MAX_VAR_LEN)));
    AppendBytes(track, {static_cast<uint8_t>(0x80 | channel), Note, 0x00});
    last = off;
  }
  AppendBytes(track, {0x00, 0xFF, 0x2F, 0x00});
  TMidiWriter writer(File);
  writer.WriteHeader(0, 1, static_cast<uint16_t>(PPQ));
  writer.WriteTrack(track);
  File.Commit();
}

// A suffix of an audio file.
bool AudioSuffix(const std::string& Path) {
  const std::size_t dot = Path.rfind('.');
  if (dot == std::string::npos) return false;
  std::string suffix = Path.substr(dot + 1);
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* audio : {"wav", "flac", "ogg", "oga", "opus", "mp3", "aif", "aiff", "au"})
    if (suffix == audio) return true;
  return false;
}

void CheckNote(const std::string& Option, const std::string& Value) {
  try {
    ParseNoteArgument(Value);
  } catch (const EUsageError& e) {
    throw CLI::ValidationError(Option, e.what());
  }
}

void AddNote(CLI::App& Cmd, const std::string& Option, std::string& Target,
             const std::string& Help) {
  Cmd.add_option_function<std::string>(
         Option,
         [&Target, Option](const std::string& value) {
           CheckNote(Option, value);
           Target = value;
         },
         Help)
      ->type_name("N|NAME");
}

bool printed = false;  // the keyed text has begun: it ends with a line ending

void PrintText(const std::string& Text) {
  if (Text.empty()) return;
  printed = true;
  std::fwrite(Text.data(), 1, Text.size(), stdout);
  std::fflush(stdout);
}

// What key sounds and saves, as the options ask: made and checked before keying.
struct TKeySetup {
  bool Tone = false;       // --sound tone: the practice tone, not MIDI notes
  bool AudioFile = false;  // -o is an audio file
#ifdef ZANDREL_WITH_AUDIO
  const TAudioModule* Audio = nullptr;
  TToneParams LiveTone;
  TAudioFileParams FileParams;
#endif
};

// Keys from the opened input to the opened output until Stop, or until one of
// them is lost; then ends the tone, prints the last of the text and saves File.
int KeyUntilStopped(const TKeyArgs& args, const TKeySetup& setup,
                    std::optional<TAtomicFileStream>& file, std::stop_token stop) {
  const std::optional<TKeyerMode> mode = KeyerModeFromName(args.Keyer);
  const uint8_t keyNote = ParseNoteArgument(args.KeyNote);
  const uint8_t ditNote = ParseNoteArgument(args.DitNote);
  const uint8_t dahNote = ParseNoteArgument(args.DahNote);
  const uint8_t note = ParseNoteArgument(args.Note);
  const uint8_t channel = static_cast<uint8_t>(args.Channel - 1);
  const uint8_t velocity = static_cast<uint8_t>(args.Velocity);
  const uint8_t inputChannel = static_cast<uint8_t>(args.InputChannel - 1);

  std::unique_ptr<TMidiOutput> output;
#ifdef ZANDREL_WITH_AUDIO
  std::unique_ptr<TLiveTone> tone;
#endif
  TLiveKeyer::TSound sound;
  if (setup.Tone) {
#ifdef ZANDREL_WITH_AUDIO
    // The audio output runs (silent) before keying begins: a press sounds at once.
    tone = setup.Audio->StartLiveTone(setup.LiveTone, {args.AudioDriver});
    sound = [&tone](bool on) { tone->Key(on); };
#endif
  } else {
    if (!args.Port.empty()) {
      const std::vector<std::string> names = ListMidiOutputs();
      if (std::find(names.begin(), names.end(), args.Port) == names.end()) {
        std::fprintf(stderr,
                     "%s: no MIDI output named '%s' (zandrel-cli play --list-outputs lists them)\n",
                     PROGRAM, args.Port.c_str());
        return EXIT_STATUS_FAILED;
      }
    }
    output = CreateDefaultMidiOutput(args.Port);
    if (!output->Open()) {
      std::fprintf(stderr, "%s: %s\n", PROGRAM, NO_OUTPUT_MESSAGE);
      return EXIT_STATUS_FAILED;
    }
    const uint8_t program[2] = {static_cast<uint8_t>(0xC0 | channel),
                                static_cast<uint8_t>(args.Program)};
    output->Send(program);
    sound = [&output, channel, note, velocity](bool on) {
      const uint8_t msg[3] = {static_cast<uint8_t>((on ? 0x90 : 0x80) | channel), note,
                              on ? velocity : uint8_t{0}};
      output->Send(msg);
    };
  }

  const int64_t dot = 1'200'000 / args.WPM;
  TKeyer keyer(*mode, dot);
  TLiveKeyer live(keyer, sound);

  // One message from the input, on the input's thread.
  const auto handle = [&](std::span<const uint8_t> msg) {
    if (msg.size() < 3 || (msg[0] & 0x0F) != inputChannel) return;
    const uint8_t kind = msg[0] & 0xF0;
    if (kind == 0xB0) {
      if (args.FollowSpeed && msg[1] == 1 && msg[2] > 0)
        live.With([&](TKeyer& k) { k.SetDot(int64_t{msg[2]} * 2000); });
      return;
    }
    if (kind != 0x90 && kind != 0x80) return;
    const bool closed = kind == 0x90 && msg[2] > 0;
    const uint8_t n = msg[1];
    if (n != keyNote && n != ditNote && n != dahNote) return;
    live.With([&](TKeyer& k) {
      const int64_t at = live.Now();
      if (n == keyNote)
        k.StraightKey(closed, at);
      else
        k.Paddle(n == ditNote ? TPaddle::Dit : TPaddle::Dah, closed, at);
    });
  };

  const std::unique_ptr<TMidiInput> input = CreateDefaultMidiInput(args.Input);
  if (!input->Open(handle)) {
    if (output) output->Close();
    if (args.Input.empty())
      std::fprintf(stderr, "%s: no MIDI input available\n", PROGRAM);
    else
      std::fprintf(stderr,
                   "%s: no MIDI input named '%s' (zandrel-cli key --list-inputs lists them)\n",
                   PROGRAM, args.Input.c_str());
    return EXIT_STATUS_FAILED;
  }

  // The decoder counts in milliseconds.
  TMorseDecoder decoder({false, dot / 1000.0});
  std::vector<TKeyedTone> tones;
  std::optional<int64_t> lastOff;
  std::string lost;

  // Feeds the tone changes sent to the decoder and the record.
  const auto record = [&](const std::vector<TKeyerEvent>& events) {
    for (const TKeyerEvent& e : events) {
      if (e.On) {
        if (lastOff) decoder.Gap(static_cast<double>(e.Time - *lastOff) / 1000.0);
        lastOff.reset();
        tones.push_back({e.Time, e.Time});
      } else if (!tones.empty()) {
        tones.back().Off = e.Time;
        decoder.Tone(static_cast<double>(e.Time - tones.back().On) / 1000.0);
        lastOff = e.Time;
      }
    }
    PrintText(decoder.TakeText());
  };

  while (!stop.stop_requested()) {
    const TClock::time_point now = TClock::now();
    // Wake for the keyer's next change, to let the silence decide a
    // character or a word, and at least every 100 ms to look at the devices.
    TClock::time_point wake = now + std::chrono::milliseconds(100);
    if (const std::optional<int64_t> d = live.NextDeadline()) wake = std::min(wake, live.At(*d));
    if (lastOff && live.Now() - *lastOff < static_cast<int64_t>(8 * decoder.Dot() * 1000))
      wake = std::min(wake, now + std::chrono::microseconds(std::max<int64_t>(
                                      1000, static_cast<int64_t>(decoder.Dot() * 1000 / 8))));
    record(live.Wait(wake, stop));
    if (lastOff) {
      decoder.Silence(static_cast<double>(live.Now() - *lastOff) / 1000.0);
      PrintText(decoder.TakeText());
    }
    if (input->Lost()) {
      lost = "MIDI input lost: " + input->LostReason();
      break;
    }
    if (output && output->Lost()) {
      lost = "MIDI output lost: " + output->LostReason();
      break;
    }
  }
  input->Close();
  record(live.Wait(TClock::now(), stop));
  // A tone sounding when keying ends is ended now.
  if (keyer.ToneOn() && !tones.empty()) {
    sound(false);
    tones.back().Off = live.Now();
    decoder.Tone(static_cast<double>(tones.back().Off - tones.back().On) / 1000.0);
  }
  if (output) output->Close();
#ifdef ZANDREL_WITH_AUDIO
  tone.reset();  // the tone falls and the audio output stops
#endif
  decoder.Finish();
  PrintText(decoder.TakeText());
  if (printed) PrintText("\n");
  if (file && setup.AudioFile) {
#ifdef ZANDREL_WITH_AUDIO
    file.reset();  // only its check: the audio writer makes its own
    std::vector<TTimedTone> timed;
    timed.reserve(tones.size());
    for (const TKeyedTone& t : tones) timed.push_back({t.On, t.Off});
    setup.Audio->ExportTones(PathFromUtf8(args.Output), std::move(timed), setup.FileParams);
#endif
  } else if (file) {
    SaveKeyedMidi(*file, tones, args, note);
  }
  if (!lost.empty()) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, lost.c_str());
    return EXIT_STATUS_FAILED;
  }
  return EXIT_STATUS_OK;
}

// Checks the sound options (--sound, the tone's, -o's suffix) and, where they
// need it, loads the audio module, so that nothing fails once keying began.
TKeySetup CheckKeySound(const TKeyArgs& args) {
  TKeySetup setup;
  setup.Tone = args.Audio.Sound == "tone";
  const bool audioSuffix = !args.Output.empty() && AudioSuffix(args.Output);
  setup.AudioFile = audioSuffix;
  if (!setup.Tone && !setup.AudioFile && AnyToneOption(args.Audio))
    throw EUsageError(
        "--tone, --rise, --rate and --volume are for key --sound tone, or -o with an audio "
        "suffix");
  if (!setup.Tone && !args.AudioDriver.empty())
    throw EUsageError("--audio-driver is for key --sound tone");
  if (setup.Tone && args.Cmd != nullptr) RefuseMidiOnlyOptions(*args.Cmd, args.Audio, false);
  if (!setup.Tone && !setup.AudioFile) return setup;
  CheckVolume(args.Audio);
#ifdef ZANDREL_WITH_AUDIO
  TMorseSound sound;
  sound.WPM = args.WPM;
  sound.NoteNumber = ParseNoteArgument(args.Note);
  try {
    if (setup.Tone) {
      setup.LiveTone = ToneParams(sound, args.Audio, DEFAULT_SAMPLE_RATE);
      CheckToneParams(setup.LiveTone);
    }
    if (setup.AudioFile) {
      const std::optional<EAudioFormat> format = AudioFormatFromPath(PathFromUtf8(args.Output));
      if (!format)
        throw EUsageError("key -o writes .mid, .wav, .flac, .ogg, .opus or .mp3 files, not '" +
                          args.Output + "'");
      setup.FileParams.Format = *format;
      setup.FileParams.Tone = ToneParams(sound, args.Audio, DefaultSampleRate(*format));
      CheckAudioFileParams(setup.FileParams);
    }
  } catch (const ERangeError& e) {
    throw EUsageError(e.what());
  }
  setup.Audio = &AudioActions(setup.Tone ? "the audio output is" : "audio files are");
  return setup;
#else
  throw EZandrelError(setup.Tone ? "this build has no audio output (built without libsndfile)"
                                 : "this build writes no audio files (built without libsndfile)");
#endif
}

}  // namespace

void AddKeyOptions(CLI::App& cmd, TKeyArgs& a) {
  cmd.add_flag("--list-inputs", a.ListInputs,
               "Print the name of every MIDI source key can listen to, one a line, and exit");
  cmd.add_option("--input", a.Input,
                 "Listen to the MIDI source of this name, as --list-inputs prints it (default: "
                 "the first that is not Zandrel's own)")
      ->type_name("NAME");
  AddWholeOption(cmd, "--input-channel", a.InputChannel, 1, 16,
                 "The channel the key's notes come on (1 to 16; default 1)");
  AddNote(cmd, "--key-note", a.KeyNote, "The straight key's note (default 0)");
  AddNote(cmd, "--dit-note", a.DitNote, "The dit lever's note (default 1)");
  AddNote(cmd, "--dah-note", a.DahNote, "The dah lever's note (default 2)");
  cmd.add_flag("--follow-speed", a.FollowSpeed,
               "Control change 1 sets the dot length to its value x 2 ms (an adapter's speed "
               "knob)");
  cmd.add_option("--keyer", a.Keyer,
                 "How the paddle keys: iambic-a, iambic-b, ultimatic or straight (default "
                 "iambic-b)")
      ->check(CLI::IsMember({"iambic-a", "iambic-b", "ultimatic", "straight"}))
      ->type_name("MODE");
  AddWholeOption(cmd, "-w,--wpm", a.WPM, 1, 1200,
                 "Keyer speed in words per minute (1 to 1200; default 18)");
  cmd.add_option("--port", a.Port,
                 "Sound on the MIDI output of this name, as play --list-outputs prints it "
                 "(default: as play)")
      ->type_name("NAME");
  AddNote(cmd, "--note", a.Note, "Pitch of the keyed tone (default 77, F5)");
  AddWholeOption(cmd, "--channel", a.Channel, 1, 16, "MIDI output channel (1 to 16; default 1)");
  AddWholeOption(cmd, "--velocity", a.Velocity, 1, 127, "Note-on velocity (1 to 127; default 100)");
  AddWholeOption(cmd, "--program", a.Program, 0, 127,
                 "Program change sent first (0 to 127; default 80)");
  cmd.add_option("-o", a.Output,
                 "Save the keyed rhythm when keying ends: a Morse MIDI file, or the tone as "
                 "audio for a file ending in .wav, .flac, .ogg, .opus or .mp3")
      ->type_name("FILE");
  AddAudioPlayOptions(cmd, a.Audio);
#ifdef _WIN32
  constexpr const char* AUDIO_DRIVER_HELP =
      "--sound tone: the audio output (winmm, the wave mapper: the only one)";
#else
  constexpr const char* AUDIO_DRIVER_HELP =
      "--sound tone: FluidSynth's audio driver (jack, pulseaudio, alsa, ...; default: the first "
      "that starts)";
#endif
  cmd.add_option("--audio-driver", a.AudioDriver, AUDIO_DRIVER_HELP)->type_name("NAME");
}

int RunKeyCommand(const TKeyArgs& args) {
  if (args.ListInputs) {
    const std::vector<std::string> names = ListMidiInputs();
    for (const std::string& name : names) std::printf("%s\n", name.c_str());
    if (names.empty()) {
      std::fprintf(stderr, "%s: no MIDI input available\n", PROGRAM);
      return EXIT_STATUS_FAILED;
    }
    return EXIT_STATUS_OK;
  }
  const std::optional<TKeyerMode> mode = KeyerModeFromName(args.Keyer);
  for (const std::string* n : {&args.KeyNote, &args.DitNote, &args.DahNote, &args.Note})
    ParseNoteArgument(*n);
  if (!mode) throw EUsageError("--keyer: '" + args.Keyer + "' is not a keyer mode");
  TKeySetup setup = CheckKeySound(args);

  // The file is made (as a temporary file beside it) before keying starts, so
  // that a folder that cannot take it is known at once.
  std::optional<TAtomicFileStream> file;
  if (!args.Output.empty()) file.emplace(PathFromUtf8(args.Output));

  // Everything runs with SIGINT and SIGTERM turned into a stop: the threads
  // the devices start must find them blocked.
  int status = EXIT_STATUS_OK;
  RunStoppable([&](std::stop_token stop) { status = KeyUntilStopped(args, setup, file, stop); });
  return status;
}

void AddKeyCommand(TCommands& commands) {
  auto args = std::make_shared<TKeyArgs>();
  CLI::App& cmd = commands.Add(
      "key",
      "Key Morse live from a paddle or straight key on a MIDI input: sound it, print it, record it",
      [args] { return RunKeyCommand(*args); });
  args->Cmd = &cmd;
  AddKeyOptions(cmd, *args);
}

}  // namespace zandrel::cli
