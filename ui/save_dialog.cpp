#include "ui/save_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QStringList>
#include <QWidget>

QStringList NameFiltersOf(const QString& filter) {
  const QStringList parts = filter.split(u'|');
  QStringList entries;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& description = parts[i];
    // Several patterns are separated by ";" here and by blanks in Qt's filters.
    const QString patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts).join(u' ');
    // Qt reads the patterns from the parentheses of an entry; a description
    // that shows them already is taken as it is.
    if (description.contains(u'(' + patterns + u')'))
      entries << description;
    else
      entries << description + QStringLiteral(" (") + patterns + u')';
  }
  return entries;
}

TSaveDialog::TSaveDialog(QWidget* owner) : QObject(owner), FOwner(owner) {}

void TSaveDialog::SetFilter(const QString& filter) {
  FFilter = filter;
  if (FDialog != nullptr) FDialog->setNameFilters(NameFiltersOf(filter));
}

void TSaveDialog::SetDefaultExt(const QString& ext) {
  FDefaultExt = ext;
  if (FDialog != nullptr) FDialog->setDefaultSuffix(ext);
}

QFileDialog* TSaveDialog::Dialog() {
  if (FDialog == nullptr) {
    FDialog = new QFileDialog(FOwner);
    FDialog->setAcceptMode(QFileDialog::AcceptSave);
    FDialog->setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog on every platform, so that it behaves alike everywhere
    // (and tests can drive it); an existing file is replaced without a question.
    FDialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    FDialog->setNameFilters(NameFiltersOf(FFilter));
    FDialog->setDefaultSuffix(FDefaultExt);
  }
  return FDialog;
}

bool TSaveDialog::Execute() {
  QFileDialog* dialog = Dialog();
  if (dialog->exec() != QDialog::Accepted) return false;
  const QStringList files = dialog->selectedFiles();
  if (files.isEmpty()) return false;
  FFileName = QDir::toNativeSeparators(files.first());
  return true;
}
