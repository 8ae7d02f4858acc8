// corvand-screenshot: starts the real application, types a domain list into it, runs the list
// to its end against a lookup site, and saves a picture of the window.
//
//   corvand-screenshot --base-url http://127.0.0.1:8964/search/ --list FILE --out FILE.png
//                      [--page N]   (0: the query page, 1: the about page, both: one above
//                                    the other)
#include "Unit1.h"
#include "application.h"
#include "memo_pane.h"
#include "run/Unit2.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: corvand-screenshot --base-url URL --list FILE --out FILE.png "
               "[--page 0|1|both]\n");
  std::exit(2);
}

// The window showing `page`, or both pages one above the other for -1.
QPixmap Picture(corvand::TForm1& form, QTabWidget& pages, int page) {
  if (page >= 0) {
    pages.setCurrentIndex(page);
    return form.grab();
  }
  pages.setCurrentIndex(0);
  const QPixmap query = form.grab();
  pages.setCurrentIndex(1);
  const QPixmap about = form.grab();
  QPixmap both(query.width(), query.height() + about.height());
  QPainter painter(&both);
  painter.drawPixmap(0, 0, query);
  painter.drawPixmap(0, query.height(), about);
  return both;
}

}  // namespace

int main(int argc, char** argv) {
  QString baseUrl, listFile, outFile;
  int page = 0;  // -1: both pages
  for (int i = 1; i + 1 < argc; i += 2) {
    const QString value = QString::fromLocal8Bit(argv[i + 1]);
    if (std::strcmp(argv[i], "--base-url") == 0) {
      baseUrl = value;
    } else if (std::strcmp(argv[i], "--list") == 0) {
      listFile = value;
    } else if (std::strcmp(argv[i], "--out") == 0) {
      outFile = value;
    } else if (std::strcmp(argv[i], "--page") == 0) {
      page = value == u"both"_s ? -1 : value.toInt();
    } else {
      Usage();
    }
  }
  if (baseUrl.isEmpty() || listFile.isEmpty() || outFile.isEmpty()) Usage();

  QFile list(listFile);
  if (!list.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(listFile));
    return 1;
  }
  const QString domains = QString::fromUtf8(list.readAll());

  int result = 1;
  corvand::ApplicationOptions options;
  options.lookupBaseUrl = baseUrl;
  options.onShown = [&](corvand::TForm1& form) {
    // The controls, found by their object names.
    auto* pages = form.findChild<QTabWidget*>(u"PageControl1"_s);
    auto* urlList = form.findChild<corvand::MemoPane*>(u"Memo_UrlList"_s);
    auto* start = form.findChild<QPushButton*>(u"Button3"_s);
    if (!pages || !urlList || !start) {
      std::fprintf(stderr, "the window lacks its page control, domain list or Start button\n");
      form.close();
      return;
    }
    urlList->setPlainText(domains);
    start->click();
    const QDeadlineTimer deadline(std::chrono::seconds(60));
    auto* poll = new QTimer(&form);
    QObject::connect(poll, &QTimer::timeout, &form,
                     [&form, pages, &result, &outFile, page, deadline] {
                       const bool done = form.RunFinished() && corvand::T1::LiveWorkers() == 0;
                       if (!done && !deadline.hasExpired()) return;
                       if (!done) {
                         std::fprintf(stderr, "the run did not end within a minute\n");
                       } else if (!Picture(form, *pages, page).save(outFile, "PNG")) {
                         std::fprintf(stderr, "cannot write %s\n", qPrintable(outFile));
                       } else {
                         result = 0;
                       }
                       form.close();
                     });
    poll->start(50);
  };
  corvand::RunApplication(1, argv, options);  // its own arguments are not the window's
  return result;
}
