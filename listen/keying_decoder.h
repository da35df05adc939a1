// From tone and gap lengths to text: each tone a dot or a dash, each gap inside
// a sign, between signs or between words, decided against lengths that follow
// the sender (the speed may drift; a detector may lengthen tones and shorten
// gaps by the same amount; the gaps between signs and words may be stretched
// Farnsworth gaps). The signs are read with the Morse table (or the extended
// one); a sign without a character goes out as its code in angle brackets.
#pragma once

#include <string>
#include <unordered_map>

namespace zandrel {

class TKeyingDecoder {
 public:
  struct TOptions {
    bool Extended = false;
    double DotHint = 0;      // the first dot estimate, in the stream's unit (required)
    double CharGapHint = 0;  // the first gap between signs; 0: three dots
    double WordGapHint = 0;  // the first gap between words; 0: seven dots
  };
  explicit TKeyingDecoder(const TOptions& options);

  void Tone(double length);  // a key-down of this length
  void Gap(double length);   // the key-up that followed the last tone
  void Finish();             // end of stream
  std::string TakeText();    // UTF-8 text decided since the last call
  double Dot() const { return FUnit; }

  // How many tones were heard, and how many of them were neither near a dot
  // nor near a dash (a measure of whether the stream is Morse at all).
  long Tones() const { return FTones; }
  long Misfits() const { return FMisfits; }
  // Signs read, and signs that are no character of the table.
  long Signs() const { return FSigns; }
  long Unknown() const { return FUnknown; }

 private:
  void EndSign();
  void Update();

  std::unordered_map<std::string, std::string> FRev;
  double FDotTone, FDashTone, FElemGap, FCharGap, FWordGap;
  double FUnit = 0, FBias = 0;
  std::string FCode;
  std::string FText;
  bool FStarted = false;
  bool FSpacePending = false;
  long FTones = 0, FMisfits = 0, FSigns = 0, FUnknown = 0;
};

}  // namespace zandrel
