/*
 * Builds the table from characters to dot-and-dash codes. The codes lie in one list in order of
 * arrival, and an index addressed by the UTF-16 code unit holds a one-byte position counted from
 * one, so zero means no code. A repeated character is refused, but two characters may share a
 * code, as Latin and Russian A do.
 */
#include "morse/morse_map.h"

#include <cstdio>
#include <limits>

#include "morse/errors.h"

namespace zandrel {

// Room for the 26 Latin letters, 10 digits, 13 marks and 33 Russian letters of BuildMorseMap, so
// the list need not grow while they are added.
TMorseMap::TMorseMap() { FCodes.reserve(82); }

void TMorseMap::Add(char16_t ch, std::string_view code) {
  // Both checks come before any change, so a refused character leaves the map as it was.
  if (FIndex[ch] != 0)
    throw EDuplicateKey("Morse map: duplicate key U+" + [&] {
      char buf[8];
      // Four hex digits hold any char16_t: with the closing zero, 5 of the 8 bytes.
      std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(ch));
      return std::string(buf);
    }());
  // The 255th code gets position 255; a 256th would wrap to 0 and read as absent.
  if (FCodes.size() >= std::numeric_limits<uint8_t>::max())
    throw ERangeError("Morse map: too many entries");
  FCodes.emplace_back(code);
  // Taken after the append, so the first code gets 1, not 0.
  FIndex[ch] = static_cast<uint8_t>(FCodes.size());
}

// Only capital letters get entries; the index of a lowercase one stays 0.
std::unique_ptr<TMorseMap> BuildMorseMap() {
  auto map = std::make_unique<TMorseMap>();
  TMorseMap& m = *map;
  // Latin letters
  m.Add(u'A', ".-");
  m.Add(u'B', "-...");
  m.Add(u'C', "-.-.");
  m.Add(u'D', "-..");
  m.Add(u'E', ".");
  m.Add(u'F', "..-.");
  m.Add(u'G', "--.");
  m.Add(u'H', "....");
  m.Add(u'I', "..");
  m.Add(u'J', ".---");
  m.Add(u'K', "-.-");
  m.Add(u'L', ".-..");
  m.Add(u'M', "--");
  m.Add(u'N', "-.");
  m.Add(u'O', "---");
  m.Add(u'P', ".--.");
  m.Add(u'Q', "--.-");
  m.Add(u'R', ".-.");
  m.Add(u'S', "...");
  m.Add(u'T', "-");
  m.Add(u'U', "..-");
  m.Add(u'V', "...-");
  m.Add(u'W', ".--");
  m.Add(u'X', "-..-");
  m.Add(u'Y', "-.--");
  m.Add(u'Z', "--..");
  // Digits
  m.Add(u'0', "-----");
  m.Add(u'1', ".----");
  m.Add(u'2', "..---");
  m.Add(u'3', "...--");
  m.Add(u'4', "....-");
  m.Add(u'5', ".....");
  m.Add(u'6', "-....");
  m.Add(u'7', "--...");
  m.Add(u'8', "---..");
  m.Add(u'9', "----.");
  // Punctuation
  m.Add(u'.', ".-.-.-");
  m.Add(u',', "--..--");
  m.Add(u'?', "..--..");
  m.Add(u'!', "-.-.--");
  m.Add(u':', "---...");
  m.Add(u';', "-.-.-.");
  m.Add(u'-', "-....-");
  m.Add(u'/', "-..-.");
  m.Add(u'\'', ".----.");
  m.Add(u'"', ".-..-.");
  m.Add(u'(', "-.--.");
  m.Add(u')', "-.--.-");
  m.Add(u'@', ".--.-.");
  // Russian letters, in alphabetical order (Ё follows Е)
  m.Add(u'\u0410', ".-");     // А
  m.Add(u'\u0411', "-...");   // Б
  m.Add(u'\u0412', ".--");    // В
  m.Add(u'\u0413', "--.");    // Г
  m.Add(u'\u0414', "-..");    // Д
  m.Add(u'\u0415', ".");      // Е
  m.Add(u'\u0401', ".");      // Ё
  m.Add(u'\u0416', "...-");   // Ж
  m.Add(u'\u0417', "--..");   // З
  m.Add(u'\u0418', "..");     // И
  m.Add(u'\u0419', ".---");   // Й
  m.Add(u'\u041A', "-.-");    // К
  m.Add(u'\u041B', ".-..");   // Л
  m.Add(u'\u041C', "--");     // М
  m.Add(u'\u041D', "-.");     // Н
  m.Add(u'\u041E', "---");    // О
  m.Add(u'\u041F', ".--.");   // П
  m.Add(u'\u0420', ".-.");    // Р
  m.Add(u'\u0421', "...");    // С
  m.Add(u'\u0422', "-");      // Т
  m.Add(u'\u0423', "..-");    // У
  m.Add(u'\u0424', "..-.");   // Ф
  m.Add(u'\u0425', "....");   // Х
  m.Add(u'\u0426', "-.-.");   // Ц
  m.Add(u'\u0427', "---.");   // Ч
  m.Add(u'\u0428', "----");   // Ш
  m.Add(u'\u0429', "--.-");   // Щ
  m.Add(u'\u042A', "--.--");  // Ъ
  m.Add(u'\u042B', "-.--");   // Ы
  m.Add(u'\u042C', "-..-");   // Ь
  m.Add(u'\u042D', "..-..");  // Э
  m.Add(u'\u042E', "..--");   // Ю
  m.Add(u'\u042F', ".-.-");   // Я
  return map;
}

}  // namespace zandrel
