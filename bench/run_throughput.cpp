// End-to-end engine run: N domains through the run controller with real workers (on the
// pool's threads, a connection each) against the stand-in site, with an in-memory view; and the
// same N requests by the reference client in the same process (sequential, no threads). Also the
// figures a long run must keep: peak resident memory, and live threads against the worker
// count.
//
// With --latency-ms D the site is one in this program that answers every request D ms after
// it came (an event loop, no thread per request), and runs of N domains (1,000 unless given)
// with 8, 32 and 64 workers (or --latency-workers) are timed against N·D/W, what waiting alone
// would take.
//
//   corvand-bench-run [--domains N] [--page-bytes B] [--workers W] [--no-reference]
//                     [--standin PATH] [--domain-list FILE]
//                     [--latency-ms D [--latency-workers 8,32,64] [--latency-goal 1.15]]
#include "memory_run_view.h"
#include "process_status.h"
#include "run/messages.h"
#include "run/run_controller.h"
#include "run_until_done.h"
#include "standin_process.h"
#include "support/delayed_site.h"
#include "support/end_to_end.h"
#include "support/figures.h"
#include "support/reference_client.h"
#include "wire/page_fetch.h"
#include "wire/request.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Runs whose length is set by the site's delay: with W workers waiting side by side, N
// lookups should take little more than N·delay/W.
int LatencyBoundRuns(const QStringList& domains, std::chrono::milliseconds delay,
                     const QList<int>& workerCounts, double goal) {
  const corvand::bench::DelayedSite site(delay);
  const auto endpoint =
      corvand::ParseLookupBaseUrl(u"http://127.0.0.1:%1/search/"_s.arg(site.Port()));
  if (!endpoint) return 2;
  corvand::LookupSettings settings;
  settings.site.endpoint = *endpoint;
  const auto count = static_cast<int>(domains.size());
  for (const int workers : workerCounts) {
    corvand::test::MemoryRunView view;
    view.urlList.lines = domains;
    view.workerCount = QString::number(workers);
    corvand::RunController controller(view, settings);
    corvand::bench::Phase phase;
    phase.Begin();
    const bool done = corvand::test::RunUntilDone(controller, std::chrono::minutes(30));
    phase.End();
    if (!done || view.status[0] != corvand::kRunFinishedText || view.log.lines.size() != count) {
      std::fprintf(stderr, "the %d-worker run did not end with a line for every domain\n", workers);
      return 1;
    }
    const double waiting =
        static_cast<double>(count) * std::chrono::duration<double>(delay).count() / workers;
    corvand::bench::PrintFigure("latency-bound engine run, " + std::to_string(count) +
                                    " domains, " + std::to_string(delay.count()) + " ms a reply, " +
                                    std::to_string(workers) +
                                    " workers, run time against n*delay/W",
                                phase.WallPer(1), waiting, goal);
    // Waiting is free; what the lookups cost the processors is not, and on two busy cores it
    // is what stretches a run past n*delay/W.
    std::printf(
        "  processor time per lookup %.0f us (the user-interface thread %.0f us), %.1f context "
        "switches, %.1f of them waits\n",
        phase.CpuPer(count) * 1e6, phase.ThreadCpuPer(count) * 1e6, phase.SwitchesPer(count),
        phase.VoluntarySwitchesPer(count));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser options;
  options.addHelpOption();
  options.addOptions({
      {u"domains"_s, u"Domains in the run."_s, u"n"_s, u"5000"_s},
      {u"page-bytes"_s, u"Size of each page the site serves."_s, u"bytes"_s, u"20480"_s},
      {u"workers"_s, u"Workers at a time (the window uses 1)."_s, u"n"_s, u"1"_s},
      {u"rounds"_s, u"Rounds the domains are split into, each timing every side in turn."_s, u"n"_s,
       u"5"_s},
      {u"no-reference"_s, u"Skip the reference client (memory figures only)."_s},
      {u"standin"_s, u"The stand-in site program."_s, u"path"_s,
       QStringLiteral(CORVAND_STANDIN_SITE)},
      {u"domain-list"_s, u"Domains to cycle through, one a line."_s, u"file"_s,
       QStringLiteral(CORVAND_STANDIN_SAMPLES)},
      {u"latency-ms"_s,
       u"Time runs of 8, 32 and 64 workers against a site in this program that answers after "
       u"this many milliseconds."_s,
       u"ms"_s},
      {u"latency-workers"_s, u"The worker counts of the latency-bound runs."_s, u"n,n,..."_s,
       u"8,32,64"_s},
      {u"latency-goal"_s, u"The goal of the latency-bound runs, against n*delay/W."_s, u"ratio"_s,
       u"1.15"_s},
  });
  options.process(app);
  if (options.isSet(u"latency-ms"_s)) {
    const int count = options.isSet(u"domains"_s) ? options.value(u"domains"_s).toInt() : 1000;
    QList<int> workerCounts;
    for (const QString& n : options.value(u"latency-workers"_s).split(u',', Qt::SkipEmptyParts)) {
      if (n.toInt() > 0) workerCounts.append(n.toInt());
    }
    return LatencyBoundRuns(corvand::bench::Domains(options.value(u"domain-list"_s), count),
                            std::chrono::milliseconds(options.value(u"latency-ms"_s).toInt()),
                            workerCounts, options.value(u"latency-goal"_s).toDouble());
  }
  const int count = options.value(u"domains"_s).toInt();
  const int workers = options.value(u"workers"_s).toInt();
  const bool reference = !options.isSet(u"no-reference"_s);
  // Taking turns in rounds spreads a change in the machine's load over every side alike.
  const int rounds = reference ? std::clamp(options.value(u"rounds"_s).toInt(), 1, count) : 1;

  corvand::test::StandinProcess site(options.value(u"standin"_s),
                                     {u"--page-bytes"_s, options.value(u"page-bytes"_s)});
  const auto endpoint = corvand::ParseLookupBaseUrl(site.BaseUrl());
  if (!endpoint) return 2;
  const QStringList domains = corvand::bench::Domains(options.value(u"domain-list"_s), count);
  const corvand::bench::ReferenceClient client("127.0.0.1", site.Port());
  // Requests are built up front: the reference pays for the exchange alone.
  QList<QByteArray> requests;
  if (reference) {
    for (const QString& domain : domains)
      requests.append(corvand::bench::ReferenceRequest(*endpoint, domain));
  }
  corvand::LookupSettings settings;
  settings.site.endpoint = *endpoint;

  const corvand::test::ProcessStatus before = corvand::test::ReadProcessStatus();
  corvand::test::ThreadSampler threads;
  corvand::bench::Phase referencePhase, fetchPhase, enginePhase;
  for (corvand::bench::Phase* phase : {&referencePhase, &fetchPhase, &enginePhase}) {
    phase->LeaveOut([&threads] {
      return corvand::bench::ThreadCost{threads.CpuSeconds(), threads.Switches(),
                                        threads.VoluntarySwitches()};
    });
  }
  qsizetype referenceLines = 0;
  qsizetype engineLines = 0;
  for (int round = 0; round < rounds; ++round) {
    const int first = static_cast<int>(static_cast<qint64>(count) * round / rounds);
    const int last = static_cast<int>(static_cast<qint64>(count) * (round + 1) / rounds);

    if (reference) {
      const std::optional<int> lines =
          corvand::bench::RunReference(client, requests, first, last, referencePhase);
      if (!lines) {
        std::fprintf(stderr, "a reference exchange failed\n");
        return 1;
      }
      referenceLines += *lines;
      // The engine's own fetch, one after another on this thread: separates libcurl's cost
      // from the workers' threads and hand-overs.
      fetchPhase.Begin();
      for (int i = first; i < last; ++i) {
        const corvand::FetchedPage page =
            corvand::FetchPage(corvand::BuildLookupRequest(*endpoint, domains[i]), {});
        if (!page.ok) {
          std::fprintf(stderr, "fetch of %s failed: %s\n", qPrintable(domains[i]),
                       qPrintable(page.failureReason));
          return 1;
        }
      }
      fetchPhase.End();
    }

    corvand::test::MemoryRunView view;
    view.urlList.lines = domains.mid(first, last - first);
    view.workerCount = QString::number(workers);
    corvand::RunController controller(view, settings);
    enginePhase.Begin();
    const bool done = corvand::test::RunUntilDone(controller, std::chrono::hours(2));
    enginePhase.End();
    if (!done || view.status[0] != corvand::kRunFinishedText) {
      std::fprintf(stderr, "the run did not end\n");
      return 1;
    }
    engineLines += view.log.lines.size();
  }
  const corvand::test::ProcessStatus after = corvand::test::ReadProcessStatus();

  std::printf("engine run: %d domains in %d rounds, %lld result lines\n", count, rounds,
              static_cast<long long>(engineLines));
  if (reference) {
    if (referenceLines != engineLines) {
      std::fprintf(stderr, "the engine wrote %lld lines, the reference replies give %lld\n",
                   static_cast<long long>(engineLines), static_cast<long long>(referenceLines));
      return 1;
    }
    const std::string run = "engine run, " + std::to_string(count) + " domains, " +
                            options.value(u"page-bytes"_s).toStdString() + "-byte pages";
    corvand::bench::PrintFigure(run + ", wall time per lookup", enginePhase.WallPer(count),
                                referencePhase.WallPer(count), 2.0);
    corvand::bench::PrintFigure(run + ", CPU time per lookup", enginePhase.CpuPer(count),
                                referencePhase.CpuPer(count), 3.0);
    // A thread that waits makes a switch of its own; the rest are other work on the machine
    // taking the processor away, which grows with its load.
    std::printf(
        "FIGURE %s, context switches per lookup: %.1f, %.1f of them waits (the reference "
        "client: %.1f, %.1f; the engine's fetch alone: %.1f, %.1f)\n",
        run.c_str(), enginePhase.SwitchesPer(count), enginePhase.VoluntarySwitchesPer(count),
        referencePhase.SwitchesPer(count), referencePhase.VoluntarySwitchesPer(count),
        fetchPhase.SwitchesPer(count), fetchPhase.VoluntarySwitchesPer(count));
    corvand::bench::PrintFigure("the engine's fetch alone, sequential, wall time per lookup",
                                fetchPhase.WallPer(count), referencePhase.WallPer(count), 0);
    corvand::bench::PrintFigure("the engine's fetch alone, sequential, CPU time per lookup",
                                fetchPhase.CpuPer(count), referencePhase.CpuPer(count), 0);
  }
  corvand::bench::PrintAbsoluteFigure(
      "peak resident memory of a " + std::to_string(count) + "-domain engine run",
      static_cast<double>(after.peakResidentKb) / 1024.0, 300, "MB");
  // The threads the process had before the run stay; what the run adds is its workers and
  // whatever libcurl or Qt start for them.
  const int added = threads.MostThreads() - before.threads;
  std::printf(
      "FIGURE threads during the run: at most %d worker threads, %d threads beyond "
      "the %d before the run, %d workers at a time (goal at most workers + 2)%s\n",
      threads.MostWorkerThreads(), added, before.threads, workers,
      added <= workers + 2 ? "  [goal met]" : "  [GOAL MISSED]");
  return 0;
}
