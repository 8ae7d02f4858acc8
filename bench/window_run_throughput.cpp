// End-to-end run through the real window, offscreen: N domains typed into the domain list,
// Start pressed, and the run carried out as a user sees it (results pane, status bar, progress
// bar and captions updated), against the stand-in site. The yardstick is the engine alone in
// the same program: the same domains through a run controller with an in-memory view, round
// for round. The sequential reference client of the engine benchmark, and a single curl
// process fetching the same URLs with no window at all, are timed as well.
//
//   corvand-bench-window-run [--domains N] [--page-bytes B] [--rounds R] [--standin PATH]
//                            [--domain-list FILE] [--hidden]
#include "Unit1.h"
#include "links.h"
#include "memo_pane.h"
#include "memory_run_view.h"
#include "message_boxes.h"
#include "paint_pacer.h"
#include "run/Unit2.h"
#include "run/messages.h"
#include "run_until_done.h"
#include "standin_process.h"
#include "support/end_to_end.h"
#include "support/figures.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// A box would wait for a human; here it only remembers what it said.
class NoBoxes final : public corvand::MessageBoxes {
 public:
  // Every text a box would have shown, in order; its size is printed as the run's box count.
  QStringList shown;
  void Information(QWidget*, const QString&, const QString& text) override { shown << text; }
  void Error(QWidget*, const QString&, const QString& text) override { shown << text; }
  void StartupError(const QString&, const QString& text) override { shown << text; }
  void Warning(QWidget*, const QString&, const QString& text) override { shown << text; }
};

class NoBrowser final : public corvand::UrlOpener {
 public:
  // Opening a link does nothing, so no browser starts during a run.
  void Open(QWidget*, const QString&) override {}
};

// How late a 10 ms timer on the user-interface thread fires while the window runs `domains`
// with 64 workers; nullopt when the run does not end. The worst percent is what a user feels.
// The controls a run is driven and read through, found by their object names.
struct RunControls {
  QLineEdit* workerCount = nullptr;
  corvand::MemoPane* urlList = nullptr;
  corvand::MemoPane* log = nullptr;
  QLabel* status0 = nullptr;

  // Looked up once by object name; a control not found stays null, which Found reports before any
  // control is used.
  explicit RunControls(const corvand::TForm1& window)
      : workerCount(window.findChild<QLineEdit*>(u"XianCheng"_s)),
        urlList(window.findChild<corvand::MemoPane*>(u"Memo_UrlList"_s)),
        log(window.findChild<corvand::MemoPane*>(u"Memo_Log"_s)),
        status0(window.findChild<QLabel*>(u"StatusPanel0"_s)) {}
  bool Found() const { return workerCount && urlList && log && status0; }
};

// Sets 64 workers and the whole domain list, then arms a precise single-shot 10 ms timer that
// re-arms itself on each firing, and drives a window run to its end. Each firing records how much
// later than 10 ms after its own arming it came, so one late firing does not raise the next one's
// figure: a firing 13.5 ms after arming records 3.5. The list comes back sorted, ready for
// percentiles.
std::optional<QList<double>> TimerLatenessDuringRun(corvand::TForm1& window,
                                                    const RunControls& controls,
                                                    const QStringList& domains) {
  constexpr int kPeriodMs = 10;
  controls.workerCount->setText(u"64"_s);
  controls.urlList->setPlainText(domains.join(u'\n'));
  // Lets the window take in the new text before the timer is armed, so that work is not counted as
  // lateness.
  QCoreApplication::processEvents();
  QList<double> lateMs;
  QElapsedTimer sinceArmed;
  QTimer tick;
  tick.setSingleShot(true);
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
    lateMs.append(static_cast<double>(sinceArmed.nsecsElapsed()) / 1e6 - kPeriodMs);
    sinceArmed.start();
    tick.start(kPeriodMs);
  });
  sinceArmed.start();
  tick.start(kPeriodMs);
  const bool done = corvand::test::RunUntilDone([&window] { window.Button3Click(); },
                                                [&window] { return window.RunFinished(); },
                                                std::chrono::hours(1));
  tick.stop();
  // The worker count is put at 1 afterwards, whether or not the run ended.
  controls.workerCount->setText(u"1"_s);
  // A run that stopped without the finished text in status panel 0 counts as not ended.
  if (!done || controls.status0->text() != corvand::kRunFinishedText) return std::nullopt;
  std::sort(lateMs.begin(), lateMs.end());
  return lateMs;
}

}  // namespace

int main(int argc, char** argv) {
  // Offscreen unless the environment already names a platform, so the benchmark runs without a
  // display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QCommandLineParser options;
  options.addHelpOption();
  options.addOptions({
      {u"domains"_s, u"Domains in the run."_s, u"n"_s, u"5000"_s},
      {u"page-bytes"_s, u"Size of each page the site serves."_s, u"bytes"_s, u"20480"_s},
      {u"rounds"_s, u"Rounds the domains are split into, each timing every side in turn."_s, u"n"_s,
       u"5"_s},
      {u"standin"_s, u"The stand-in site program."_s, u"path"_s,
       QStringLiteral(CORVAND_STANDIN_SITE)},
      {u"domain-list"_s, u"Domains to cycle through, one a line."_s, u"file"_s,
       QStringLiteral(CORVAND_STANDIN_SAMPLES)},
      {u"hidden"_s,
       u"Never show the window, so nothing is painted (to see what painting costs)."_s},
  });
  options.process(app);
  const int count = options.value(u"domains"_s).toInt();
  // At least one round and no more rounds than domains, so no round's slice is empty.
  const int rounds = std::clamp(options.value(u"rounds"_s).toInt(), 1, count);

  corvand::test::StandinProcess site(options.value(u"standin"_s),
                                     {u"--page-bytes"_s, options.value(u"page-bytes"_s)});
  // The site's base URL must parse as a lookup endpoint, else exit code 2, as for a window that
  // lacks a control.
  const auto endpoint = corvand::ParseLookupBaseUrl(site.BaseUrl());
  if (!endpoint) return 2;
  const QStringList domains = corvand::bench::Domains(options.value(u"domain-list"_s), count);
  const corvand::bench::ReferenceClient client("127.0.0.1", site.Port());
  // Requests and URLs are built before any timing, so building them counts against no side.
  QList<QByteArray> requests;
  QStringList urls;
  for (const QString& domain : domains) {
    requests.append(corvand::bench::ReferenceRequest(*endpoint, domain));
    urls.append(site.BaseUrl() + domain);
  }

  NoBoxes boxes;
  NoBrowser browser;
  // The window gets the site's endpoint and the silent boxes and opener, so nothing waits on a
  // human.
  corvand::FormServices services;
  services.settings.site.endpoint = *endpoint;
  services.boxes = &boxes;
  services.urlOpener = &browser;
  corvand::TForm1 window(services);
  window.FormCreate();
  if (!options.isSet(u"hidden"_s)) window.show();
  const RunControls controls(window);
  if (!controls.Found()) {
    std::fprintf(stderr, "the window lacks a control the run needs\n");
    return 2;
  }

  corvand::bench::Phase referencePhase, enginePhase, windowPhase;
  int referenceLines = 0;
  qsizetype engineLines = 0;
  qsizetype windowLines = 0;
  // Each round runs the reference, the engine and the window over the same slice, one after
  // another, so a change in the machine's load during the benchmark falls on all three alike.
  for (int round = 0; round < rounds; ++round) {
    // For count 5000 and 3 rounds the slices are [0, 1666), [1666, 3333) and [3333, 5000); the
    // product is taken in 64 bits so count times round cannot overflow int.
    const int first = static_cast<int>(static_cast<qint64>(count) * round / rounds);
    const int last = static_cast<int>(static_cast<qint64>(count) * (round + 1) / rounds);
    const std::optional<int> lines =
        corvand::bench::RunReference(client, requests, first, last, referencePhase);
    if (!lines) {
      std::fprintf(stderr, "a reference exchange failed\n");
      return 1;
    }
    referenceLines += *lines;

    // A fresh in-memory view and controller each round, holding only this round's domains.
    corvand::test::MemoryRunView view;
    view.urlList.lines = domains.mid(first, last - first);
    corvand::RunController controller(view, services.settings);
    enginePhase.Begin();
    const bool engineDone = corvand::test::RunUntilDone(controller, std::chrono::hours(2));
    enginePhase.End();
    // The engine run must reach the finished text too, or its timing would cover a run cut short.
    if (!engineDone || view.status[0] != corvand::kRunFinishedText) {
      std::fprintf(stderr, "the engine run did not end\n");
      return 1;
    }
    // Each log line of the engine run counts as one result line.
    engineLines += view.log.lines.size();

    // Typing the list in is the user's part, not the run's.
    controls.urlList->setPlainText(domains.mid(first, last - first).join(u'\n'));
    QCoreApplication::processEvents();
    windowPhase.Begin();
    const bool done = corvand::test::RunUntilDone([&window] { window.Button3Click(); },
                                                  [&window] { return window.RunFinished(); },
                                                  std::chrono::hours(2));
    windowPhase.End();
    if (!done || controls.status0->text() != corvand::kRunFinishedText) {
      std::fprintf(stderr, "the run did not end (panel 0 \"%s\")\n",
                   qPrintable(controls.status0->text()));
      return 1;
    }
    windowLines += controls.log->LineCount();
  }

  std::printf("window run: %d domains in %d rounds, %lld result lines, %lld boxes\n", count, rounds,
              static_cast<long long>(windowLines), static_cast<long long>(boxes.shown.size()));
  // All three sides must give the same number of result lines, or the timings would compare
  // different work.
  if (windowLines != referenceLines || engineLines != referenceLines) {
    std::fprintf(
        stderr, "the window shows %lld lines, the engine %lld, the reference replies give %d\n",
        static_cast<long long>(windowLines), static_cast<long long>(engineLines), referenceLines);
    return 1;
  }
  const std::string run = "window run, " + std::to_string(count) + " domains, " +
                          options.value(u"page-bytes"_s).toStdString() + "-byte pages";
  // Only the window's wall time against the engine's has a goal, a ratio of at most 1.2; the other
  // ratios are printed without a verdict.
  corvand::bench::PrintFigure(run + ", wall time per lookup, against the engine run",
                              windowPhase.WallPer(count), enginePhase.WallPer(count), 1.2);
  corvand::bench::PrintFigure(run + ", CPU time per lookup, against the engine run",
                              windowPhase.CpuPer(count), enginePhase.CpuPer(count), 0);
  corvand::bench::PrintFigure(
      run + ", user-interface thread CPU time per lookup, against the engine run",
      windowPhase.ThreadCpuPer(count), enginePhase.ThreadCpuPer(count), 0);
  corvand::bench::PrintFigure(run + ", wall time per lookup, against the reference client",
                              windowPhase.WallPer(count), referencePhase.WallPer(count), 0);
  // Paint figures appear only when the window holds a paint pacer. The share is paint time over
  // the total window wall time, which WallPer(count) times count gives back, and max(1, ...) keeps
  // the per-paint mean defined when nothing was painted.
  if (const auto* pacer = window.findChild<corvand::PaintPacer*>()) {
    std::printf(
        "window paints: %d, %d held back, %.3f ms each, %.1f%% of the window runs' time\n",
        pacer->Paints(), pacer->Deferred(),
        static_cast<double>(pacer->PaintTime().count()) / 1e6 / std::max(1, pacer->Paints()),
        static_cast<double>(pacer->PaintTime().count()) / 1e9 /
            (windowPhase.WallPer(count) * count) * 100);
  }
  // This run takes every domain at once with 64 workers after the timed rounds, so it adds nothing
  // to their figures.
  const std::optional<QList<double>> lateMs = TimerLatenessDuringRun(window, controls, domains);
  if (!lateMs) {
    std::fprintf(stderr, "the 64-worker window run did not end\n");
    return 1;
  }
  // A short run (the smoke test's) may end before the timer's first firing: nothing to time.
  if (lateMs->isEmpty()) {
    std::printf("the 64-worker window run ended before the 10 ms timer first fired\n");
    return 0;
  }
  // Index p times the count, capped at the last entry: with 200 firings the 99th percentile is
  // entry 198 and the median entry 100.
  const auto percentile = [&lateMs](double p) {
    return lateMs->at(std::min(lateMs->size() - 1, static_cast<qsizetype>(p * lateMs->size())));
  };
  std::printf(
      "10 ms timer during a %d-domain, 64-worker window run: %lld firings, late by "
      "%.2f ms at the median, %.2f ms at most\n",
      count, static_cast<long long>(lateMs->size()), percentile(0.5), lateMs->last());
  // An absolute goal: the 99th-percentile lateness must stay under 50 ms.
  corvand::bench::PrintAbsoluteFigure(
      "responsiveness: how late a 10 ms timer on the user-interface thread fires during a " +
          std::to_string(count) + "-domain window run with 64 workers, 99th percentile",
      percentile(0.99), 50, "ms");
  // Printed only when curl is found and exits 0. Its time includes starting the process and is
  // compared per URL with the reference client's wall time per lookup.
  if (const std::optional<double> curl = corvand::bench::CurlProcessSeconds(urls)) {
    corvand::bench::PrintFigure("one curl process fetching the same URLs, per URL", *curl / count,
                                referencePhase.WallPer(count), 0);
  }
  return 0;
}
