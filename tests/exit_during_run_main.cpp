// Starts the whole application, closes it in one of the ways a user can, and returns what the
// application returns. Modes:
//   exit-button  Exit during a run whose lookup the site never answers
//   close-box    the same through the close box
//   sigterm      the same through a polite kill from outside
//   after-run    Exit once the run has finished and every worker is gone
//   missing-style  start without the style: the box comes first, then the plain window
// It ends itself with status 3 when the situation it means to test did not come about.
#include "Unit1.h"
#include "application.h"
#include "loopback_site.h"
#include "memo_pane.h"
#include "run/Unit2.h"
#include "window_test_support.h"

#include <unistd.h>
#include <QApplication>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;
using corvand::test::Control;

namespace {

[[noreturn]] void Fail(const char* why) {
  std::fprintf(stderr, "exit_during_run: %s\n", why);
  std::fflush(stderr);
  std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const char* mode = argc > 1 ? argv[1] : "exit-button";
  const bool afterRun = std::strcmp(mode, "after-run") == 0;
  const bool closeBox = std::strcmp(mode, "close-box") == 0;
  const bool sigterm = std::strcmp(mode, "sigterm") == 0;

  // The site takes the connection and never answers, so the lookup stays under way.
  corvand::test::LoopbackSite site([afterRun](const QByteArray&) {
    if (afterRun) return corvand::test::SiteStep::Reply(corvand::test::LoopbackSite::OkReply(""));
    return corvand::test::CannedReply{corvand::test::SiteStep::HoldOpen()};
  });
  corvand::test::RecordingBoxes boxes;
  corvand::test::RecordingOpener opener;

  corvand::ApplicationOptions options;
  options.lookupBaseUrl = site.BaseUrl();
  options.boxes = &boxes;
  options.urlOpener = &opener;
  QTemporaryDir noStyles;
  if (std::strcmp(mode, "missing-style") == 0) {
    options.styleDirectory = noStyles.path();
    options.onShown = [&boxes](corvand::TForm1& form) {
      if (boxes.boxes.size() != 1 ||
          boxes.boxes.first().kind != corvand::test::RecordedBox::Kind::StartupError ||
          boxes.boxes.first().text != u"Style 'Obsidian' not found"_s) {
        Fail("no box for the missing style");
      }
      if (!qApp->styleSheet().isEmpty() || !form.isVisible()) Fail("no plain window");
      QTimer::singleShot(0, &form, &QWidget::close);
    };
    // Its own arguments are not the window's.
    return corvand::RunApplication(1, argv, options);
  }
  options.onShown = [&](corvand::TForm1& form) {
    Control<corvand::MemoPane>(form, "Memo_UrlList")->setPlainText(u"a.example\nb.example"_s);
    Control<QPushButton>(form, "Button3")->click();
    const QDeadlineTimer deadline(std::chrono::seconds(20));
    auto* poll = new QTimer(&form);
    QObject::connect(poll, &QTimer::timeout, &form,
                     [&form, &site, &boxes, poll, deadline, afterRun, closeBox, sigterm] {
                       const bool ready =
                           afterRun ? form.RunFinished() && corvand::T1::LiveWorkers() == 0
                                    : site.Connections() >= 1 && corvand::T1::LiveWorkers() >= 1;
                       if (!ready) {
                         if (deadline.hasExpired())
                           Fail("the run never reached the point to close at");
                         return;
                       }
                       if (!boxes.boxes.isEmpty()) Fail("a box was shown");
                       poll->stop();
                       if (closeBox) {
                         form.close();
                       } else if (sigterm) {
                         // As a kill from outside comes: to the process, not to this thread.
                         ::kill(::getpid(), SIGTERM);
                       } else {
                         Control<QPushButton>(form, "Button5")->click();
                       }
                     });
    poll->start(10);
  };
  // Its own arguments are not the window's.
  return corvand::RunApplication(1, argv, options);
}
