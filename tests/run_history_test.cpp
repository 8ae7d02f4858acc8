// A run's use of the history around one lookup, with an injected clock and a lookup that counts
// its calls: what the cache gives back and when, what a stopped confirming lookup leaves, and a
// store that cannot be used.
#include "run/run_history.h"
#include "history/history_store.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <QList>
#include <atomic>

namespace corvand {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;
using Status = LookupOutcome::Status;

const Clock::time_point kStart = Clock::time_point(std::chrono::hours(480'000));

LookupSite Site() {
  LookupSite site;
  site.name = u"mirror"_s;
  site.endpoint = *ParseLookupBaseUrl(u"http://site.example/search/");
  return site;
}

LookupOutcome Word(Status status, const QString& number = {}) {
  LookupOutcome outcome;
  outcome.status = status;
  outcome.domain = u"a.example"_s;
  if (status == Status::Filed) outcome.value = u' ' + number;
  if (status == Status::Failed) outcome.failureReason = u"connection refused"_s;
  return outcome;
}

class RunHistoryTest : public test::TempDirTest {
 protected:
  std::unique_ptr<RunHistory> Make(std::optional<std::chrono::seconds> maxAge, bool refresh,
                                   bool reportChanges, QString path = {},
                                   const QList<LookupSite>& fallbackSites = {}) {
    HistorySettings settings;
    settings.path = path.isEmpty() ? dir.filePath(u"h.sqlite"_s) : path;
    settings.maxAge = maxAge;
    settings.refresh = refresh;
    settings.reportChanges = reportChanges;
    settings.clock = [this] { return now; };
    return std::make_unique<RunHistory>(
        settings, Site(), [this](const QString& text) { warnings.append(text); }, fallbackSites);
  }

  // A lookup that gives the next of `words` (the last one again when they run out).
  RunHistory::Lookup Saying(QList<LookupOutcome> words) {
    return [this, words] { return words.at(std::min<qsizetype>(calls++, words.size() - 1)); };
  }

  Clock::time_point now = kStart;
  int calls = 0;
  QStringList warnings;
};

TEST_F(RunHistoryTest, AnAnswerYoungerThanTheAgeComesBackWithItsTimeAndNoLookup) {
  Make(std::nullopt, false, false)
      ->Through(u"a.example"_s, Saying({Word(Status::Filed, u"京ICP备1号"_s)}));
  ASSERT_EQ(calls, 1);
  const struct {
    const char* name;
    std::chrono::seconds later;
    std::optional<std::chrono::seconds> maxAge;
    bool refresh;
    bool cached;
  } cases[] = {
      {"within the age", 3599s, 1h, false, true},
      {"exactly the age: too old", 3600s, 1h, false, false},
      {"no age given", 1s, std::nullopt, false, false},
      {"refresh", 1s, 1h, true, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Each looked-up row's answer moves the last-seen time on; start each from the same answer.
    now = kStart + row.later;
    calls = 0;
    const LookupOutcome outcome = Make(row.maxAge, row.refresh, false)
                                      ->Through(u"a.example"_s, Saying({Word(Status::NotFiled)}));
    EXPECT_EQ(calls, row.cached ? 0 : 1);
    EXPECT_EQ(outcome.cachedAt.has_value(), row.cached);
    if (row.cached) {
      EXPECT_EQ(outcome.status, Status::Filed);
      EXPECT_EQ(outcome.value, u" 京ICP备1号"_s);
      EXPECT_EQ(outcome.site, u"mirror"_s) << "the record names the site, as a lookup's would";
      EXPECT_EQ(*outcome.cachedAt, kStart);
      EXPECT_EQ(ResultLine(outcome), u"a.example  京ICP备1号  (cached 2024-10-04T00:00:00Z)"_s);
    } else {
      // Put the first answer back for the next row.
      Make(std::nullopt, false, false)
          ->Through(u"a.example"_s, Saying({Word(Status::Filed, u"京ICP备1号"_s)}));
    }
    now = kStart;
  }
}

// Neither is an answer about the filing: a failure, and a page without details (the site's page
// for a name it cannot read, or a block page), whether first word or confirming one.
TEST_F(RunHistoryTest, NeitherAFailureNorAPageWithoutDetailsIsKeptServedOrAChange) {
  const LookupOutcome filed = Word(Status::Filed, u"京ICP备1号"_s);
  const struct {
    const char* name;
    QList<LookupOutcome> words;
    Status status;  // the outcome: the last word asked for
  } cases[] = {
      {"failed", {Word(Status::Failed)}, Status::Failed},
      {"no details", {Word(Status::NoDetails)}, Status::NoDetails},
      {"not filed, and failed when asked again",
       {Word(Status::NotFiled), Word(Status::Failed)},
       Status::Failed},
      {"not filed, and no details when asked again",
       {Word(Status::NotFiled), Word(Status::NoDetails)},
       Status::NoDetails},
  };
  int n = 0;
  for (const auto& row : cases) {
    for (const bool reportChanges : {false, true}) {
      SCOPED_TRACE(row.name);
      SCOPED_TRACE(reportChanges);
      const QString path = dir.filePath(u"h%1.sqlite"_s.arg(n++));
      const auto history = Make(1h, false, reportChanges, path);

      // A domain the history does not know: nothing kept, so nothing to serve the next time.
      calls = 0;
      history->Through(u"new.example"_s, Saying({row.words.last()}));
      const LookupOutcome again =
          history->Through(u"new.example"_s, Saying({Word(Status::NotFiled)}));
      EXPECT_EQ(calls, 2);
      EXPECT_FALSE(again.cachedAt.has_value());
      EXPECT_EQ(again.status, Status::NotFiled);

      // A domain filed before: the filing stays the latest answer, and nothing changed. Only a
      // run that reports changes asks a second time.
      Make(std::nullopt, false, false, path)->Through(u"a.example"_s, Saying({filed}));
      calls = 0;
      const LookupOutcome word =
          Make(std::nullopt, false, reportChanges, path)
              ->Through(u"a.example"_s,
                        Saying(reportChanges ? row.words : QList{row.words.last()}));
      EXPECT_EQ(word.status, row.status);
      EXPECT_EQ(word.change, ChangeKind::None);
      EXPECT_FALSE(word.previous.has_value());
      const auto store = HistoryStore::Open(path);
      EXPECT_EQ(store->Latest(u"a.example"_s, u"http://site.example/search/"_s)->answer,
                (Answer{AnswerStatus::Filed, u"京ICP备1号"_s}));
    }
  }
}

// A clock a year ahead wrote a last-seen time a year ahead: that answer cannot be told young, so
// --max-age does not serve it, and the answer looked up again carries the right time.
TEST_F(RunHistoryTest, AnAnswerStoredWhileTheClockWasAheadIsNotServedAndTheNextOneTimesIt) {
  now = kStart + std::chrono::days(365);
  Make(std::nullopt, false, false)
      ->Through(u"a.example"_s, Saying({Word(Status::Filed, u"京ICP备1号"_s)}));
  now = kStart;
  calls = 0;
  const LookupOutcome asked =
      Make(1h, false, false)
          ->Through(u"a.example"_s, Saying({Word(Status::Filed, u"京ICP备1号"_s)}));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(asked.cachedAt.has_value());

  // Once more with --refresh, and the answer then serves an hour from its true time.
  Make(1h, true, false)->Through(u"a.example"_s, Saying({Word(Status::Filed, u"京ICP备1号"_s)}));
  now = kStart + 10min;
  calls = 0;
  const LookupOutcome cached = Make(1h, false, false)->Through(u"a.example"_s, Saying({}));
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(cached.cachedAt.has_value());
  EXPECT_EQ(*cached.cachedAt, kStart);
}

// An answer the fetch policy still doubts (maybe a block page's) is not kept: it could be served
// from the cache as the domain's answer later. Nor is it judged as a change.
LookupSite SecondSite() {
  LookupSite site;
  site.name = u"second"_s;
  site.endpoint = *ParseLookupBaseUrl(u"http://second.example/q/");
  return site;
}

// After a fallback the answer is the other site's: it is kept and judged under that site's
// address, never served later as the first site's, and a site the run does not know keeps
// nothing.
TEST_F(RunHistoryTest, AnAnswerIsKeptUnderTheSiteThatGaveIt) {
  const auto history = Make(1h, false, true, {}, {SecondSite()});
  LookupOutcome elsewhere = Word(Status::Filed, u"京ICP备2号"_s);
  elsewhere.site = u"second"_s;
  history->Through(u"a.example"_s, Saying({elsewhere}));
  LookupOutcome unknown = Word(Status::NotFiled);
  unknown.site = u"third"_s;
  history->Through(u"a.example"_s, Saying({unknown}));

  // Another connection sees the run's answers once their batch is committed.
  history->Flush();
  const auto store = HistoryStore::Open(dir.filePath(u"h.sqlite"_s));
  EXPECT_EQ(store->Latest(u"a.example"_s, u"http://second.example/q/"_s)->answer,
            (Answer{AnswerStatus::Filed, u"京ICP备2号"_s}));
  EXPECT_FALSE(store->Latest(u"a.example"_s, u"http://site.example/search/"_s).has_value());

  // The cache serves the first site's answers only: the second site's is looked up again.
  calls = 0;
  const LookupOutcome own = history->Through(u"a.example"_s, Saying({Word(Status::NotFiled)}));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(own.cachedAt.has_value());
  EXPECT_EQ(own.change, ChangeKind::None) << "the first site had said nothing before";

  // The second site's next word is judged against its own last one, not the first site's.
  history->Through(u"b.example"_s, Saying({Word(Status::NotFiled)}));
  LookupOutcome renumbered = Word(Status::Filed, u"京ICP备3号"_s);
  renumbered.site = u"second"_s;
  for (const char* domain : {"b.example", "c.example"}) {
    history->Through(QString::fromLatin1(domain), Saying({elsewhere}));
  }
  const LookupOutcome b = history->Through(u"b.example"_s, Saying({renumbered}));
  EXPECT_EQ(b.change, ChangeKind::None) << "the first site's word is cached, not another's";
  const LookupOutcome c = history->Through(u"c.example"_s, Saying({renumbered}));
  EXPECT_EQ(c.change, ChangeKind::NumberChanged);
  EXPECT_EQ(ChangeOldText(c), u"京ICP备2号"_s);
}

// A filing that seems gone is asked for again at once; when that second word comes from another
// site (the first failed meanwhile), it says nothing of the first site's filing.
TEST_F(RunHistoryTest, AConfirmingWordFromAnotherSiteConfirmsNothing) {
  Make(std::nullopt, false, true, {}, {SecondSite()})
      ->Through(u"a.example"_s, Saying({Word(Status::Filed, u"京ICP备1号"_s)}));
  calls = 0;
  LookupOutcome elsewhere = Word(Status::Filed, u"京ICP备9号"_s);
  elsewhere.site = u"second"_s;
  const LookupOutcome outcome =
      Make(std::nullopt, false, true, {}, {SecondSite()})
          ->Through(u"a.example"_s, Saying({Word(Status::NotFiled), elsewhere}));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(outcome.status, Status::NotFiled) << "the first site's word, as it came";
  EXPECT_EQ(outcome.change, ChangeKind::None);
  const auto store = HistoryStore::Open(dir.filePath(u"h.sqlite"_s));
  EXPECT_EQ(store->Latest(u"a.example"_s, u"http://site.example/search/"_s)->answer,
            (Answer{AnswerStatus::Filed, u"京ICP备1号"_s}));
  EXPECT_FALSE(store->Latest(u"a.example"_s, u"http://second.example/q/"_s).has_value());
}

// A lookup the fetch policy makes once more on a held line's behalf is kept and judged like a
// line's own, never served from the store, and a filing that seems gone is asked about again.
TEST_F(RunHistoryTest, ALookupMadeOnceMoreIsKeptJudgedAndConfirmed) {
  const auto history = Make(1h, false, true);
  EXPECT_EQ(history->Again(u"a.example"_s, Saying({Word(Status::Filed, u"京ICP备1号"_s)})).change,
            ChangeKind::None);
  calls = 0;
  const LookupOutcome renumbered =
      history->Again(u"a.example"_s, Saying({Word(Status::Filed, u"京ICP备2号"_s)}));
  EXPECT_EQ(calls, 1) << "never from the store";
  EXPECT_EQ(renumbered.change, ChangeKind::NumberChanged);
  EXPECT_EQ(ChangeOldText(renumbered), u"京ICP备1号"_s);

  calls = 0;
  const LookupOutcome gone = history->Again(u"a.example"_s, Saying({Word(Status::NotFiled)}));
  EXPECT_EQ(calls, 2) << "asked once more to confirm";
  EXPECT_EQ(gone.status, Status::NotFiled);
  EXPECT_EQ(gone.change, ChangeKind::NoLongerFiled);

  LookupOutcome doubted = Word(Status::Filed, u"京ICP备3号"_s);
  doubted.inDoubt = true;
  calls = 0;
  history->Again(u"b.example"_s, Saying({doubted}));
  const LookupOutcome later = history->Through(u"b.example"_s, Saying({Word(Status::Failed)}));
  EXPECT_EQ(calls, 2) << "an outcome in doubt is not kept";
  EXPECT_EQ(later.status, Status::Failed);
}

TEST_F(RunHistoryTest, AnAnswerInDoubtIsNeitherKeptNorJudged) {
  LookupOutcome doubted = Word(Status::NoDetails);
  doubted.inDoubt = true;
  for (const bool reportChanges : {false, true}) {
    SCOPED_TRACE(reportChanges);
    calls = 0;
    const auto history =
        Make(1h, false, reportChanges, dir.filePath(reportChanges ? u"c.sqlite"_s : u"k.sqlite"_s));
    const LookupOutcome first = history->Through(u"a.example"_s, Saying({doubted}));
    EXPECT_TRUE(first.inDoubt);
    EXPECT_EQ(first.change, ChangeKind::None);
    const LookupOutcome again = history->Through(u"a.example"_s, Saying({Word(Status::NotFiled)}));
    EXPECT_EQ(calls, 2) << "nothing was kept to serve";
    EXPECT_EQ(again.status, Status::NotFiled);
    EXPECT_FALSE(again.cachedAt.has_value());
  }
}

TEST_F(RunHistoryTest, TheConfirmingWordStandsAndAStoppedOneLeavesTheFiling) {
  Make(std::nullopt, false, true)
      ->Through(u"a.example"_s, Saying({Word(Status::Filed, u"京ICP备1号"_s)}));
  calls = 0;
  // Stopped before the confirming request: nothing is reported and the filing stays.
  const LookupOutcome stopped =
      Make(std::nullopt, false, true)
          ->Through(u"a.example"_s, Saying({Word(Status::NotFiled), Word(Status::Skipped)}));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(stopped.status, Status::Skipped);
  EXPECT_EQ(stopped.change, ChangeKind::None);
  const auto store = HistoryStore::Open(dir.filePath(u"h.sqlite"_s));
  EXPECT_EQ(store->Latest(u"a.example"_s, u"http://site.example/search/"_s)->answer,
            (Answer{AnswerStatus::Filed, u"京ICP备1号"_s}));

  calls = 0;
  LookupOutcome confirming = Word(Status::NotFiled);
  confirming.failureReason = u"the second word"_s;
  const LookupOutcome gone =
      Make(std::nullopt, false, true)
          ->Through(u"a.example"_s, Saying({Word(Status::NotFiled), confirming}));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(gone.failureReason, u"the second word"_s) << "the confirming word is the outcome";
  EXPECT_EQ(gone.change, ChangeKind::NoLongerFiled);
  EXPECT_EQ(ChangeOldText(gone), u"京ICP备1号"_s);
  EXPECT_EQ(ChangeNewText(gone), u"not-filed"_s);
}

TEST_F(RunHistoryTest, AnUnusableStoreWarnsOnceAndEveryLookupStillRuns) {
  const QString damaged = Write(u"damaged.sqlite"_s, QByteArray(4096, '\x7f'));
  const auto history = Make(1h, false, true, damaged);
  EXPECT_FALSE(history->IsOn());
  for (int i = 0; i < 3; ++i) {
    const LookupOutcome outcome =
        history->Through(u"a.example"_s, Saying({Word(Status::Filed, u"京ICP备1号"_s)}));
    EXPECT_EQ(outcome.status, Status::Filed);
    EXPECT_EQ(outcome.change, ChangeKind::None);
  }
  EXPECT_EQ(calls, 3);
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].contains(u"damaged"_s)) << warnings[0].toStdString();
}

}  // namespace
}  // namespace corvand
