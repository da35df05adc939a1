/*
 * Each contact change first runs Advance to settle the elements already due, then updates the
 * lever or key state. Elements pass from Tone to Space, where NextElement picks a successor or the
 * keyer goes idle. Paddle tone and straight key meet in UpdateOutput, which queues the changes
 * that TakeEvents hands over.
 */
#include "morse/keyer.h"

#include <algorithm>

namespace zandrel {

namespace {

int Index(TPaddle Lever) {
  return Lever == TPaddle::Dit ? 0 : 1;
}

TPaddle Opposite(TPaddle Lever) {
  return Lever == TPaddle::Dit ? TPaddle::Dah : TPaddle::Dit;
}

}  // namespace

std::optional<TKeyerMode> KeyerModeFromName(std::string_view Name) {
  if (Name == "iambic-a") return TKeyerMode::IambicA;
  if (Name == "iambic-b") return TKeyerMode::IambicB;
  if (Name == "ultimatic") return TKeyerMode::Ultimatic;
  if (Name == "straight") return TKeyerMode::Straight;
  return std::nullopt;
}

// With a dot of 0, FPhaseEnd would stand still and Advance would loop forever while a lever is
// held.
TKeyer::TKeyer(TKeyerMode Mode, int64_t Dot) : FMode(Mode), FDot(std::max<int64_t>(Dot, 1)) {}

void TKeyer::SetDot(int64_t Dot) {
  FDot = std::max<int64_t>(Dot, 1);
}

void TKeyer::Paddle(TPaddle Lever, bool Pressed, int64_t Now) {
  Advance(Now);
  const int i = Index(Lever);
  // Without this, a repeated press would set FMemory and send an extra element.
  if (FHeld[i] == Pressed) return;  // a repeated report of the same contact
  FHeld[i] = Pressed;
  // This mode never leaves Idle, so NextDeadline stays empty and the tone simply follows the
  // levers.
  if (FMode == TKeyerMode::Straight) {
    FKeyerTone = FHeld[0] || FHeld[1];
    UpdateOutput(FNow);
    return;
  }
  if (!Pressed) return;  // a released lever only counts when the next element is chosen
  FLastPressed = Lever;
  if (FPhase == TPhase::Idle) {
    StartElement(Lever, FNow);
    return;
  }
  FMemory[i] = true;
  if (FHeld[0] && FHeld[1]) FSqueezed = true;
}

void TKeyer::StraightKey(bool Closed, int64_t Now) {
  Advance(Now);
  FStraight = Closed;
  UpdateOutput(FNow);
}

void TKeyer::Advance(int64_t Now) {
  FNow = std::max(FNow, Now);
  // One late call may cover several phases, each stamped with its own due time, not Now. With dot
  // 100 and dit held from 0, Advance(450) gives off at 100, on at 200, off at 300 and on at 400.
  while (FPhase != TPhase::Idle && FPhaseEnd <= FNow) {
    const int64_t at = FPhaseEnd;
    if (FPhase == TPhase::Tone) {
      FKeyerTone = false;
      UpdateOutput(at);
      FPhase = TPhase::Space;
      FPhaseEnd = at + FDot;
    } else if (const std::optional<TPaddle> next = NextElement()) {
      StartElement(*next, at);
    } else {
      FPhase = TPhase::Idle;
    }
  }
}

std::optional<int64_t> TKeyer::NextDeadline() const {
  if (FPhase == TPhase::Idle) return std::nullopt;
  return FPhaseEnd;
}

std::vector<TKeyerEvent> TKeyer::TakeEvents() {
  std::vector<TKeyerEvent> events;
  events.swap(FEvents);
  return events;
}

void TKeyer::StartElement(TPaddle Element, int64_t At) {
  FPhase = TPhase::Tone;
  FElement = Element;
  FPhaseEnd = At + (Element == TPaddle::Dit ? 1 : 3) * FDot;
  // Starting the element uses up its remembered press, so one tap sends it once.
  FMemory[Index(Element)] = false;
  // Starts afresh for each element, already true if both levers are still held.
  FSqueezed = FHeld[0] && FHeld[1];
  FKeyerTone = true;
  UpdateOutput(At);
}

// Chosen when the silence after an element ends: a lever held now or pressed
// during the element counts as wanted.
std::optional<TPaddle> TKeyer::NextElement() {
  const bool dit = FHeld[0] || FMemory[0];
  const bool dah = FHeld[1] || FMemory[1];
  // After a dit, iambic modes send a dah and the reverse; ultimatic repeats the lever pressed
  // last.
  if (dit && dah) return FMode == TKeyerMode::Ultimatic ? FLastPressed : Opposite(FElement);
  if (dit) return TPaddle::Dit;
  if (dah) return TPaddle::Dah;
  // Both released: iambic B completes a squeeze with the opposite element.
  if (FMode == TKeyerMode::IambicB && FSqueezed) return Opposite(FElement);
  return std::nullopt;
}

void TKeyer::UpdateOutput(int64_t At) {
  const bool on = FKeyerTone || FStraight;
  // A paddle tone ending while the straight key is closed changes nothing audible and queues no
  // event.
  if (on == FOutputOn) return;
  FOutputOn = on;
  FEvents.push_back({At, on});
}

}  // namespace zandrel
