/*
 * Checks a Morse map against the reference table and puts the result into a report whose text can
 * be shown as it stands. RunMorseSelfTest builds a map and hands it to CompareWithRef, which looks
 * up each reference character in turn and collects a line per mismatch instead of stopping at the
 * first. CodeUnitToUtf8 turns the UTF-16 keys into text for those lines.
 */
#include "morse/self_test.h"

#include "text/utf.h"

namespace zandrel {

const std::array<TMorsePair, 82> Ref = {{
    {u'A', ".-"},          {u'B', "-..."},        {u'C', "-.-."},        {u'D', "-.."},
    {u'E', "."},           {u'F', "..-."},        {u'G', "--."},         {u'H', "...."},
    {u'I', ".."},          {u'J', ".---"},        {u'K', "-.-"},         {u'L', ".-.."},
    {u'M', "--"},          {u'N', "-."},          {u'O', "---"},         {u'P', ".--."},
    {u'Q', "--.-"},        {u'R', ".-."},         {u'S', "..."},         {u'T', "-"},
    {u'U', "..-"},         {u'V', "...-"},        {u'W', ".--"},         {u'X', "-..-"},
    {u'Y', "-.--"},        {u'Z', "--.."},        {u'0', "-----"},       {u'1', ".----"},
    {u'2', "..---"},       {u'3', "...--"},       {u'4', "....-"},       {u'5', "....."},
    {u'6', "-...."},       {u'7', "--..."},       {u'8', "---.."},       {u'9', "----."},
    {u'.', ".-.-.-"},      {u',', "--..--"},      {u'?', "..--.."},      {u'!', "-.-.--"},
    {u':', "---..."},      {u';', "-.-.-."},      {u'-', "-....-"},      {u'/', "-..-."},
    {u'\'', ".----."},     {u'"', ".-..-."},      {u'(', "-.--."},       {u')', "-.--.-"},
    {u'@', ".--.-."},      {u'\u0410', ".-"},     {u'\u0411', "-..."},   {u'\u0412', ".--"},
    {u'\u0413', "--."},    {u'\u0414', "-.."},    {u'\u0415', "."},      {u'\u0401', "."},
    {u'\u0416', "...-"},   {u'\u0417', "--.."},   {u'\u0418', ".."},     {u'\u0419', ".---"},
    {u'\u041A', "-.-"},    {u'\u041B', ".-.."},   {u'\u041C', "--"},     {u'\u041D', "-."},
    {u'\u041E', "---"},    {u'\u041F', ".--."},   {u'\u0420', ".-."},    {u'\u0421', "..."},
    {u'\u0422', "-"},      {u'\u0423', "..-"},    {u'\u0424', "..-."},   {u'\u0425', "...."},
    {u'\u0426', "-.-."},   {u'\u0427', "---."},   {u'\u0428', "----"},   {u'\u0429', "--.-"},
    {u'\u042A', "--.--"},  {u'\u042B', "-.--"},   {u'\u042C', "-..-"},   {u'\u042D', "..-.."},
    {u'\u042E', "..--"},   {u'\u042F', ".-.-"},
}};

std::string CodeUnitToUtf8(char16_t ch) {
  std::string out;
  AppendUtf8(out, ch);  // a surrogate alone is no character: U+FFFD
  return out;
}

TSelfTestReport CompareWithRef(const TMorseMap& map) {
  TSelfTestReport report;
  for (const TMorsePair& pair : Ref) {
    const std::string ch = CodeUnitToUtf8(pair.Ch);
    const std::string* have = map.Find(pair.Ch);
    if (have == nullptr) {
      report.Errors.push_back("No code for \"" + ch + "\"");
      // Skips the comparison below, which would dereference the null pointer.
      continue;
    }
    const std::string expected = pair.Code;
    if (*have != expected)
      report.Errors.push_back("\"" + ch + "\": waiting " + expected + ", recieved " + *have);
  }
  report.Ok = report.Errors.empty();
  if (report.Ok) {
    report.Text = SELF_TEST_OK;
  } else {
    report.Text = SELF_TEST_NO_MATCH;
    // Entries in Errors carry no line ending; CR LF is added only here.
    for (const std::string& line : report.Errors) report.Text += line + "\r\n";
  }
  return report;
}

// The map dies on return; the report holds its own strings, so it stays valid.
TSelfTestReport RunMorseSelfTest() {
  const std::unique_ptr<TMorseMap> map = BuildMorseMap();
  return CompareWithRef(*map);
}

}  // namespace zandrel
