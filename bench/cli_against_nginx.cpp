// The command line as a user runs it: `corvand-cli --workers 1` over N domains, against a bare
// sequential client (socket, connect, GET, read to close; in this program, no threads), both
// against the same static nginx serving one realistic lookup page for every domain. The
// engine's own fetch, sequential in this program, is timed too: the floor under the command
// line. nginx is
// started here, on a free loopback port, with a configuration of its own in a temporary
// directory, and unprivileged. The command line's time is the whole process's, start-up
// included, as a user waits for it.
//
//   corvand-bench-cli [--domains N] [--page-bytes B] [--rounds R] [--cli PATH] [--nginx PATH]
//                     [--domain-list FILE]
#include "support/end_to_end.h"
#include "support/figures.h"
#include "support/nginx_process.h"
#include "support/reference_client.h"
#include "support/sample_pages.h"
#include "wire/page_fetch.h"
#include "wire/request.h"

#include <sys/resource.h>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// What the processes this one has waited for have cost so far.
corvand::bench::ThreadCost ChildrenCost() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return {static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
          usage.ru_nvcsw + usage.ru_nivcsw, usage.ru_nvcsw};
}

struct CliTotals {
  double wallSeconds = 0;
  corvand::bench::ThreadCost cost;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser options;
  options.addHelpOption();
  options.addOptions({
      {u"domains"_s, u"Domains in each run."_s, u"n"_s, u"2000"_s},
      {u"page-bytes"_s, u"Size of the page nginx serves, in characters."_s, u"n"_s, u"20480"_s},
      {u"rounds"_s, u"Runs of each side, taking turns."_s, u"n"_s, u"3"_s},
      {u"cli"_s, u"The corvand-cli program."_s, u"path"_s, QStringLiteral(CORVAND_CLI_PROGRAM)},
      {u"nginx"_s, u"The nginx program (default: the system's)."_s, u"path"_s},
      {u"domain-list"_s, u"Domains to cycle through, one a line."_s, u"file"_s,
       QStringLiteral(CORVAND_STANDIN_SAMPLES)},
  });
  options.process(app);
  const int count = std::max(1, options.value(u"domains"_s).toInt());
  const int rounds = std::max(1, options.value(u"rounds"_s).toInt());

  const QByteArray page =
      corvand::bench::RealisticPage(options.value(u"page-bytes"_s).toInt()).toUtf8();
  std::optional<corvand::bench::NginxProcess> site;
  try {
    site.emplace(page, options.value(u"nginx"_s));
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
  }
  const auto endpoint = corvand::ParseLookupBaseUrl(site->BaseUrl());
  if (!endpoint) return 2;

  const QStringList domains = corvand::bench::Domains(options.value(u"domain-list"_s), count);
  QTemporaryDir work;
  const QString listPath = work.filePath(u"domains.txt"_s);
  const QString outputPath = work.filePath(u"lines.txt"_s);
  {
    QFile list(listPath);
    if (!list.open(QIODevice::WriteOnly) || list.write(domains.join(u'\n').toUtf8() + '\n') < 0) {
      std::fprintf(stderr, "cannot write the domain list\n");
      return 2;
    }
  }
  QList<QByteArray> requests;
  for (const QString& domain : domains) {
    requests.append(corvand::bench::ReferenceRequest(*endpoint, domain));
  }
  const corvand::bench::ReferenceClient client("127.0.0.1", site->Port());

  corvand::bench::Phase bare;
  corvand::bench::Phase fetch;
  CliTotals cli;
  for (int round = 0; round < rounds; ++round) {
    const std::optional<int> lines = corvand::bench::RunReference(client, requests, 0, count, bare);
    if (!lines || *lines != count) {
      std::fprintf(stderr, "the bare client did not get a filed page for every domain\n");
      return 1;
    }

    // The engine's fetch alone, one after another on this thread: what the command line
    // cannot do without, the lookup's HTTP exchange as libcurl makes it.
    fetch.Begin();
    for (const QString& domain : domains) {
      if (!corvand::FetchPage(corvand::BuildLookupRequest(*endpoint, domain), {}).ok) {
        fetch.End();
        std::fprintf(stderr, "the engine's fetch of %s failed\n", qPrintable(domain));
        return 1;
      }
    }
    fetch.End();

    QProcess process;
    // The history the run keeps (the default) is the benchmark's own, never the user's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_DATA_HOME"_s, work.path() + u"/data"_s);
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(outputPath);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const corvand::bench::ThreadCost before = ChildrenCost();
    QElapsedTimer clock;
    clock.start();
    process.start(options.value(u"cli"_s), {u"--workers"_s, u"1"_s, u"--quiet"_s, u"--base-url"_s,
                                            site->BaseUrl(), listPath});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
      std::fprintf(stderr, "corvand-cli failed: %s (exit %d)\n", qPrintable(process.errorString()),
                   process.exitCode());
      return 1;
    }
    cli.wallSeconds += static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const corvand::bench::ThreadCost after = ChildrenCost();
    cli.cost.cpuSeconds += after.cpuSeconds - before.cpuSeconds;
    cli.cost.switches += after.switches - before.switches;
    cli.cost.voluntarySwitches += after.voluntarySwitches - before.voluntarySwitches;

    QFile output(outputPath);
    const qsizetype written =
        output.open(QIODevice::ReadOnly) ? output.readAll().count('\n') : qsizetype{-1};
    if (written != count) {
      std::fprintf(stderr, "corvand-cli wrote %lld result lines for %d domains\n",
                   static_cast<long long>(written), count);
      return 1;
    }
  }

  const int lookups = count * rounds;
  std::printf(
      "corvand-cli --workers 1 against a bare sequential client: %d domains, %d rounds, "
      "%lld-byte page from nginx\n",
      count, rounds, static_cast<long long>(page.size()));
  const std::string title =
      "corvand-cli --workers 1, " + std::to_string(count) + " domains against a static nginx";
  corvand::bench::PrintFigure(title + ", wall time per lookup, against a bare sequential client",
                              cli.wallSeconds / lookups, bare.WallPer(lookups), 2.0);
  corvand::bench::PrintFigure(title + ", CPU time per lookup, against a bare sequential client",
                              cli.cost.cpuSeconds / lookups, bare.CpuPer(lookups), 0);
  std::printf(
      "FIGURE %s, context switches per lookup: %.1f, %.1f of them waits (the bare client: %.1f, "
      "%.1f)\n",
      title.c_str(), static_cast<double>(cli.cost.switches) / lookups,
      static_cast<double>(cli.cost.voluntarySwitches) / lookups, bare.SwitchesPer(lookups),
      bare.VoluntarySwitchesPer(lookups));
  corvand::bench::PrintFigure(
      "the engine's fetch alone against the same nginx, sequential, wall time per lookup",
      fetch.WallPer(lookups), bare.WallPer(lookups), 0);
  corvand::bench::PrintFigure(
      "the engine's fetch alone against the same nginx, sequential, CPU time per lookup",
      fetch.CpuPer(lookups), bare.CpuPer(lookups), 0);
  return 0;
}
