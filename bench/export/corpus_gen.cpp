// zandrel-bench-corpus SEED SIZE FILE: writes SIZE bytes of seeded English-like
// text to FILE (SIZE may end in K, M or G for KiB, MiB and GiB).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "export/corpus.h"

namespace {

// Takes decimal digits and at most one upper-case suffix: "64K" gives 64 * 1024 = 65536. On false,
// out keeps its old value.
bool ParseSize(const char* s, std::size_t& out) {
  char* end = nullptr;
  // strtoull reports overflow only through errno and never clears it, so a stale value would
  // reject a good number.
  errno = 0;
  const unsigned long long v = std::strtoull(s, &end, 10);
  if (errno != 0 || end == s) return false;
  unsigned long long mul = 1;
  if (*end == 'K')
    mul = 1024, ++end;
  else if (*end == 'M')
    mul = 1024 * 1024, ++end;
  else if (*end == 'G')
    mul = 1024ull * 1024 * 1024, ++end;
  if (*end != '\0') return false;
  out = static_cast<std::size_t>(v * mul);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t size = 0;
  char* end = nullptr;
  // With a wrong argument count end stays null; the argc test below must come first, as it stops
  // *end from being read.
  const unsigned long long seed = argc == 4 ? std::strtoull(argv[1], &end, 10) : 0;
  if (argc != 4 || end == argv[1] || *end != '\0' || !ParseSize(argv[2], size)) {
    std::fprintf(stderr, "usage: %s SEED SIZE[K|M|G] FILE\n", argv[0]);
    return 2;
  }
  const std::string text = zandrel::bench::MakeCorpus(seed, size);
  // Binary mode keeps each line feed one byte, so the file has exactly SIZE bytes on Windows too.
  std::FILE* f = std::fopen(argv[3], "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "cannot create '%s': %s\n", argv[3], std::strerror(errno));
    return 1;
  }
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first so that the file is closed even after a short write; buffered bytes may
  // fail only here.
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "cannot write '%s': %s\n", argv[3], std::strerror(errno));
    std::remove(argv[3]);
    return 1;
  }
  return 0;
}
