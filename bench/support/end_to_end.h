// What the end-to-end benchmarks share: the domains, the reference side, and time keeping.
#pragma once

#include "support/reference_client.h"
#include "wire/request.h"

#include <QElapsedTimer>
#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

namespace corvand::bench {

// `count` domains from a list (one a line) taken over and over.
QStringList Domains(const QString& listFile, int count);

// The engine's own request bytes, asking the site to close: the reference reads to the close,
// so a site that keeps connections open cannot stall it.
QByteArray ReferenceRequest(const LookupEndpoint& endpoint, const QString& domain);

// Whether the engine would write a line for this raw reply; both sides of a comparison must
// have done the same work.
bool GivesLine(const QByteArray& reply);

// Wall and CPU time (every thread of this process, and the thread that times it) spent in
// one kind of work.
// What one thread has cost so far.
struct ThreadCost {
  double cpuSeconds = 0;
  long switches = 0;
  long voluntarySwitches = 0;
};

class Phase {
 public:
  // A thread that only watches (a probe) is no part of the work: its processor time and
  // context switches are left out.
  void LeaveOut(std::function<ThreadCost()> probe) { leftOut_ = std::move(probe); }
  void Begin();
  void End();
  double WallPer(int n) const { return static_cast<double>(wallNs_) / 1e9 / n; }
  double CpuPer(int n) const { return cpu_ / n; }
  // The thread that called Begin and End: in a run, the user-interface thread.
  double ThreadCpuPer(int n) const { return threadCpu_ / n; }
  // Context switches of every thread of this process, voluntary or not: a hand-over that
  // waits for its answer costs two.
  double SwitchesPer(int n) const { return static_cast<double>(switches_) / n; }
  // Of those, the ones a thread made by waiting; the rest are the machine's other work taking
  // the processor away.
  double VoluntarySwitchesPer(int n) const { return static_cast<double>(voluntary_) / n; }

 private:
  QElapsedTimer clock_;
  qint64 wallNs_ = 0;
  double cpuAtBegin_ = 0;
  double cpu_ = 0;
  double threadCpuAtBegin_ = 0;
  double threadCpu_ = 0;
  long switchesAtBegin_ = 0;
  long switches_ = 0;
  long voluntaryAtBegin_ = 0;
  long voluntary_ = 0;
  std::function<ThreadCost()> leftOut_;
};

// The reference client over requests [first, last), each exchange timed into `phase`. The
// number of replies that give a line, or nullopt when an exchange failed.
std::optional<int> RunReference(const ReferenceClient& client, const QList<QByteArray>& requests,
                                int first, int last, Phase& phase);

// Wall seconds of one curl process fetching every URL, each on a connection of its own, bodies
// dropped; nullopt without curl.
std::optional<double> CurlProcessSeconds(const QStringList& urls);

}  // namespace corvand::bench
