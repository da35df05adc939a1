// TForm1: Zandrel's one main window. A fixed-size window holding the text edit,
// "Save to MIDI", "Play", the pitch spin box with its note name, and the
// "Test Morse Code Map" button that lies below the visible area.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

#include "ui/play_command.h"

class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class TSaveDialog;
class TSpinEdit;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Builds the controls from the layout below, then runs FormCreate.
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  QLineEdit* Edit1 = nullptr;
  QPushButton* Button1 = nullptr;
  TSaveDialog* SaveDialog1 = nullptr;
  QPushButton* Button2 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* BtnPlay = nullptr;
  TSpinEdit* SpinEdit1 = nullptr;
  QLabel* Label3 = nullptr;
  // The Play command's playback (play_command.h).
  TPlayGuard FPlay{this};

 public slots:
  // Event handlers. Each takes the object that raised the event and ignores it.
  // An exception that escapes one is shown in the error box (message_boxes.h).
  void FormCreate(QObject* Sender);
  // Save to MIDI: the blank test, the save dialog, the file, "Saved: ".
  void Button1Click(QObject* Sender);
  // Test Morse Code Map: the table self-test.
  void Button2Click(QObject* Sender);
  // Play: defined in play_command.cpp.
  void BtnPlayClick(QObject* Sender);
  // Every change of the spin box's text: Label3 names the note.
  void SpinEdit1Change(QObject* Sender);

 protected:
  // Closing while a text plays: play_command.cpp.
  void closeEvent(QCloseEvent* event) override;

 private:
  // Writes the Morse MIDI file of Text to FileName (replaced atomically).
  void SaveMorseMidi(const QString& FileName, const QString& Text, int32_t WPM, int32_t BPM,
                     int32_t PPQ, uint8_t MidiChannel, uint8_t NoteNumber, uint8_t Velocity,
                     int32_t ProgramChange);
  // The name of a MIDI note number ("F 5" for 77; "Invalid Note" outside 0..127).
  QString GetNoteName(int32_t midiNote) const;

  // Binds signal of sender to a handler, run through RunHandler.
  template <class Sender, class Signal>
  void Bind(Sender* sender, Signal signal, void (TForm1::*handler)(QObject*));
};

// The one main window, set while it exists.
extern TForm1* Form1;

// Sizes a label to its text, keeping its left and top.
void AutoSizeLabel(QLabel* label);
