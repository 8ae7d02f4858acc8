// The command line against a site that limits its rate, as nginx's limit_req does it: N
// lookups at `--rate` requests a second, every request above it refused with 429 and
// Retry-After. The run, with default settings (no delay of its own), has to find the site's
// pace from the refusals alone; the reference is the time the site's rate allows for N
// requests, N / rate. Requests sent and refused are counted from nginx's access log, so they
// are what the site saw, retries and all. nginx is started here, on a free loopback port,
// with a configuration of its own, unprivileged. The command line's time is the whole
// process's, start-up included, as a user waits for it.
//
//   corvand-bench-rate-limit [--domains N] [--workers 1,8] [--rate R] [--retry-after S]
//                            [--page-bytes B] [--cli PATH] [--nginx PATH] [--domain-list FILE]
//                            [--keep-log FILE]
#include "support/end_to_end.h"
#include "support/figures.h"
#include "support/nginx_process.h"
#include "support/reference_client.h"
#include "support/sample_pages.h"
#include "wire/request.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Goals: the run within this much of the time the rate allows, and under this share of its
// requests refused.
constexpr double kTimeGoal = 1.3;
constexpr double kRefusedGoalPercent = 5.0;

// What nginx's access log holds from `offset` on: a line a request, its status last.
struct Requests {
  int sent = 0;
  int refused = 0;
};

Requests CountRequests(const QString& logPath, qint64 offset) {
  Requests requests;
  QFile log(logPath);
  if (!log.open(QIODevice::ReadOnly) || !log.seek(offset)) return requests;
  for (const QByteArray& line : log.readAll().split('\n')) {
    if (line.isEmpty()) continue;
    ++requests.sent;
    if (line.trimmed().endsWith(" 429")) ++requests.refused;
  }
  return requests;
}

qint64 LogSize(const QString& logPath) {
  return QFile(logPath).size();
}

// The records of a tsv output by status (line, domain, status, number, reason), and the first
// failure's reason.
struct Records {
  int lines = 0;
  int filed = 0;
  int failed = 0;
  QByteArray firstFailure;
};

Records ReadRecords(const QString& path) {
  Records records;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return records;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.isEmpty()) continue;
    ++records.lines;
    const QList<QByteArray> fields = line.split('\t');
    const QByteArray status = fields.size() > 2 ? fields[2] : QByteArray();
    if (status == "filed") {
      ++records.filed;
    } else if (status == "failed" || status == "skipped") {
      ++records.failed;
      if (records.firstFailure.isEmpty()) records.firstFailure = fields.value(4);
    }
  }
  return records;
}

// Whether the site refuses as it was set up to: requests sent one after another at once, the
// first answered and a later one refused with the Retry-After asked for.
bool RefusesAsAsked(const corvand::bench::ReferenceClient& client, const QByteArray& request,
                    int retryAfter) {
  const QByteArray header = "\r\nRetry-After: " + QByteArray::number(retryAfter) + "\r\n";
  for (int i = 0; i < 5; ++i) {
    QByteArray reply;
    if (client.Fetch(request, &reply) < 0) return false;
    if (reply.startsWith("HTTP/1.1 429")) {
      return reply.left(reply.indexOf("\r\n\r\n") + 2).contains(header);
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser options;
  options.addHelpOption();
  options.addOptions({
      {u"domains"_s, u"Domains in each run."_s, u"n"_s, u"300"_s},
      {u"workers"_s, u"Worker counts, one run each, separated by commas."_s, u"list"_s, u"1,8"_s},
      {u"rate"_s, u"Requests a second the site allows."_s, u"n"_s, u"10"_s},
      {u"retry-after"_s, u"Seconds the site's 429 asks the client to wait."_s, u"n"_s, u"2"_s},
      {u"page-bytes"_s, u"Size of the page nginx serves, in characters."_s, u"n"_s, u"20480"_s},
      {u"cli"_s, u"The corvand-cli program."_s, u"path"_s, QStringLiteral(CORVAND_CLI_PROGRAM)},
      {u"nginx"_s, u"The nginx program (default: the system's)."_s, u"path"_s},
      {u"domain-list"_s, u"Domains to cycle through, one a line."_s, u"file"_s,
       QStringLiteral(CORVAND_STANDIN_SAMPLES)},
      {u"keep-log"_s,
       u"Copy nginx's access log here at the end: when it took up each request, and the "
       u"status."_s,
       u"file"_s},
  });
  options.process(app);
  const int count = std::max(1, options.value(u"domains"_s).toInt());
  const int rate = std::max(1, options.value(u"rate"_s).toInt());
  const int retryAfter = std::max(1, options.value(u"retry-after"_s).toInt());
  QList<int> workerCounts;
  for (const QString& part : options.value(u"workers"_s).split(u',', Qt::SkipEmptyParts)) {
    const int workers = part.trimmed().toInt();
    if (workers < 1) {
      std::fprintf(stderr, "bad worker count: %s\n", qPrintable(part));
      return 2;
    }
    workerCounts.append(workers);
  }
  if (workerCounts.isEmpty()) return 2;

  // No burst: a request less than 1/rate after the last one let through is refused. The
  // header goes on every reply ("always" is what puts it on the 429 at all); on the others
  // the client has no business reading it.
  corvand::bench::NginxSettings limited;
  limited.accessLog = true;
  limited.http =
      "  limit_req_zone $binary_remote_addr zone=lookups:1m rate=" + QByteArray::number(rate) +
      "r/s;\n"
      "  limit_req_status 429;\n";
  limited.location =
      "      limit_req zone=lookups;\n"
      "      add_header Retry-After " +
      QByteArray::number(retryAfter) + " always;\n";
  const QByteArray page =
      corvand::bench::RealisticPage(options.value(u"page-bytes"_s).toInt()).toUtf8();
  std::optional<corvand::bench::NginxProcess> site;
  try {
    site.emplace(page, options.value(u"nginx"_s), limited);
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
  }
  const auto endpoint = corvand::ParseLookupBaseUrl(site->BaseUrl());
  if (!endpoint) return 2;
  const corvand::bench::ReferenceClient client("127.0.0.1", site->Port());
  if (!RefusesAsAsked(client, corvand::bench::ReferenceRequest(*endpoint, u"check.example"_s),
                      retryAfter)) {
    std::fprintf(stderr, "nginx does not refuse with 429 and Retry-After: %d\n", retryAfter);
    return 2;
  }

  const QStringList domains = corvand::bench::Domains(options.value(u"domain-list"_s), count);
  QTemporaryDir work;
  const QString listPath = work.filePath(u"domains.txt"_s);
  const QString outputPath = work.filePath(u"records.tsv"_s);
  {
    QFile list(listPath);
    if (!list.open(QIODevice::WriteOnly) || list.write(domains.join(u'\n').toUtf8() + '\n') < 0) {
      std::fprintf(stderr, "cannot write the domain list\n");
      return 2;
    }
  }

  const double ideal = static_cast<double>(count) / rate;
  std::printf(
      "corvand-cli with default settings against nginx's limit_req at %d requests a second "
      "(429 with Retry-After: %d, no burst): %d domains, %lld-byte page\n",
      rate, retryAfter, count, static_cast<long long>(page.size()));
  for (const int workers : workerCounts) {
    // Whatever came before (the check, the last run) is forgotten by the site's limit once a
    // request's share of a second has gone by: twice that, to be sure.
    QThread::msleep(static_cast<unsigned long>(std::max(100, 2000 / rate)));
    const qint64 logAt = LogSize(site->AccessLogPath());
    QProcess process;
    process.setStandardOutputFile(outputPath);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(options.value(u"cli"_s),
                  {u"--workers"_s, QString::number(workers), u"--quiet"_s, u"--no-history"_s,
                   u"--format"_s, u"tsv"_s, u"--base-url"_s, site->BaseUrl(), listPath});
    // Exit status 1 is a failed lookup, which the figures report; anything else is no run.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() > 1) {
      std::fprintf(stderr, "corvand-cli failed: %s (exit %d)\n", qPrintable(process.errorString()),
                   process.exitCode());
      return 1;
    }
    const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const Records records = ReadRecords(outputPath);
    if (records.lines != count) {
      std::fprintf(stderr, "corvand-cli wrote %d records for %d domains\n", records.lines, count);
      return 1;
    }
    const Requests requests = CountRequests(site->AccessLogPath(), logAt);
    const double refusedPercent =
        requests.sent > 0 ? 100.0 * requests.refused / requests.sent : 0.0;

    const std::string title = "corvand-cli --workers " + std::to_string(workers) + ", " +
                              std::to_string(count) + " domains against limit_req at " +
                              std::to_string(rate) + " r/s";
    std::printf(
        "%s: %.2f s against the %.1f s the rate allows; %d requests sent, %d refused "
        "(%.1f%%); %d filed, %d failed%s%s\n",
        title.c_str(), wall, ideal, requests.sent, requests.refused, refusedPercent, records.filed,
        records.failed, records.failed > 0 ? ", the first: " : "",
        records.firstFailure.constData());
    corvand::bench::PrintFigure(title + ", run time against N / rate", wall, ideal, kTimeGoal);
    corvand::bench::PrintAbsoluteFigure(title + ", requests refused", refusedPercent,
                                        kRefusedGoalPercent, "%");
    if (records.failed > 0) {
      std::printf("FIGURE %s, lookups failed: %d of %d (goal: none)  [GOAL MISSED]\n",
                  title.c_str(), records.failed, count);
    }
  }
  if (const QString keep = options.value(u"keep-log"_s); !keep.isEmpty()) {
    QFile::remove(keep);
    if (!QFile::copy(site->AccessLogPath(), keep)) {
      std::fprintf(stderr, "cannot copy nginx's access log to %s\n", qPrintable(keep));
      return 2;
    }
  }
  return 0;
}
