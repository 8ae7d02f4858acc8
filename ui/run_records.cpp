/*
 * Keeps one compact entry per list line of a run and answers queries about them. Begin copies the
 * list text and notes where each line starts. Record folds each lookup outcome into its line's
 * entry, keeping the failed and unreached counts and the change map in step. GiveUp marks the
 * lines still waiting. At rebuilds a full LineRecord on demand from the entry and the list text.
 */
#include "run_records.h"

#include "run/Unit2.h"
#include "run/run_history.h"

#include <algorithm>

namespace corvand {
namespace {

// Either character ends a line, as Begin's contract says; a lone '\r' does not, so it stays part
// of the line.
bool IsLineBreak(QChar c) {
  return c == u'\n' || c == QChar(u'\u2029');
}

}  // namespace

void RunRecords::Begin(int lineCount, const QString& listText) {
  Reset();
  hasRun_ = true;
  listText_ = listText;
  const int count = std::max(lineCount, 0);
  entries_.resize(static_cast<std::size_t>(count));
  lineStarts_.reserve(static_cast<std::size_t>(count));
  qsizetype start = 0;
  for (int line = 0; line < count && start <= listText_.size(); ++line) {
    lineStarts_.push_back(start);
    qsizetype end = start;
    while (end < listText_.size() && !IsLineBreak(listText_.at(end))) ++end;
    start = end + 1;
  }
}

void RunRecords::Reset() {
  hasRun_ = false;
  listText_.clear();
  lineStarts_ = {};
  entries_ = {};
  failedCount_ = 0;
  unreachedCount_ = 0;
  reasons_.clear();
  siteNames_.clear();
  changes_.clear();
}

QString RunRecords::StartLine(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= lineStarts_.size()) return {};
  const qsizetype start = lineStarts_[static_cast<std::size_t>(index)];
  qsizetype end = start;
  while (end < listText_.size() && !IsLineBreak(listText_.at(end))) ++end;
  return listText_.mid(start, end - start);
}

// Returns the stored copy, so equal reasons in many entries share one QString's data rather than
// one buffer each.
QString RunRecords::Interned(const QString& reason) {
  const auto found = reasons_.constFind(reason);
  if (found != reasons_.cend()) return found.value();
  reasons_.insert(reason, reason);
  return reason;
}

void RunRecords::Record(qint32 lineIndex, const LookupOutcome& outcome) {
  if (!hasRun_ || lineIndex < 0) return;
  const auto index = static_cast<std::size_t>(lineIndex);
  // An index past the lines at Begin (an appended line) grows the entries; the new ones stand as
  // not looked up.
  if (index >= entries_.size()) entries_.resize(index + 1);
  Entry& entry = entries_[index];
  if (outcome.status == LookupOutcome::Status::Skipped && entry.lookedUp) return;
  // The old state's counts come off before the entry is rewritten, since IsFailed reads it: a line
  // that failed and is now filed ends with failedCount_ one lower, and one that fails again ends
  // where it was.
  if (IsFailed(lineIndex)) --failedCount_;
  if (entry.unreached) --unreachedCount_;
  entry.unreached = false;

  const LineRecord record = RecordFromOutcome(lineIndex, outcome.domain, outcome);
  entry.status = outcome.status;
  entry.kind = outcome.status == LookupOutcome::Status::Failed ? outcome.failureKind
                                                               : FetchFailureKind::None;
  entry.lookedUp = outcome.status != LookupOutcome::Status::Skipped;
  switch (record.status) {
    case LookupOutcome::Status::Failed:
      entry.detail = Interned(record.reason);
      break;
    case LookupOutcome::Status::Skipped:
      // The usual reason, a stop, is the one a line never reached gets anyway.
      entry.detail = outcome.failureReason.isEmpty() ? QString() : Interned(record.reason);
      break;
    default:
      entry.detail = record.number;
      break;
  }
  entry.domain.clear();
  entry.site = 0;
  if (namesSites_ && !outcome.site.isEmpty()) {
    qsizetype known = siteNames_.indexOf(outcome.site);
    // At most 0xFFFF names, so that index plus one fits the quint16 field; a site past that gets
    // no name (site 0).
    if (known < 0 && siteNames_.size() < 0xFFFF) {
      known = siteNames_.size();
      siteNames_.append(outcome.site);
    }
    if (known >= 0) entry.site = static_cast<quint16>(known + 1);
  }
  if (entry.lookedUp) {
    // The worker reads at most a bounded stretch of its line; the record keeps the whole line
    // when that stretch is all the worker saw of it.
    const QString startLine = StartLine(lineIndex);
    // Appended lines have no start, so their domain is always stored.
    const bool sameAsStart = index < lineStarts_.size() &&
                             outcome.domain == QStringView(startLine).left(T1::kMaxLineLength);
    if (!sameAsStart) entry.domain = outcome.domain;
  }
  if (entry.status == LookupOutcome::Status::Failed) ++failedCount_;
  // The latest word on the line decides, as for its status: a line looked up again that
  // answers as the history last had it has no change any more.
  // A change has an answer on both sides; a failure never is one.
  const std::optional<Answer> now = AnswerOf(outcome);
  if (outcome.change == ChangeKind::None || !outcome.previous || !now) {
    changes_.remove(lineIndex);
  } else {
    changes_.insert(lineIndex, {outcome.change, *outcome.previous, *now});
  }
}

// Passes over looked-up lines and those already unreached, so a second call counts no line twice;
// the status stays Skipped, and At reports the kept reason.
void RunRecords::GiveUp(const QString& reason) {
  const QString kept = Interned(reason);
  for (Entry& entry : entries_) {
    if (entry.lookedUp || entry.unreached) continue;
    entry.unreached = true;
    entry.detail = kept;
    ++unreachedCount_;
    ++failedCount_;
  }
}

// Out-of-range indices give an empty record. A line not looked up comes from SkippedRecord, with
// the stored detail as its reason when there is one; lineNumber counts from 1.
LineRecord RunRecords::At(int index) const {
  if (index < 0 || index >= LineCount()) return {};
  const Entry& entry = entries_[static_cast<std::size_t>(index)];
  const QString domain =
      entry.lookedUp && !entry.domain.isEmpty() ? entry.domain : StartLine(index);
  if (!entry.lookedUp) {
    LineRecord skipped = SkippedRecord(index, domain);
    if (!entry.detail.isEmpty()) skipped.reason = entry.detail;
    return skipped;
  }
  LineRecord record;
  record.lineNumber = index + 1;
  record.domain = domain;
  record.status = entry.status;
  if (entry.status == LookupOutcome::Status::Filed) record.number = entry.detail;
  if (entry.status == LookupOutcome::Status::Failed) record.reason = entry.detail;
  if (entry.site > 0) record.site = siteNames_.value(entry.site - 1);
  return record;
}

bool RunRecords::IsFailed(int index) const {
  if (index < 0 || index >= LineCount()) return false;
  const Entry& entry = entries_[static_cast<std::size_t>(index)];
  return entry.status == LookupOutcome::Status::Failed || entry.unreached;
}

bool RunRecords::IsNoDetails(int index) const {
  return index >= 0 && index < LineCount() &&
         entries_[static_cast<std::size_t>(index)].status == LookupOutcome::Status::NoDetails;
}

QList<int> RunRecords::FailedLines() const {
  QList<int> lines;
  // failedCount_ includes unreached lines, as IsFailed does, so this is the list's final size.
  lines.reserve(failedCount_);
  for (int i = 0; i < LineCount(); ++i) {
    if (IsFailed(i)) lines.append(i);
  }
  return lines;
}

QStringList RunRecords::FailedDomains() const {
  QStringList domains;
  domains.reserve(failedCount_);
  for (int i = 0; i < LineCount(); ++i) {
    if (IsFailed(i)) domains.append(At(i).domain);
  }
  return domains;
}

FetchFailureKind RunRecords::FailureKindAt(int index) const {
  return IsFailed(index) ? entries_[static_cast<std::size_t>(index)].kind : FetchFailureKind::None;
}

std::optional<RunRecords::LineChange> RunRecords::ChangeAt(int index) const {
  const auto found = changes_.constFind(index);
  if (found == changes_.cend()) return std::nullopt;
  return *found;
}

QList<int> RunRecords::ChangedLines() const {
  // QHash keys come in no set order.
  QList<int> lines = changes_.keys();
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Unreached lines keep status Skipped and are not counted here. Only a strictly larger count takes
// over: for reasons A, B, B, A, B leads at 2, and A's later count of 2 does not replace it.
RunRecords::CommonFailure RunRecords::MostCommonFailure() const {
  QHash<QString, int> counts;
  CommonFailure best;
  for (const Entry& entry : entries_) {
    if (entry.status != LookupOutcome::Status::Failed) continue;
    const int count = ++counts[entry.detail];
    if (count > best.sharedBy) best = {entry.detail, entry.kind, count};
  }
  return best;
}

}  // namespace corvand
