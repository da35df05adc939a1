// TSaveDialog: the window's file-save dialog as a component that holds its
// settings (filter, default extension) and the chosen file name. Qt's dialog
// itself is made the first time it is shown and kept for the next Save, so the
// window opens without the cost of a file dialog that may never be used.
#pragma once

#include <QObject>
#include <QString>

class QFileDialog;
class QWidget;

class TSaveDialog : public QObject {
  Q_OBJECT

 public:
  explicit TSaveDialog(QWidget* owner);

  // "description|pattern|description|pattern...": one entry per pair, several
  // patterns of an entry separated by ";".
  void SetFilter(const QString& filter);
  QString Filter() const { return FFilter; }
  // Added to a name typed without an extension ("mid": abc becomes abc.mid).
  void SetDefaultExt(const QString& ext);
  QString DefaultExt() const { return FDefaultExt; }

  // Shows the dialog modally. True when the user confirmed a file name, which
  // FileName() then holds as a full path; false when cancelled. An existing
  // file is chosen without a question.
  bool Execute();
  QString FileName() const { return FFileName; }

  // Qt's dialog, made on first use (Execute makes it when needed).
  QFileDialog* Dialog();

 private:
  QWidget* FOwner;
  QFileDialog* FDialog = nullptr;
  QString FFilter;
  QString FDefaultExt;
  QString FFileName;
};

// The entries of Qt's name filters for a "description|pattern|..." filter:
// "MIDI file (*.mid)|*.mid" gives the one entry "MIDI file (*.mid)".
QStringList NameFiltersOf(const QString& filter);
