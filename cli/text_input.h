// Where the command line's text comes from: the TEXT words, a file, or
// standard input. Text is kept as UTF-8 (one byte per character for most
// texts) and decoded to UTF-16 chunk by chunk while it is walked.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_source.h"
#include "text/utf.h"

namespace zandrel::cli {

// The most that is read from a file or standard input: 1 GiB. An endless
// standard input stops here with an error instead of filling the memory.
inline constexpr std::size_t MAX_INPUT_BYTES = std::size_t{1} << 30;

// The text options of a command: TEXT words, or -i FILE ("-": standard input);
// with neither, standard input.
struct TTextArgs {
  std::vector<std::string> Words;
  std::string InputFile;  // empty: not given
};

// A text held as well-formed UTF-8, with a name for messages.
struct TCliText {
  std::string Utf8;
  std::string Origin;  // "the TEXT arguments", "standard input", "'notes.txt'"
};

// Reads everything from fd, which is named `name` in messages. Throws
// EZandrelError when reading fails or more than maxBytes arrive.
std::string ReadAllFd(int fd, const std::string& name, std::size_t maxBytes);

// Drops exactly one final line ending, LF or CR LF, and nothing else.
void DropFinalLineEnding(std::string& text);

// Gets the text: the words joined by single spaces, or the whole of the file
// or standard input less one final line ending. Checks that it is UTF-8.
// Throws EZandrelError (a file that cannot be read, input over maxBytes) and
// EUtf8Error (naming the byte offset).
TCliText LoadText(const TTextArgs& args, std::size_t maxBytes = MAX_INPUT_BYTES);

// True when the text is empty once code units up to U+0020 are trimmed from
// both ends (IsBlankText on the decoded text). utf8 must be well-formed.
bool IsBlankUtf8(std::string_view utf8);

// The text of a command as a source read in chunks, so that a text of any
// length is never held whole: the words (checked UTF-8, held in memory), or a
// file or standard input decoded while it is read (one final line ending
// dropped, at most maxBytes bytes). A file that can seek can be read twice;
// standard input from a pipe only once, unless twoPasses asks for it to be
// read whole into memory first (checked as LoadText checks it).
// Opening throws EZandrelError (a file that cannot be opened or, with
// twoPasses, read) and EUtf8Error; reading throws EUtf8Error (naming the byte
// offset in the whole input) and EZandrelError (a failed read, more than
// maxBytes).
std::unique_ptr<TTextSource> OpenTextSource(const TTextArgs& args, bool twoPasses,
                                            std::size_t maxBytes = MAX_INPUT_BYTES);

}  // namespace zandrel::cli
