// The keyer: turns the contacts of a paddle (a dit and a dah lever) and of a
// straight key into the rhythm of one tone, on and off at exact times. It is a
// pure state machine: it is told of each contact as it closes or opens and of
// the time, and it says when the tone starts and ends; it does no I/O and reads
// no clock, so the live command and a test on a virtual clock drive it alike.
//
// An element is its tone (a dit one dot, a dah three) and one dot of silence
// after it, during which nothing else starts. A paddle pressed while the keyer
// is idle starts its element at once; one pressed during an element (its tone
// or its silence) is remembered and sent next. With both paddles held the
// elements alternate, beginning with the one pressed first (iambic), or the
// one pressed last repeats (ultimatic). Once both are released, iambic A ends
// with the element under way (and a remembered one); iambic B sends one more
// element, opposite to the one under way, if both paddles were held at any
// moment during it. A straight key passes through as it is pressed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zandrel {

// How the paddles key.
enum class TKeyerMode {
  IambicA,
  IambicB,
  Ultimatic,
  Straight,  // each paddle is a straight key: the tone sounds while one is closed
};

// The mode of a name as the command line takes it ("iambic-a", "iambic-b",
// "ultimatic", "straight"); nullopt for any other.
std::optional<TKeyerMode> KeyerModeFromName(std::string_view Name);

// The two levers of a paddle.
enum class TPaddle { Dit, Dah };

// The tone starts (On) or ends at Time (microseconds, on the caller's clock).
struct TKeyerEvent {
  int64_t Time = 0;
  bool On = false;
  bool operator==(const TKeyerEvent&) const = default;
};

class TKeyer {
 public:
  // Times are microseconds on any clock that never goes back; Dot is the length
  // of one dot in microseconds (at least 1).
  TKeyer(TKeyerMode Mode, int64_t Dot);

  // A paddle lever closed (Pressed) or opened at Now. Times given to the keyer
  // never go back; one earlier than the last is taken as the last.
  void Paddle(TPaddle Lever, bool Pressed, int64_t Now);

  // The straight key closed or opened at Now: the tone follows it.
  void StraightKey(bool Closed, int64_t Now);

  // Lets the time run to Now: the elements due by then start and end.
  void Advance(int64_t Now);

  // The next time the keyer changes on its own (a tone ends, a silence ends);
  // nullopt while it is idle. Call Advance at that time.
  std::optional<int64_t> NextDeadline() const;

  // The length of a dot from the next element on (at least 1).
  void SetDot(int64_t Dot);
  int64_t Dot() const { return FDot; }

  // Whether the tone sounds now (after the last call).
  bool ToneOn() const { return FOutputOn; }

  // The tone's changes since the last call, in time order.
  std::vector<TKeyerEvent> TakeEvents();

 private:
  enum class TPhase { Idle, Tone, Space };

  void Step(int64_t Now);
  void StartElement(TPaddle Element, int64_t At);
  std::optional<TPaddle> NextElement();
  void UpdateOutput(int64_t At);

  TKeyerMode FMode;
  int64_t FDot;
  int64_t FNow = 0;

  bool FHeld[2] = {false, false};    // dit, dah levers closed now
  bool FMemory[2] = {false, false};  // pressed during the element under way
  TPaddle FLastPressed = TPaddle::Dit;
  bool FSqueezed = false;  // both levers held at some moment of this element
  bool FStraight = false;  // the straight key is closed

  TPhase FPhase = TPhase::Idle;
  TPaddle FElement = TPaddle::Dit;  // the element under way
  int64_t FPhaseEnd = 0;            // when its tone, then its silence, ends
  bool FKeyerTone = false;          // the paddles' tone sounds
  bool FOutputOn = false;           // the tone (the paddles' or the straight key's)
  std::vector<TKeyerEvent> FEvents;
};

}  // namespace zandrel
