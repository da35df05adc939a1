// The Play command: sounds the text on the MIDI output from a background task
// while the window stays responsive.
#include "ui/main_window.h"

// ---- BtnPlayClick: Play ----------------------------------------------------
// Laid out with the window; the playback itself comes with the live player.
void TForm1::BtnPlayClick(QObject* Sender) {
  Q_UNUSED(Sender);
}
