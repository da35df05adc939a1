// TForm1: Zandrel's one main window on Qt. A fixed-size window holding the text
// edit, "Save to MIDI", "Play", the pitch spin box with its note name, and the
// "Test Morse Code Map" button that lies below the visible area. What the
// window does is the toolkit-neutral form logic (ui/form/); this class makes
// the controls, forwards their events there and shows what it is told.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

#include "ui/form/form_logic.h"
#include "ui/form/play_command.h"

class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class TSaveDialog;
class TSpinEdit;

class TForm1 : public QWidget, public zandrel::form::TFormFace {
  Q_OBJECT

 public:
  // Builds the controls from the stored layout (ui/form/form_layout.h), then
  // runs FormCreate.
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
  // The Play command: its one playback task and what closing does to it.
  zandrel::form::TPlayCommand FPlay;

 public slots:
  // Event handlers. Each takes the object that raised the event and ignores it.
  // An exception that escapes one is shown in the error box.
  void FormCreate(QObject* Sender);
  // Save to MIDI: the blank test, the save dialog, the file, "Saved: ".
  void Button1Click(QObject* Sender);
  // Test Morse Code Map: the table self-test.
  void Button2Click(QObject* Sender);
  // Play: sounds the text from a task of the shared pool.
  void BtnPlayClick(QObject* Sender);
  // Every change of the spin box's text: Label3 names the note.
  void SpinEdit1Change(QObject* Sender);

 protected:
  // Closing while a text plays stops it; the window closes once it has ended.
  void closeEvent(QCloseEvent* event) override;

 private:
  // The builders of the constructor, in the order it runs them.
  void BuildWindow();
  void BuildLabels();
  void BuildEdit();
  void BuildButtons();
  void BuildSpinEdit();
  void BuildTabOrder();
  void BindHandlers();

  // Binds signal of sender to a handler, run through the form logic's RunHandler.
  template <class Sender, class Signal>
  void Bind(Sender* sender, Signal signal, void (TForm1::*handler)(QObject*));

  // The form logic's view of this window (zandrel::form::TFormFace).
  std::u16string EditText() const override;
  int32_t SpinValue() const override;
  std::optional<std::u16string> ExecuteSaveDialog() override;
  void ShowBox(zandrel::form::TBoxKind Kind, std::u16string_view Text) override;
  void SetNoteLabel(std::u16string_view Text) override;
  void SetPlayEnabled(bool Enabled) override;
  void CloseWindow() override;
};

// The one main window, set while it exists.
extern TForm1* Form1;

// Sizes a label to its text, keeping its left and top.
void AutoSizeLabel(QLabel* label);
