// Starts the whole application the way the installed program does (its settings from the
// environment and the user's file, the arguments it was given), reports on standard output
// what a user would meet, looks one domain up (or the lines of WINDOW_START_LIST, when set) and
// closes. One "name=value" a line:
//   title, list (the domain list, lines joined by "|"), file (the import's file field),
//   direction (ltr/rtl), size (WxH), role (window/other), ok (a message box's OK button), menu
//   (the results pane's standard context menu, entries joined by "|"), result (each line of the
//   results pane once the run is over), then, after the application has returned, box (each
//   box's text, line breaks as "|") and exit.
// Boxes are recorded, not shown. Ends itself with status 3 when the lookup never finishes.
#include "Unit1.h"
#include "application.h"
#include "memo_pane.h"
#include "run/Unit2.h"
#include "window_test_support.h"

#include <QAccessible>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;
using corvand::test::Control;

namespace {

void Report(const char* name, const QString& value) {
  std::printf("%s=%s\n", name, value.toUtf8().constData());
  std::fflush(stdout);
}

void ReportWindow(corvand::TForm1& form) {
  Report("title", form.windowTitle());
  // The list as the start left it, its lines joined by "|", and the import's file name field.
  Report("list",
         Control<corvand::MemoPane>(form, "Memo_UrlList")->toPlainText().replace(u'\n', u'|'));
  Report("file", Control<QLineEdit>(form, "Edit3")->text());
  Report("direction", form.layoutDirection() == Qt::RightToLeft ? u"rtl"_s : u"ltr"_s);
  Report("size", u"%1x%2"_s.arg(form.width()).arg(form.height()));
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&form);
  Report("role",
         accessible && accessible->role() == QAccessible::Window ? u"window"_s : u"other"_s);
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Ok);
  Report("ok", box.button(QMessageBox::Ok)->text());
  const std::unique_ptr<QMenu> menu(
      Control<corvand::MemoPane>(form, "Memo_Log")->createStandardContextMenu());
  QStringList entries;
  for (const QAction* action : menu->actions()) {
    if (!action->isSeparator()) entries << action->text();
  }
  Report("menu", entries.join(u'|'));
}

}  // namespace

int main(int argc, char** argv) {
  corvand::test::RecordingBoxes boxes;
  corvand::test::RecordingOpener opener;
  corvand::ApplicationOptions options;
  options.boxes = &boxes;
  options.urlOpener = &opener;
  options.onShown = [](corvand::TForm1& form) {
    ReportWindow(form);
    const QString list = qEnvironmentVariable("WINDOW_START_LIST", u"a.example"_s);
    Control<corvand::MemoPane>(form, "Memo_UrlList")->setPlainText(list);
    Control<QPushButton>(form, "Button3")->click();
    const QDeadlineTimer deadline(std::chrono::seconds(30));
    auto* poll = new QTimer(&form);
    QObject::connect(poll, &QTimer::timeout, &form, [&form, deadline] {
      if (form.RunFinished() && corvand::T1::LiveWorkers() == 0) {
        const corvand::MemoPane& log = *Control<corvand::MemoPane>(form, "Memo_Log");
        for (int n = 0; n < log.LineCount(); ++n) Report("result", log.Line(n));
        form.close();
      } else if (deadline.hasExpired()) {
        std::fputs("window_start: the lookup never finished\n", stderr);
        std::_Exit(3);
      }
    });
    poll->start(10);
  };
  const int code = corvand::RunApplication(argc, argv, options);
  for (const corvand::test::RecordedBox& box : boxes.boxes) {
    Report("box", QString(box.text).replace(u'\n', u'|'));
  }
  Report("exit", QString::number(code));
  return code;
}
