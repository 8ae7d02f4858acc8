// The history of answers as one run uses it: each lookup goes through it once, so an answer
// young enough comes from the store with no request, every answer is kept, and, when the run
// reports changes, each word is judged against the previous answer at the same site.
// Callable from any worker thread.
#pragma once

#include "history/answer.h"
#include "notify/notice_sinks.h"
#include "run/lookup_outcome.h"
#include "sites/lookup_site.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvand {

class HistoryStore;

// How a run uses the history. No path: the run keeps and finds nothing.
struct HistorySettings {
  QString path;
  // Answers last given less than this long ago are taken from the store; none: every domain
  // is looked up.
  std::optional<std::chrono::seconds> maxAge;
  bool refresh = false;        // every domain is looked up, whatever the age of its answer
  bool reportChanges = false;  // judge each word against the previous answer (and confirm)
  // The notice sinks ([notify.NAME]) each change is queued for; any makes the run judge
  // changes, as reportChanges does.
  QStringList noticeSinks;
  // Their descriptions, for a front end that sends after the run (the window).
  QList<NoticeSink> notices;
  // Only the domains whose answer is maxAge old or older, or that have none, are looked up,
  // at most `budget` of them (oldest first, DuePlan); the others are taken from the history
  // whatever their age, and one with no answer is left for a later run.
  bool due = false;
  std::optional<int> budget;
  // UTC; empty: the system's clock. Tests inject one.
  std::function<std::chrono::system_clock::time_point()> clock;
  std::chrono::milliseconds busyTimeout{5000};
  // Answers committed together (HistoryOptions): a kill -9 loses at most the last batch.
  int batchAnswers = 256;
  std::chrono::milliseconds batchTime{100};
};

class RunHistory {
 public:
  using Lookup = std::function<LookupOutcome()>;
  using Warn = std::function<void(const QString& text)>;

  // Opens the store for a run asking `site` first and `fallbackSites` after it. Each answer is
  // kept under the base address of the site that gave it, so one site's answers are never taken
  // for another's; the cache serves the first site's. A store that cannot be used says so once
  // through `warn`, on whichever thread met the fault, and the run goes on without history.
  RunHistory(const HistorySettings& settings, const LookupSite& site, Warn warn,
             const QList<LookupSite>& fallbackSites = {});
  ~RunHistory();
  RunHistory(const RunHistory&) = delete;
  RunHistory& operator=(const RunHistory&) = delete;

  // One domain's lookup through the history: a fresh enough answer comes back as it is stored,
  // marked cached, and `lookup` is not called. Otherwise `lookup` runs; an answer is kept (a
  // failure, a page without details or an outcome still in doubt never is: the fetch policy
  // makes its final word through Again). When the run reports changes, the outcome carries its
  // change, and a filing that seems gone is asked about once more at once, with `confirm`
  // (`lookup` when none): that confirming word is the one that stands.
  LookupOutcome Through(const QString& domain, const Lookup& lookup, const Lookup& confirm = {});

  // A lookup the fetch policy makes once more on a held line's behalf: as Through, but never
  // from the store (the line was not answered from it), and `lookup` also confirms.
  LookupOutcome Again(const QString& domain, const Lookup& lookup);

  bool IsOn() const;
  // Commits the answers kept so far (HistoryStore::Flush); after Close every later answer is
  // committed as it comes (HistoryStore::Close).
  void Flush();
  void Close();

 private:
  LookupOutcome Cached(const QString& domain, const StoredAnswer& stored) const;
  // Keeps and judges `outcome`; `again` asks once more when a filing seems gone (none: it
  // cannot be asked).
  LookupOutcome Kept(const QString& domain, LookupOutcome outcome, const Lookup* again);
  // The key the answer of `outcome` is kept under; empty for a site this run does not ask.
  QString KeyOf(const LookupOutcome& outcome) const;

  const HistorySettings settings_;
  const QString site_;                    // the first site's key: its base address
  const QString siteName_;                // what the records name
  QHash<QString, QString> fallbackKeys_;  // by the name the records give the site
  std::unique_ptr<HistoryStore> store_;
};

// The answer an outcome gives, for the history; nullopt for a failed or skipped lookup.
std::optional<Answer> AnswerOf(const LookupOutcome& outcome);

// A change's two sides as the report and the marks show them (AnswerText). Empty for a side
// that is none: a failed or skipped lookup is never a change.
QString ChangeOldText(const LookupOutcome& outcome);
QString ChangeNewText(const LookupOutcome& outcome);

}  // namespace corvand
