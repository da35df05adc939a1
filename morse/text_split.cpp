#include "morse/text_split.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>

#include "morse/errors.h"
#include "morse/extended_map.h"
#include "morse/text_walk.h"
#include "morse/timing.h"
#include "morse/uncoded.h"

namespace zandrel {

namespace {

// Code units read from the text at a time.
constexpr std::size_t CHUNK_UNITS = 1 << 13;

// Times a part as the walk reports it and finds where it is to end: the first
// white space sent as a word gap once the part has lasted long enough. Counts
// the code units reported (each exactly once, a prosign's when it is sent).
class TPartClock {
 public:
  TPartClock(const TMorseSeconds& s, double limit) : FLimit(limit) {
    FTone = {0, s.Dot, 0, s.Dash};
    FSilence = {0, s.Intra, s.InterChar - s.Intra, 0, s.InterWord - s.InterChar, 0, 0, s.InterWord};
  }
  void Tone(int32_t units) { FSeconds += FTone[static_cast<std::size_t>(units & 3)]; }
  void Silence(int32_t units) { FSeconds += FSilence[static_cast<std::size_t>(units & 7)]; }
  void Begin(std::u16string_view text) { FUnits += text.size(); }
  void Uncoded(char16_t unit) {
    if (!FCut && FSeconds >= FLimit && IsWordSpace(unit)) {
      FCut = true;
      FCutAt = FUnits;
    }
    ++FUnits;
  }

  bool Cut() const { return FCut; }
  uint64_t CutAt() const { return FCutAt; }  // the part's code units before the cut

 private:
  std::array<double, 4> FTone{};
  std::array<double, 8> FSilence{};
  double FLimit;
  double FSeconds = 0;
  uint64_t FUnits = 0;
  uint64_t FCutAt = 0;
  bool FCut = false;
};

}  // namespace

struct TTextSplitter::TImpl {
  TImpl(TTextSource& t, const TMorseSound& snd, double limit)
      : text(t),
        sound(snd),
        seconds(MorseSeconds(snd)),
        partSeconds(limit),
        map(BuildMorseMapFor(snd)),
        buf(CHUNK_UNITS, u'\0') {}

  // Makes sure the buffer holds unread text; false at the end of the text.
  bool Fill() {
    if (pos < len) return true;
    if (ended) return false;
    pos = 0;
    len = text.Read(buf.data(), buf.size());
    ended = len == 0;
    return !ended;
  }

  TTextSource& text;
  TMorseSound sound;
  TMorseSeconds seconds;
  double partSeconds;
  std::unique_ptr<TMorseMap> map;
  std::u16string buf;
  std::size_t pos = 0;
  std::size_t len = 0;
  bool ended = false;
  // The part being read: its walk and clock, and whether it has ended.
  std::unique_ptr<TTextWalk> walk;
  std::unique_ptr<TPartClock> clock;
  bool partOver = true;
  bool partRead = false;
  uint64_t handed = 0;  // code units of the part handed out so far
  std::unique_ptr<TTextSource> part;
};

class TTextSplitter::TPart final : public TTextSource {
 public:
  explicit TPart(TTextSplitter::TImpl& m) : FM(m) {}
  bool CanRewind() const override { return false; }
  void Rewind() override {
    if (FM.partRead) throw EZandrelError("a part of a split text is read once and cannot go back");
  }
  std::size_t Read(char16_t* out, std::size_t cap) override {
    TImpl& m = FM;
    if (m.partOver || cap == 0) return 0;
    m.partRead = true;
    if (!m.Fill()) {
      m.partOver = true;
      return 0;
    }
    std::size_t n = std::min(cap, m.len - m.pos);
    // The clock hears each code unit when the walk sends it (a prosign's
    // letters may be held back until a later piece); the white space of a
    // cut is always sent at once, so the cut lies in this piece. The walk
    // goes on past the cut: the next part has a fresh one.
    m.walk->Walk(std::u16string_view(m.buf.data() + m.pos, n), *m.clock);
    if (m.clock->Cut()) {
      const uint64_t at = m.clock->CutAt();
      n = at > m.handed ? static_cast<std::size_t>(at - m.handed) : 0;
      m.partOver = true;
    }
    std::copy_n(m.buf.data() + m.pos, n, out);
    m.pos += n;
    m.handed += n;
    return n;
  }

 private:
  TTextSplitter::TImpl& FM;
};

TTextSplitter::TTextSplitter(TTextSource& text, const TMorseSound& sound, double partSeconds)
    : FImpl(std::make_unique<TImpl>(text, sound, partSeconds)) {
  FImpl->part = std::make_unique<TPart>(*FImpl);
}

TTextSplitter::~TTextSplitter() = default;

bool TTextSplitter::NextPart() {
  TImpl& m = *FImpl;
  // What is left of the part before, up to its cut, is skipped.
  if (!m.partOver) {
    std::u16string rest(CHUNK_UNITS, u'\0');
    while (m.part->Read(rest.data(), rest.size()) != 0) {
    }
  }
  for (;;) {
    if (!m.Fill()) return false;
    while (m.pos < m.len && IsWordSpace(m.buf[m.pos])) ++m.pos;
    if (m.pos < m.len) break;
  }
  m.walk = std::make_unique<TTextWalk>(*m.map, m.sound.Extended);
  m.clock = std::make_unique<TPartClock>(m.seconds, m.partSeconds);
  m.partOver = false;
  m.partRead = false;
  m.handed = 0;
  return true;
}

TTextSource& TTextSplitter::Part() {
  return *FImpl->part;
}

std::filesystem::path SplitPartName(const std::filesystem::path& target, int64_t Index) {
  char number[32];
  std::snprintf(number, sizeof number, "-%03lld", static_cast<long long>(Index));
  std::filesystem::path name = target.parent_path();
  name /=
      target.stem().native() + std::filesystem::path(number).native() + target.extension().native();
  return name;
}

std::vector<std::filesystem::path> WriteSplitSet(
    TTextSource& text, const TMorseSound& sound, double partSeconds,
    const std::filesystem::path& target,
    const std::function<void(const std::filesystem::path&, TTextSource&)>& WritePart) {
  TTextSplitter splitter(text, sound, partSeconds);
  std::vector<std::filesystem::path> done;
  while (true) {
    std::filesystem::path name;
    try {
      if (!splitter.NextPart()) break;
      name = SplitPartName(target, static_cast<int64_t>(done.size()) + 1);
      WritePart(name, splitter.Part());
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      std::string msg = e.what();
      if (done.empty())
        msg += "; no file of the set was completed";
      else if (done.size() == 1)
        msg += "; completed before it: '" + done.front().string() + "'";
      else
        msg += "; completed before it: '" + done.front().string() + "' to '" +
               done.back().string() + "' (" + std::to_string(done.size()) + " files)";
      throw EZandrelError(msg);
    }
    done.push_back(name);
  }
  return done;
}

}  // namespace zandrel
