/*
 * Helpers the end-to-end benchmarks share: a domain list cycled to a set count, the raw request
 * the reference client sends, and a check of whether a reply yields a filing number. They also
 * cover time keeping by phase and two yardsticks: the reference client over a slice of requests,
 * and one curl process. Phase measures by difference. Begin records the wall clock, process CPU,
 * this thread's CPU and context switches, and End adds what has grown since, so calls must
 * alternate Begin, End, and one Phase can sum many intervals.
 */
#include "support/end_to_end.h"

#include "text/extraction.h"
#include "text/page_text.h"

#include <sys/resource.h>
#include <time.h>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

using namespace Qt::StringLiterals;

namespace corvand::bench {
namespace {

// User plus system time of every thread of the process so far; the microsecond parts are summed
// first and may pass one million, which the division still turns into the right seconds.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Switches {
  long voluntary = 0;
  long all = 0;
};

// Voluntary switches alone, and voluntary plus involuntary as the total, both for the whole
// process.
Switches ContextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return {usage.ru_nvcsw, usage.ru_nvcsw + usage.ru_nivcsw};
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

// An unreadable or blank file falls back to one name so the count is still met; with samples a and
// b and count 5 the result is a, b, a, b, a.
QStringList Domains(const QString& listFile, int count) {
  QFile file(listFile);
  QStringList samples;
  if (file.open(QIODevice::ReadOnly)) {
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
      if (!line.trimmed().isEmpty()) samples.append(line.trimmed());
    }
  }
  if (samples.isEmpty()) samples.append(u"unknown.example"_s);
  QStringList domains;
  domains.reserve(count);
  for (int i = 0; i < count; ++i) domains.append(samples[i % samples.size()]);
  return domains;
}

QByteArray ReferenceRequest(const LookupEndpoint& endpoint, const QString& domain) {
  QByteArray bytes = RequestBytes(BuildLookupRequest(endpoint, domain));
  // The request ends with the blank line that closes its head, so inserting two bytes before its
  // end puts the header ahead of that last CRLF.
  bytes.insert(bytes.size() - 2, "Connection: close\r\n");
  return bytes;
}

bool GivesLine(const QByteArray& reply) {
  const qsizetype headEnd = reply.indexOf("\r\n\r\n");
  // Only a 2xx status after a complete head counts.
  if (headEnd < 0 || !reply.startsWith("HTTP/1.1 2")) return false;
  QByteArray contentType;
  for (const QByteArray& line : reply.first(headEnd).split('\n')) {
    // 13 is the length of "content-type:", and trimming drops the \r left by splitting on \n.
    if (line.toLower().startsWith("content-type:")) contentType = line.mid(13).trimmed();
  }
  return ExtractFilingNumber(PageText(reply.sliced(headEnd + 4), contentType)).has_value();
}

void Phase::Begin() {
  clock_.start();
  // The probe's cost so far is taken off here and again in End, so only what the probe spent
  // between the two calls is left out of the phase.
  const ThreadCost probe = leftOut_ ? leftOut_() : ThreadCost{};
  cpuAtBegin_ = CpuSeconds() - probe.cpuSeconds;
  threadCpuAtBegin_ = ThreadCpuSeconds();
  const Switches switches = ContextSwitches();
  switchesAtBegin_ = switches.all - probe.switches;
  voluntaryAtBegin_ = switches.voluntary - probe.voluntarySwitches;
}

void Phase::End() {
  wallNs_ += clock_.nsecsElapsed();
  const ThreadCost probe = leftOut_ ? leftOut_() : ThreadCost{};
  cpu_ += CpuSeconds() - probe.cpuSeconds - cpuAtBegin_;
  threadCpu_ += ThreadCpuSeconds() - threadCpuAtBegin_;
  const Switches switches = ContextSwitches();
  switches_ += switches.all - probe.switches - switchesAtBegin_;
  voluntary_ += switches.voluntary - probe.voluntarySwitches - voluntaryAtBegin_;
}

std::optional<int> RunReference(const ReferenceClient& client, const QList<QByteArray>& requests,
                                int first, int last, Phase& phase) {
  int lines = 0;
  for (int i = first; i < last; ++i) {
    QByteArray reply;
    phase.Begin();
    const qint64 received = client.Fetch(requests[i], &reply);
    phase.End();
    // A failed exchange ends the slice at once, its time already added to the phase.
    if (received < 0) return std::nullopt;
    // Judging the reply is the engine's business, not the reference's, so it is not timed.
    lines += GivesLine(reply) ? 1 : 0;
  }
  return lines;
}

std::optional<double> CurlProcessSeconds(const QStringList& urls) {
  const QString curl = QStandardPaths::findExecutable(u"curl"_s);
  if (curl.isEmpty()) return std::nullopt;
  QTemporaryFile config;
  if (!config.open()) return std::nullopt;
  for (const QString& url : urls) {
    config.write("url = \"" + url.toUtf8() + "\"\noutput = \"/dev/null\"\n");
  }
  config.flush();
  QProcess process;
  QElapsedTimer clock;
  clock.start();
  // A fresh connection for every URL, as the engine makes one for every lookup.
  process.start(curl, {u"--silent"_s, u"--noproxy"_s, u"*"_s, u"--header"_s, u"Connection: close"_s,
                       u"--config"_s, config.fileName()});
  if (!process.waitForFinished(-1) || process.exitCode() != 0) return std::nullopt;
  return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

}  // namespace corvand::bench
