#include "ui/message_boxes.h"

#include <QMessageBox>

namespace {

void ShowBox(QWidget* owner, QMessageBox::Icon icon, const QString& text) {
  QMessageBox box(icon, QStringLiteral("Zandrel"), text, QMessageBox::Ok, owner);
  // The texts are shown as they are, never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace

void ShowInformation(QWidget* owner, const QString& text) {
  ShowBox(owner, QMessageBox::Information, text);
}

void ShowWarning(QWidget* owner, const QString& text) {
  ShowBox(owner, QMessageBox::Warning, text);
}

void ShowErrorBox(QWidget* owner, const QString& text) {
  ShowBox(owner, QMessageBox::Critical, text);
}
