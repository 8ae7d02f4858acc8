// The hostile-site soak: a whole run of N domains against a loopback site that answers each
// domain by a fixed, seeded mix of normal pages and misbehaviour. It passes when the run is
// declared finished, exactly the mix's expected result lines appear, no worker thread
// outlives the run, threads stay bounded during it, and memory does not grow with it.
//
//   corvand-soak [--domains N] [--seed S] [--workers W]
#include "hostile_mix.h"
#include "loopback_site.h"
#include "memory_run_view.h"
#include "process_status.h"
#include "run/messages.h"
#include "run/run_controller.h"
#include "run_until_done.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <map>

using namespace Qt::StringLiterals;
using corvand::test::Behaviour;

namespace {

// AddressSanitizer keeps freed memory in quarantine, so resident memory grows with the work
// done, not with what is kept; under it LeakSanitizer checks for leaks instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryGrowthIsMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryGrowthIsMeaningful = false;
#else
constexpr bool kMemoryGrowthIsMeaningful = true;
#endif
#else
constexpr bool kMemoryGrowthIsMeaningful = true;
#endif

int failures = 0;

void Fail(const QString& what) {
  ++failures;
  std::fprintf(stderr, "SOAK FAILURE: %s\n", qPrintable(what));
}

// The lines the run shows against the mix: a missing line, an extra line and a duplicate are
// each named with the behaviour that produced them.
void CompareLines(const std::vector<corvand::test::SoakCase>& mix, const QStringList& shown) {
  QHash<QString, int> want;
  QHash<QString, Behaviour> behaviourOf;
  for (const auto& c : mix) {
    behaviourOf.insert(c.domain, c.behaviour);
    if (c.line) ++want[*c.line];
  }
  QHash<QString, int> got;
  for (const QString& line : shown) ++got[line];
  int reported = 0;
  auto domainOf = [](const QString& line) { return line.section(u' ', 0, 0); };
  for (auto it = want.cbegin(); it != want.cend(); ++it) {
    if (got.value(it.key()) != it.value() && reported++ < 20) {
      Fail(u"expected %1 time(s), shown %2: \"%3\" (%4)"_s.arg(it.value())
               .arg(got.value(it.key()))
               .arg(it.key(),
                    QString::fromLatin1(BehaviourName(behaviourOf.value(domainOf(it.key()))))));
    }
  }
  for (auto it = got.cbegin(); it != got.cend(); ++it) {
    if (!want.contains(it.key()) && reported++ < 40) {
      Fail(u"unexpected line \"%1\" (%2)"_s.arg(
          it.key(), QString::fromLatin1(BehaviourName(behaviourOf.value(domainOf(it.key()))))));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser options;
  options.addHelpOption();
  options.addOptions({
      {u"domains"_s, u"Domains in the run."_s, u"n"_s, u"10000"_s},
      {u"seed"_s, u"Seed of the mix."_s, u"n"_s, u"20140828"_s},
      {u"workers"_s, u"Workers at a time."_s, u"n"_s, u"4"_s},
  });
  options.process(app);
  const int count = options.value(u"domains"_s).toInt();
  const int workers = options.value(u"workers"_s).toInt();
  const auto mix = corvand::test::MakeMix(count, options.value(u"seed"_s).toULongLong());

  std::map<Behaviour, int> tally;
  for (const auto& c : mix) ++tally[c.behaviour];
  std::printf("soak: %d domains, %d workers, seed %s\n ", count, workers,
              qPrintable(options.value(u"seed"_s)));
  for (const auto& [behaviour, n] : tally) std::printf(" %s=%d", BehaviourName(behaviour), n);
  std::printf("\n");

  corvand::test::LoopbackSite site([&mix](const QByteArray& request) {
    const int index = corvand::test::CaseIndexOf(request);
    if (index < 0 || index >= static_cast<int>(mix.size())) {
      return corvand::test::SiteStep::Reply("HTTP/1.1 400 Bad Request\r\n\r\n");
    }
    return corvand::test::ReplyFor(mix[static_cast<size_t>(index)]);
  });

  corvand::test::MemoryRunView view;
  for (const auto& c : mix) view.urlList.lines.append(c.domain);
  view.workerCount = QString::number(workers);

  corvand::LookupSettings settings;
  settings.site.endpoint = *corvand::ParseLookupBaseUrl(site.BaseUrl());
  // Short limits so silence costs little; the fetch checks its idle limit about once a
  // second, so a silent site costs a second or two a lookup. The fetch counts a header line
  // as activity only once the whole line has come, so the limit must leave a trickled
  // header line time to complete even on a busy machine.
  settings.limits.connectTimeout = std::chrono::milliseconds(2000);
  settings.limits.idleTimeout = std::chrono::milliseconds(1000);
  settings.limits.overallDeadline = std::chrono::milliseconds(10000);
  settings.limits.maxBodyBytes = corvand::test::kSoakBodyLimit;
  corvand::RunController controller(view, settings);

  // Memory is compared between a fifth of the way and the end, so start-up costs (libcurl's
  // and ICU's tables, the first pages) are out of the comparison.
  long residentAtFifth = 0;
  const int fifth = std::max(1, count / 5);
  corvand::test::ThreadSampler threads;
  const int threadsBefore = corvand::test::ReadProcessStatus().threads - 1;
  QElapsedTimer clock;
  clock.start();
  const auto limit = std::chrono::milliseconds(60'000 + 2'000LL * count / std::max(1, workers));
  const bool ended = corvand::test::RunUntilDone(controller, limit, [&] {
    if (residentAtFifth == 0 && controller.QuarnIndex() >= fifth) {
      residentAtFifth = corvand::test::ReadProcessStatus().residentKb;
    }
  });
  const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
  const long residentAtEnd = corvand::test::ReadProcessStatus().residentKb;

  if (!ended) Fail(u"the run did not end within %1 s"_s.arg(limit.count() / 1000));
  if (view.status[0] != corvand::kRunFinishedText) {
    Fail(u"panel 0 reads \"%1\", not \"查询完成\""_s.arg(view.status[0]));
  }
  if (controller.QuarnIndex() != count) {
    Fail(u"%1 lines dispatched of %2"_s.arg(controller.QuarnIndex()).arg(count));
  }
  CompareLines(mix, view.log.lines);

  // Worker threads end with their workers; give the last ones a moment to leave the system.
  for (int i = 0; i < 200 && corvand::test::WorkerThreads() > 0; ++i) QThread::msleep(10);
  if (const int left = corvand::test::WorkerThreads(); left > 0) {
    Fail(u"%1 worker threads outlive the run"_s.arg(left));
  }
  // A worker whose end has been handled may still be leaving the system while the one that
  // replaced it runs, and on a busy machine several such stragglers wait for the scheduler at
  // once; a leak grows without bound, and is caught above when threads outlive the run.
  if (threads.MostWorkerThreads() > 2 * workers + 4) {
    Fail(u"%1 worker threads at once with %2 workers"_s.arg(threads.MostWorkerThreads())
             .arg(workers));
  }
  const long growthKb = residentAtEnd - residentAtFifth;
  const long allowedKb = std::max(16L * 1024, 2L * count);
  if (kMemoryGrowthIsMeaningful && growthKb > allowedKb) {
    Fail(u"resident memory grew by %1 KB over the last four fifths (allowed %2 KB)"_s.arg(growthKb)
             .arg(allowedKb));
  }

  std::printf(
      "soak: %.1f s, %lld result lines, %d connections, at most %d worker threads, "
      "%d threads beyond the %d before, resident %ld KB -> %ld KB: %s\n",
      seconds, static_cast<long long>(view.log.lines.size()), site.Connections(),
      threads.MostWorkerThreads(), threads.MostThreads() - threadsBefore, threadsBefore,
      residentAtFifth, residentAtEnd, failures ? "FAILED" : "passed");
  return failures ? 1 : 0;
}
