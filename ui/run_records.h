// The records of the window's last run: one per list line the run covered, kept in memory for
// the failure marks, the end text and the export. Needs no widgets.
#pragma once

#include "records/records.h"
#include "run/lookup_outcome.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace corvand {

class RunRecords {
 public:
  // `namesSites`: the sites were described, so each record keeps the name of the site asked.
  explicit RunRecords(bool namesSites = false) : namesSites_(namesSites) {}
  bool NamesSites() const { return namesSites_; }
  // For the records that the next Begin starts: the sites in force were changed between runs.
  void SetNamesSites(bool namesSites) { namesSites_ = namesSites; }

  // A new run over the `lineCount` lines of `listText` (the list as Start found it, lines
  // separated by '\n' or U+2029). Every line stands as not looked up until its outcome comes.
  void Begin(int lineCount, const QString& listText);
  // Forgets the run, as if none had been made.
  void Reset();
  // One lookup's outcome. A line appended to the list during the run and handed out too gets
  // a record of its own; an index below 0 is dropped. A later outcome of the same line (a
  // re-query's) replaces the earlier one, but a skipped outcome never replaces an
  // answer or a failure the line already has: a run that looks up failed lines again and is
  // stopped keeps what the earlier run found.
  void Record(qint32 lineIndex, const LookupOutcome& outcome);
  // The run gave the site up: every line without an answer keeps `reason` and counts with the
  // failures, so that the failed lines' marks and actions take it in, while its record stays a
  // skipped one.
  void GiveUp(const QString& reason);

  bool HasRun() const { return hasRun_; }
  // The lines covered: the list's line count at Start, or more when appended lines were handed
  // out. Never more than the list held.
  int LineCount() const { return static_cast<int>(entries_.size()); }
  // The record of line `index` (from 0); a line never looked up is a skipped one.
  LineRecord At(int index) const;
  // A failed line, or one the run gave up before it was looked up.
  bool IsFailed(int index) const;
  int FailedCount() const { return failedCount_; }
  // Of FailedCount, the lines the run gave up before they were looked up.
  int UnreachedCount() const { return unreachedCount_; }
  // The page came, without a details section: an answer, but maybe not a true one.
  bool IsNoDetails(int index) const;
  // The failed lines, ascending.
  QList<int> FailedLines() const;
  // The failed lines' domains, in list order.
  QStringList FailedDomains() const;
  // What a failed line's fetch came to; None for a line that did not fail.
  FetchFailureKind FailureKindAt(int index) const;

  // What changed on a line against the history's previous answer at the same site, in a run
  // that judges changes: the kind, the previous answer and the new one.
  struct LineChange {
    ChangeKind kind = ChangeKind::None;
    Answer before;
    Answer now;
  };
  std::optional<LineChange> ChangeAt(int index) const;
  bool IsChanged(int index) const { return changes_.contains(index); }
  int ChangedCount() const { return static_cast<int>(changes_.size()); }
  // The changed lines, ascending.
  QList<int> ChangedLines() const;

  struct CommonFailure {
    QString reason;  // empty with no failure
    FetchFailureKind kind = FetchFailureKind::None;
    int sharedBy = 0;
  };
  // The reason most failed lookups share, and how many share it. Of reasons shared equally, the
  // one that got there first.
  CommonFailure MostCommonFailure() const;

 private:
  struct Entry {
    LookupOutcome::Status status = LookupOutcome::Status::Skipped;
    FetchFailureKind kind = FetchFailureKind::None;
    bool lookedUp = false;
    // Empty when the domain looked up is the line as Start found it (the common case), so
    // most records hold no text of their own.
    QString domain;
    QString detail;          // the filing number, or the reason of a failure or a skip
    bool unreached = false;  // not looked up because the run gave up
    quint16 site = 0;        // 1 + the index of the site's name in siteNames_; 0: none
  };

  QString StartLine(int index) const;
  QString Interned(const QString& reason);

  bool namesSites_;
  bool hasRun_ = false;
  QString listText_;
  std::vector<qsizetype> lineStarts_;  // into listText_
  std::vector<Entry> entries_;
  int failedCount_ = 0;
  int unreachedCount_ = 0;
  // Reasons repeat (a site that is down refuses every line); one copy of each is kept.
  QHash<QString, QString> reasons_;
  QStringList siteNames_;  // the few sites of the run, each once
  // Changes are few against the lines of a run: only the changed lines are kept, by index.
  QHash<int, LineChange> changes_;
};

}  // namespace corvand
