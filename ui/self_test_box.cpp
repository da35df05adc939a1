/*
 * Runs the built-in self-test or compares the caller's map, then hands either report to one
 * helper, whose Ok flag picks the information or the warning box.
 */
#include "ui/self_test_box.h"

#include <QString>

#include "morse/self_test.h"
#include "ui/main_window.h"
#include "ui/message_boxes.h"

namespace {

void ShowReport(const zandrel::TSelfTestReport& report) {
  const QString text = QString::fromStdString(report.Text);
  if (report.Ok)
    ShowInformation(Form1, text);
  else
    ShowWarning(Form1, text);
}

}  // namespace

void SelfTestMorse() {
  ShowReport(zandrel::RunMorseSelfTest());
}

void SelfTestMorse(const zandrel::TMorseMap& Map) {
  ShowReport(zandrel::CompareWithRef(Map));
}
