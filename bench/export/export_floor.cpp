// zandrel-bench-floor [--durable] IN OUT: the floor that `zandrel-cli export`
// is measured against. It writes the same Standard MIDI File as
//   zandrel-cli export -i IN -o OUT
// with the window's defaults (18 WPM, 120 BPM, 480 ticks per quarter note,
// channel 1, note 77, velocity 100, no program change), with as little work as
// the bytes allow: one precomputed byte string per character, a pending delta,
// and one reused 1 MiB output buffer.
//
// It shares no code with the core on purpose: its own small table, its own
// tick lengths. The benchmark compares its output with zandrel-cli's, so both
// are checked against each other.
//
// IN must be a regular file of ASCII text (the benchmark corpus is); one final
// line ending (LF or CR LF) is dropped, as zandrel-cli does. With --durable the
// file is written as zandrel-cli writes it: to a temporary file beside OUT,
// flushed to disk, then renamed over OUT.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The defaults in ticks: 66.67 ms per dot at 0.96 ticks per ms is 64 ticks.
constexpr uint32_t DOT = 64;
constexpr uint32_t AFTER_CHAR = 3 * DOT;       // symbol gap plus the rest of the character gap
constexpr uint32_t WORD_AFTER_CHAR = 4 * DOT;  // a word gap less the character gap already pending
constexpr uint32_t WORD = 7 * DOT;
constexpr uint8_t NOTE_ON[3] = {0x90, 77, 100};
constexpr uint8_t NOTE_OFF[3] = {0x80, 77, 0};

// The ASCII part of the Morse table (lower-case letters are looked up upper-cased).
struct TCode {
  char ch;
  const char* code;
};
constexpr TCode CODES[] = {
    {'A', ".-"},     {'B', "-..."},   {'C', "-.-."},   {'D', "-.."},    {'E', "."},
    {'F', "..-."},   {'G', "--."},    {'H', "...."},   {'I', ".."},     {'J', ".---"},
    {'K', "-.-"},    {'L', ".-.."},   {'M', "--"},     {'N', "-."},     {'O', "---"},
    {'P', ".--."},   {'Q', "--.-"},   {'R', ".-."},    {'S', "..."},    {'T', "-"},
    {'U', "..-"},    {'V', "...-"},   {'W', ".--"},    {'X', "-..-"},   {'Y', "-.--"},
    {'Z', "--.."},   {'0', "-----"},  {'1', ".----"},  {'2', "..---"},  {'3', "...--"},
    {'4', "....-"},  {'5', "....."},  {'6', "-...."},  {'7', "--..."},  {'8', "---.."},
    {'9', "----."},  {'.', ".-.-.-"}, {',', "--..--"}, {'?', "..--.."}, {'!', "-.-.--"},
    {':', "---..."}, {';', "-.-.-."}, {'-', "-....-"}, {'/', "-..-."},  {'\'', ".----."},
    {'"', ".-..-."}, {'(', "-.--."},  {')', "-.--.-"}, {'@', ".--.-."},
};

// What one character writes after the delta of its first note on: that note,
// and every further note with its one-dot delta. Six dashes need 6 × 9 bytes;
// the array is longer so that a fixed 64-byte copy can take any of them.
constexpr std::size_t TAIL_SIZE = 64;
struct TTail {
  uint8_t len = 0;  // 0: not in the table, a word gap
  uint8_t bytes[TAIL_SIZE];
};

std::size_t PutVarLen(uint32_t v, uint8_t* out) {
  uint8_t tmp[4];
  std::size_t n = 0;
  do {
    tmp[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>(tmp[n - 1 - i] | (i + 1 < n ? 0x80 : 0));
  return n;
}

std::array<TTail, 256> BuildTails() {
  std::array<TTail, 256> tails{};
  for (const TCode& c : CODES) {
    TTail t;
    std::size_t n = 0;
    bool first = true;
    for (const char* s = c.code; *s != '\0'; ++s) {
      if (!first) n += PutVarLen(DOT, t.bytes + n);
      first = false;
      std::memcpy(t.bytes + n, NOTE_ON, 3);
      n += 3;
      n += PutVarLen(*s == '.' ? DOT : 3 * DOT, t.bytes + n);
      std::memcpy(t.bytes + n, NOTE_OFF, 3);
      n += 3;
    }
    t.len = static_cast<uint8_t>(n);
    const auto u = static_cast<unsigned char>(c.ch);
    tails[u] = t;
    if (u >= 'A' && u <= 'Z') tails[u + ('a' - 'A')] = t;
  }
  return tails;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "zandrel-bench-floor: %s\n", what.c_str());
  std::exit(1);
}

void WriteAll(int fd, const uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) Fail(std::string("write: ") + std::strerror(errno));
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool durable = false;
  int a = 1;
  if (argc > 1 && std::strcmp(argv[1], "--durable") == 0) durable = true, ++a;
  if (argc - a != 2) {
    std::fprintf(stderr, "usage: %s [--durable] IN OUT\n", argv[0]);
    return 2;
  }
  const char* inName = argv[a];
  const std::string outName = argv[a + 1];
  const std::string writeName = durable ? outName + ".floor-tmp" : outName;

  const int in = ::open(inName, O_RDONLY);
  if (in < 0) Fail(std::string("cannot open '") + inName + "': " + std::strerror(errno));
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) Fail("input must be a regular file");
  // Drop one final line ending, LF or CR LF.
  uint64_t length = static_cast<uint64_t>(st.st_size);
  if (length >= 1) {
    uint8_t last2[2] = {0, 0};
    const std::size_t k = length >= 2 ? 2 : 1;
    if (::pread(in, last2 + (2 - k), k, static_cast<off_t>(length - k)) != static_cast<ssize_t>(k))
      Fail("cannot read the input");
    if (last2[1] == '\n') length -= (last2[0] == '\r' && length >= 2) ? 2 : 1;
  }

  const int out = ::open(writeName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) Fail("cannot create '" + writeName + "': " + std::strerror(errno));

  static const std::array<TTail, 256> tails = BuildTails();
  constexpr std::size_t CAP = 1 << 20;
  std::vector<uint8_t> inBuf(CAP);
  std::vector<uint8_t> outBuf(CAP);
  uint8_t* o = outBuf.data();
  // Room left for one character: a four-byte delta and a fixed-size tail copy.
  const uint8_t* const flushAt = outBuf.data() + CAP - 4 - TAIL_SIZE;
  uint64_t payload = 0;  // bytes of the track written out, counted at each flush
  auto flush = [&]() {
    const auto n = static_cast<std::size_t>(o - outBuf.data());
    WriteAll(out, outBuf.data(), n);
    payload += n;
    o = outBuf.data();
  };

  static const uint8_t head[] = {
      'M',  'T',  'h',  'd',  0,    0,    0,   6, 0, 0, 0,
      1,    0x01, 0xE0, 'M',  'T',  'r',  'k', 0, 0, 0, 0,  // length patched at the end
      0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
  constexpr std::size_t HEAD_CHUNKS = 22;  // the header chunk and the track chunk's head
  std::memcpy(o, head, sizeof head);
  o += sizeof head;

  uint64_t pending = 0;
  bool afterChar = false;
  uint64_t left = length;
  while (left > 0) {
    const ssize_t r = ::read(in, inBuf.data(), left < CAP ? left : CAP);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) Fail("cannot read the input");
    left -= static_cast<uint64_t>(r);
    for (ssize_t i = 0; i < r; ++i) {
      const uint8_t c = inBuf[static_cast<std::size_t>(i)];
      if (c >= 0x80) Fail("the floor takes ASCII text only");
      const TTail& t = tails[c];
      if (t.len == 0) {
        pending += afterChar ? WORD_AFTER_CHAR : WORD;
        afterChar = false;
        continue;
      }
      if (pending < 0x80) {
        *o++ = static_cast<uint8_t>(pending);
      } else if (pending < 0x4000) {
        *o++ = static_cast<uint8_t>(0x80 | (pending >> 7));
        *o++ = static_cast<uint8_t>(pending & 0x7F);
      } else {
        if (pending > 0x0FFFFFFF) Fail("silence too long for a delta");
        o += PutVarLen(static_cast<uint32_t>(pending), o);
      }
      std::memcpy(o, t.bytes, TAIL_SIZE);
      o += t.len;
      pending = AFTER_CHAR;
      afterChar = true;
      if (o >= flushAt) flush();
    }
  }
  if (pending > 0x0FFFFFFF) Fail("silence too long for a delta");
  o += PutVarLen(static_cast<uint32_t>(pending), o);
  *o++ = 0xFF;
  *o++ = 0x2F;
  *o++ = 0x00;
  flush();
  payload -= HEAD_CHUNKS;
  if (payload > 0xFFFFFFFFu) Fail("track too long");
  const uint8_t len[4] = {static_cast<uint8_t>(payload >> 24), static_cast<uint8_t>(payload >> 16),
                          static_cast<uint8_t>(payload >> 8), static_cast<uint8_t>(payload)};
  if (::pwrite(out, len, 4, 18) != 4) Fail(std::string("write: ") + std::strerror(errno));
  if (durable && ::fsync(out) != 0) Fail(std::string("fsync: ") + std::strerror(errno));
  if (::close(out) != 0) Fail(std::string("close: ") + std::strerror(errno));
  if (durable) {
    if (::rename(writeName.c_str(), outName.c_str()) != 0)
      Fail(std::string("rename: ") + std::strerror(errno));
    const std::size_t slash = outName.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : outName.substr(0, slash + 1);
    const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (d >= 0) {
      ::fsync(d);
      ::close(d);
    }
  }
  ::close(in);
  return 0;
}
