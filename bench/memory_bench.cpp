// What lookups cost in resident memory, measured in the process doing them: one page at the
// body cap, and whole runs of 16 and 64 workers against a site whose body never ends. Each
// figure stands next to the resident memory the process had just before, in the same run.
//
//   corvand-bench-memory [--cap-mib N] [--domains-per-worker N] [--workers 16,64]
#include "memory_run_view.h"
#include "process_status.h"
#include "run/messages.h"
#include "run/run_controller.h"
#include "run_until_done.h"
#include "support/body_site.h"
#include "support/sample_pages.h"
#include "wire/page_fetch.h"
#include "wire/request.h"

#include <malloc.h>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <fstream>

using namespace Qt::StringLiterals;

namespace {

constexpr double kMB = 1e6;

// Lets VmHWM start again from the present resident size, so a peak belongs to what follows.
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// In MB of a million bytes, as the goals are given.
double ResidentMB() {
  return static_cast<double>(corvand::test::ReadProcessStatus().residentKb) * 1024.0 / kMB;
}

double PeakMB() {
  return static_cast<double>(corvand::test::ReadProcessStatus().peakResidentKb) * 1024.0 / kMB;
}

// A filed page of exactly `bytes` bytes: a realistic page, then blanks.
QByteArray PageOfSize(qsizetype bytes) {
  QByteArray page = corvand::bench::RealisticPage(std::min<qsizetype>(bytes / 2, 30'000)).toUtf8();
  page.append(QByteArray(bytes - page.size(), ' '));
  return page;
}

struct Run {
  bool ended = false;
  qsizetype lines = 0;
  double beforeMB = 0;
  double peakMB = 0;
};

// One run of `domains` through the run controller, `workers` at a time, peak measured from its
// start.
Run MeasureRun(const corvand::LookupSettings& settings, const QStringList& domains, int workers) {
  corvand::test::MemoryRunView view;
  view.urlList.lines = domains;
  view.workerCount = QString::number(workers);
  corvand::RunController controller(view, settings);
  Run run;
  // What an earlier run freed goes back to the system as far as the allocator lets it: glibc
  // keeps the top of each worker thread's arena (up to its trim threshold), so a later run
  // starts higher and its peak includes what earlier ones left.
  malloc_trim(0);
  ResetPeak();
  run.beforeMB = ResidentMB();
  run.ended = corvand::test::RunUntilDone(controller, std::chrono::minutes(10)) &&
              view.status[0] == corvand::kRunFinishedText;
  run.peakMB = PeakMB();
  run.lines = view.log.lines.size();
  return run;
}

void PrintFigure(const std::string& title, const Run& run, double goalMB) {
  if (goalMB <= 0) {
    std::printf("FIGURE %s: peak %.1f MB against %.1f MB resident just before\n", title.c_str(),
                run.peakMB, run.beforeMB);
    return;
  }
  const bool met = run.ended && run.peakMB < goalMB;
  std::printf(
      "FIGURE %s: peak %.1f MB against %.1f MB resident just before (goal under %.0f MB)%s\n",
      title.c_str(), run.peakMB, run.beforeMB, goalMB, met ? "  [goal met]" : "  [GOAL MISSED]");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser options;
  options.addHelpOption();
  const qint64 defaultCap = corvand::FetchLimits{}.maxBodyBytes;
  options.addOptions({
      {u"cap-mib"_s, u"The body cap in MiB (default: the engine's)."_s, u"n"_s,
       QString::number(defaultCap / (1024 * 1024))},
      {u"domains-per-worker"_s, u"Lookups per worker in the endless-body runs."_s, u"n"_s, u"3"_s},
      {u"workers"_s, u"Worker counts of the endless-body runs, comma-separated."_s, u"list"_s,
       u"16,64"_s},
  });
  options.process(app);
  const qint64 cap = options.value(u"cap-mib"_s).toLongLong() * 1024 * 1024;
  const int perWorker = std::max(1, options.value(u"domains-per-worker"_s).toInt());

  // The site runs in a process of its own, started before this one has any other thread.
  corvand::bench::BodySite site(PageOfSize(cap), PageOfSize(20'000));
  corvand::LookupSettings settings;
  settings.site.endpoint = *corvand::ParseLookupBaseUrl(site.BaseUrl());
  settings.limits.maxBodyBytes = cap;
  std::printf("memory: body cap %lld MiB\n", static_cast<long long>(cap / (1024 * 1024)));
  if (!ResetPeak()) std::printf("memory: cannot reset the peak; figures hold since start-up\n");

  // Warm up: libcurl, ICU and the first thread have their one-time costs out of the figures.
  const Run warm = MeasureRun(settings, {u"small.cn"_s}, 1);
  if (!warm.ended || warm.lines != 1) {
    std::fprintf(stderr, "the warm-up lookup gave %lld lines\n",
                 static_cast<long long>(warm.lines));
    return 1;
  }

  // One page at the cap, read, decoded and searched: it must still give its line.
  const Run single = MeasureRun(settings, {u"cap.cn"_s}, 1);
  if (!single.ended || single.lines != 1) {
    std::fprintf(stderr, "the page at the cap gave %lld lines\n",
                 static_cast<long long>(single.lines));
    return 1;
  }
  const double costMB = single.peakMB - single.beforeMB;
  const double goalMB = static_cast<double>(cap) / kMB + 16;
  std::printf(
      "FIGURE one page at the %lld MiB cap: costs %.1f MB (peak %.1f MB against %.1f MB resident "
      "just before; goal at most the cap plus 16 MB, %.1f MB)%s\n",
      static_cast<long long>(cap / (1024 * 1024)), costMB, single.peakMB, single.beforeMB, goalMB,
      costMB <= goalMB ? "  [goal met]" : "  [GOAL MISSED]");

  for (const QString& item : options.value(u"workers"_s).split(u',', Qt::SkipEmptyParts)) {
    const int workers = std::clamp(item.toInt(), 1, 512);
    // The goals are set for 16 and 64 workers; other counts are measured against none.
    const double goal = workers == 16 ? 300 : workers == 64 ? 1000 : 0;
    QStringList domains;
    for (int i = 0; i < workers * perWorker; ++i) domains.append(u"endless%1.cn"_s.arg(i));
    const Run run = MeasureRun(settings, domains, workers);
    if (!run.ended || run.lines != 0) {
      std::fprintf(stderr, "the %d-worker run did not end as it should (%lld lines)\n", workers,
                   static_cast<long long>(run.lines));
      return 1;
    }
    PrintFigure("peak resident memory, " + std::to_string(workers) + " workers, " +
                    std::to_string(domains.size()) + " lookups of an endless body",
                run, goal);
  }
  return 0;
}
