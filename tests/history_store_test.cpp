// The history of answers on real files in a temporary folder: what is kept and what is not,
// the cache's age, the change report's reading, and the file's faults (damage, a second
// program holding it, many threads at once).
#include "history/history_store.h"
#include "history/sqlite_db.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvand {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Action = ChangeStep::Action;
using Clock = std::chrono::system_clock;

// The site every test asks unless a case names another. Answers are kept per domain and per site,
// so a second site never sees the first one's answers.
const QString kSite = u"http://site.example/search/"_s;
// Two filings that differ only in number, so that a changed number can be told from an unchanged
// answer.
const Answer kFiledA{AnswerStatus::Filed, u"京ICP备00000001号-1"_s};
const Answer kFiledB{AnswerStatus::Filed, u"京ICP备00000002号-1"_s};
// A not-filed answer has an empty number. The store drops any number handed in with it, as the
// test of odd text below shows.
const Answer kNotFiled{AnswerStatus::NotFiled, {}};
// A page without the details section. The tests expect it never to be stored and never to replace
// an answer that is kept.
const Answer kNoDetails{AnswerStatus::NoDetails, {}};

// Each test gets its own temporary folder, a clock it sets by hand through nowMs, and a list of
// every warning the store gives.
class HistoryTest : public test::TempDirTest {
 protected:
  // Each store opened here reads nowMs through its clock, so moving nowMs between calls moves the
  // store's time. `busy` becomes the store's busy timeout; the test of another program's write
  // lowers it so that a held lock fails in well under a second.
  std::unique_ptr<HistoryStore> Open(const QString& path, std::chrono::milliseconds busy = 5s) {
    HistoryOptions options;
    // load() runs at each call of the clock, not once, so a change a test makes to nowMs takes
    // effect on the very next Record, Fresh or Observe.
    options.clock = [this] { return Clock::time_point(std::chrono::milliseconds(nowMs.load())); };
    options.busyTimeout = busy;
    // The many-threads test records from eight threads on one store, so warnings may arrive at
    // once from several threads; the mutex keeps the vector whole.
    options.warn = [this](const HistoryWarning& warning) {
      const std::lock_guard lock(warningsMutex);
      warnings.push_back(warning);
    };
    return HistoryStore::Open(path, options);
  }
  std::unique_ptr<HistoryStore> Open() { return Open(Path()); }
  // Every Open() without a path uses this same file, so cases in one test share rows unless they
  // use domains of their own.
  QString Path() const { return dir.filePath(u"history.sqlite"_s); }

  // Turns milliseconds since the epoch into the time_point the store reports, so firstSeen and
  // lastSeen compare exactly: At(1'700'000'002'000) is the start plus two seconds.
  Clock::time_point At(std::int64_t ms) const {
    return Clock::time_point(std::chrono::milliseconds(ms));
  }

  // The rows as the file holds them, read with a connection of its own.
  std::int64_t Rows(const QString& where = u"1"_s) {
    // A connection apart from the store's, so the count is what the file holds, not what one store
    // believes.
    SqliteError error;
    auto db = SqliteDb::Open(Path(), error);
    // -1 is no count, so a file that cannot be opened makes the comparison fail instead of
    // stopping the test.
    if (!db) return -1;
    // `where` goes into the SQL as text, so callers hand in a whole SQL condition; the default "1"
    // counts every row.
    const QByteArray sql = "SELECT count(*) FROM answers WHERE " + where.toUtf8();
    // Scalar gives the first value as text; it is turned into a number here.
    const auto count = db->Scalar(sql.constData(), error);
    return count ? count->toLongLong() : -1;
  }

  // A row as an older program may have written it, `atMs` its first and last time.
  void Insert(const QString& domain, const Answer& answer, std::int64_t atMs) {
    SqliteError error;
    auto db = SqliteDb::Open(Path(), error);
    ASSERT_TRUE(db);
    // Written past the store, so the row can hold what the store itself would not write, such as a
    // page without details. ?5 is bound once and fills both first_seen and last_seen.
    auto insert = db->Prepare(
        "INSERT INTO answers (domain, site, status, number, first_seen, last_seen)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
        error);
    ASSERT_TRUE(insert.has_value()) << error.message.toStdString();
    insert->Bind(1, domain);
    insert->Bind(2, kSite);
    // The status is written as its name, text like the one the store keeps.
    insert->Bind(3, AnswerStatusName(answer.status));
    insert->Bind(4, answer.number);
    insert->Bind(5, atMs);
    int code = 0;
    // Steps until the statement is done; a nonzero code after it means the insert failed, which
    // the next assertion catches.
    while (insert->Step(code)) {
    }
    ASSERT_EQ(code, 0);
  }

  // A copy taken under the lock, so a test can read it while threads may still be warning.
  std::vector<HistoryWarning> Warnings() {
    const std::lock_guard lock(warningsMutex);
    return warnings;
  }

  // The fixed starting time of the test clock, in milliseconds since the epoch. It is atomic
  // because the clock lambda may be called from several threads at once.
  std::atomic<std::int64_t> nowMs{1'700'000'000'000};
  std::mutex warningsMutex;
  std::vector<HistoryWarning> warnings;
};

// Three records of one answer, a second apart, keep one row: firstSeen stays at the start and
// lastSeen moves to +2000 ms. Record gives the answer that was latest before it, and nothing when
// there was none.
TEST_F(HistoryTest, AnUnchangedAnswerMovesItsRowOnAndAChangeAddsOne) {
  auto store = Open();
  ASSERT_TRUE(store->IsOn());
  EXPECT_FALSE(store->Record(u"a.example"_s, kSite, kFiledA).has_value());
  nowMs += 1000;
  const auto previous = store->Record(u"a.example"_s, kSite, kFiledA);
  ASSERT_TRUE(previous.has_value());
  EXPECT_EQ(previous->answer, kFiledA);
  nowMs += 1000;
  store->Record(u"a.example"_s, kSite, kFiledA);
  EXPECT_EQ(Rows(), 1);
  const auto latest = store->Latest(u"a.example"_s, kSite);
  ASSERT_TRUE(latest.has_value());
  EXPECT_EQ(latest->firstSeen, At(1'700'000'000'000));
  EXPECT_EQ(latest->lastSeen, At(1'700'000'002'000));

  // Another answer is a row of its own, and so is the old answer coming back.
  store->Record(u"a.example"_s, kSite, kFiledB);
  store->Record(u"a.example"_s, kSite, kFiledA);
  EXPECT_EQ(Rows(), 3);
  EXPECT_EQ(store->Latest(u"a.example"_s, kSite)->answer, kFiledA);
  EXPECT_TRUE(Warnings().empty());
}

// A time ahead of the clock was written while the clock was wrong: the next answer's time
// replaces it, even when that is earlier, or the answer would look young for as long.
TEST_F(HistoryTest, TheNextAnswersTimeReplacesAStoredTimeAheadOfTheClock) {
  // Each case records once with the clock ahead by aheadMs, then once more at the right time, both
  // with the same answer.
  const std::int64_t right = nowMs.load();
  const struct {
    const char* name;
    std::int64_t aheadMs;  // how far ahead the clock was when the answer was first given
  } cases[] = {
      {"a minute ahead", 60'000},
      {"a year ahead", 365LL * 24 * 3'600'000},
  };
  int n = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto store = Open();
    // A domain of its own per case, so each case starts with no row; the file ends with one row
    // per case.
    const QString domain = u"d%1.example"_s.arg(n++);
    nowMs = right + row.aheadMs;
    store->Record(domain, kSite, kFiledA);
    nowMs = right;
    store->Record(domain, kSite, kFiledA);
    const auto latest = store->Latest(domain, kSite);
    ASSERT_TRUE(latest.has_value());
    // The second record's time replaces the later stored one, though it is earlier.
    EXPECT_EQ(latest->lastSeen, At(right));
    EXPECT_LE(latest->firstSeen, latest->lastSeen) << "never first seen after it was last seen";
    EXPECT_TRUE(store->Fresh(domain, kSite, 1h).has_value()) << "given just now";
  }
  // Both records of each case give the same answer, so each case keeps a single row.
  EXPECT_EQ(Rows(), 2);
}

TEST_F(HistoryTest, DomainsAndSitesAreKeptApartAndTextReachesTheFileAsItIs) {
  auto store = Open();
  // Text shaped like SQL and quotes. It must come back unchanged, and the table must still be
  // there afterwards, which Rows then shows.
  const QString odd = u"x'); DROP TABLE answers; --"_s;
  store->Record(u"a.example"_s, kSite, kFiledA);
  store->Record(u"a.example"_s, u"http://other.example/?q="_s, kNotFiled);
  // A.example differs from a.example only in case; it gets a row and an answer of its own.
  store->Record(u"A.example"_s, kSite, kFiledB);
  store->Record(odd, kSite, {AnswerStatus::Filed, u"'; --\"\\"_s});
  EXPECT_EQ(store->Latest(u"a.example"_s, kSite)->answer, kFiledA);
  EXPECT_EQ(store->Latest(u"a.example"_s, u"http://other.example/?q="_s)->answer, kNotFiled);
  EXPECT_EQ(store->Latest(u"A.example"_s, kSite)->answer, kFiledB);
  EXPECT_EQ(store->Latest(odd, kSite)->answer.number, u"'; --\"\\"_s);
  EXPECT_FALSE(store->Latest(u"b.example"_s, kSite).has_value());
  // Four rows: a.example on two sites, A.example, and the odd domain.
  EXPECT_EQ(Rows(), 4);
  // Only a filing has a number, whatever the caller hands in.
  store->Record(u"c.example"_s, kSite, {AnswerStatus::NotFiled, u"stray"_s});
  // The stray number was dropped, so the answer equals kNotFiled exactly.
  EXPECT_EQ(store->Latest(u"c.example"_s, kSite)->answer, kNotFiled);
}

// Fresh gives the latest answer only while its age, now minus lastSeen, is at least zero and below
// maxAge. With 12h, which is 43'200'000 ms: 43'199'999 ms is found, 43'200'000 ms is not.
TEST_F(HistoryTest, TheCacheTakesOnlyAnswersYoungerThanTheAge) {
  auto store = Open();
  store->Record(u"a.example"_s, kSite, kFiledA);
  const struct {
    const char* name;
    std::int64_t laterMs;
    std::chrono::milliseconds maxAge;
    bool found;
  } cases[] = {
      {"just given", 0, 12h, true},
      {"an hour old, 12h", 3'600'000, 12h, true},
      {"a millisecond short of the age", 43'199'999, 12h, true},
      {"exactly the age", 43'200'000, 12h, false},
      {"older", 50'000'000, 12h, false},
      {"older, but a week allowed", 50'000'000, 168h, true},
      {"an age of nothing", 0, 0ms, false},
      // Stored while the clock was ahead: how old it is cannot be told, so it is not fresh.
      {"a millisecond ahead of the clock", -1, 12h, false},
      {"a year ahead of the clock", -365LL * 24 * 3'600'000, 1h, false},
      {"a year ahead, and ten years allowed", -365LL * 24 * 3'600'000, 87'600h, false},
  };
  // Every case sets the time from `given`; the cases rely on Fresh leaving lastSeen where Record
  // put it.
  const std::int64_t given = nowMs.load();
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    nowMs = given + row.laterMs;
    const auto fresh = store->Fresh(u"a.example"_s, kSite, row.maxAge);
    EXPECT_EQ(fresh.has_value(), row.found);
    if (fresh) {
      EXPECT_EQ(fresh->answer, kFiledA);
    }
  }
  // The answer was kept for kSite only; another site has no row at all.
  EXPECT_FALSE(store->Fresh(u"a.example"_s, u"http://other.example/"_s, 168h).has_value());
  // Given again, the answer is young again.
  nowMs = given + 50'000'000;
  store->Record(u"a.example"_s, kSite, kFiledA);
  EXPECT_TRUE(store->Fresh(u"a.example"_s, kSite, 1h).has_value());
}

// Neither is an answer about a filing: a failed lookup, and a page without the details section
// (the site's page for a name it cannot read, or a block page).
TEST_F(HistoryTest, NeitherAFailureNorAPageWithoutDetailsIsStoredOrReplacesAnAnswer) {
  // Each case hands the same word to Observe, as a first lookup and as a confirming one, for a
  // domain with an answer and one with none.
  const struct {
    const char* name;
    std::optional<Answer> word;  // nullopt: the lookup failed
  } cases[] = {
      {"a failure", std::nullopt},
      {"a page without details", kNoDetails},
  };
  int n = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto store = Open();
    // n goes up only once per case, on the second use, so both domains of a case share its number.
    const QString answered = u"a%1.example"_s.arg(n);
    const QString unknown = u"b%1.example"_s.arg(n++);
    store->Record(answered, kSite, kFiledA);
    // The file is shared by every case of this test, so the count is taken here rather than fixed.
    const std::int64_t rowsBefore = Rows();
    // A second later, so that a lastSeen wrongly moved on would show.
    nowMs += 1000;
    for (const bool confirming : {false, true}) {
      const ObservedChange observed = store->Observe(answered, kSite, {row.word, confirming});
      EXPECT_EQ(observed.step.action, Action::None) << "no change, and nothing to confirm";
      ASSERT_TRUE(observed.previous.has_value());
      EXPECT_EQ(observed.previous->answer, kFiledA);
      EXPECT_EQ(store->Observe(unknown, kSite, {row.word, confirming}).step.action, Action::None);
    }
    // Only a page without details is an Answer that can go to Record; a failed lookup has none.
    // Record still gives back the kFiledA row, and keeps nothing.
    if (row.word) {
      EXPECT_EQ(store->Record(answered, kSite, *row.word)->answer, kFiledA);
      store->Record(unknown, kSite, *row.word);
    }
    EXPECT_EQ(Rows(), rowsBefore);
    const auto latest = store->Latest(answered, kSite);
    EXPECT_EQ(latest->answer, kFiledA);
    // lastSeen stays where it was a second ago, since the answer was not given again.
    EXPECT_EQ(latest->lastSeen, At(nowMs.load() - 1000)) << "not given again, so not younger";
    EXPECT_FALSE(store->Latest(unknown, kSite).has_value());
    EXPECT_FALSE(store->Fresh(unknown, kSite, 1h).has_value());
  }
  EXPECT_TRUE(Warnings().empty());
}

// A history written before pages without details were left out may hold rows of them; the
// file opens as it is, and those rows are passed over as if they were not there: never
// served, never the previous answer of a change.
TEST_F(HistoryTest, RowsOfPagesWithoutDetailsInAnOlderHistoryArePassedOver) {
  const struct {
    const char* name;
    QList<Answer> rows;  // oldest first, an hour apart, the youngest an hour old
    std::optional<Answer> now;
    std::optional<Answer> latestBefore;  // what Latest and a fresh-enough Fresh give
    Action action;
    ChangeKind kind;
  } cases[] = {
      {"filed, then no details; filed again",
       {kFiledA, kNoDetails},
       kFiledA,
       kFiledA,
       Action::None,
       ChangeKind::None},
      {"filed, then no details; another number",
       {kFiledA, kNoDetails},
       kFiledB,
       kFiledA,
       Action::Report,
       ChangeKind::NumberChanged},
      {"filed, then no details; not filed asks for a confirming",
       {kFiledA, kNoDetails},
       kNotFiled,
       kFiledA,
       Action::Confirm,
       ChangeKind::NoLongerFiled},
      {"not filed, then no details twice; filed",
       {kNotFiled, kNoDetails, kNoDetails},
       kFiledA,
       kNotFiled,
       Action::Report,
       ChangeKind::NewlyFiled},
      {"only no details; filed is a first answer",
       {kNoDetails},
       kFiledA,
       std::nullopt,
       Action::None,
       ChangeKind::None},
  };
  int n = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto store = Open();
    const QString domain = u"d%1.example"_s.arg(n++);
    // The rows are laid out oldest first, an hour apart, so that the youngest is an hour old: with
    // two rows, the first is at now - 7'200'000 and the second at now - 3'600'000.
    std::int64_t at = nowMs.load() - 3'600'000 * row.rows.size();
    for (const Answer& stored : row.rows) {
      Insert(domain, stored, at);
      at += 3'600'000;
    }
    // Counted per case, since every case writes into the same file.
    const std::int64_t rowsBefore = Rows();
    const auto latest = store->Latest(domain, kSite);
    EXPECT_EQ(latest.has_value(), row.latestBefore.has_value());
    if (latest && row.latestBefore) {
      EXPECT_EQ(latest->answer, *row.latestBefore);
    }
    // The youngest row is an hour old: a page without details there is never served.
    const auto fresh = store->Fresh(domain, kSite, 168h);
    // Fresh with a week allowed finds what Latest finds: both pass over rows of pages without
    // details, and with only such rows there is nothing.
    EXPECT_EQ(fresh.has_value(), row.latestBefore.has_value());
    if (fresh) {
      EXPECT_NE(fresh->answer.status, AnswerStatus::NoDetails);
    }

    // A first lookup, not a confirming one. A Confirm keeps nothing, so those cases stop after
    // these checks.
    const ObservedChange observed = store->Observe(domain, kSite, {row.now, false});
    EXPECT_EQ(observed.step.action, row.action);
    if (row.action != Action::None) {
      EXPECT_EQ(observed.step.kind, row.kind);
    }
    EXPECT_EQ(observed.previous.has_value(), row.latestBefore.has_value());
    if (observed.previous && row.latestBefore) {
      EXPECT_EQ(observed.previous->answer, *row.latestBefore);
    }
    if (row.action == Action::Confirm) continue;
    // The word is kept as against the latest answer: the same one moves that answer's row on.
    const bool same = row.latestBefore == row.now;
    EXPECT_EQ(Rows(), rowsBefore + (same ? 0 : 1));
    const auto after = store->Latest(domain, kSite);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->answer, *row.now);
    // Observe kept the word at the current time.
    EXPECT_EQ(after->lastSeen, At(nowMs.load()));
    // last_seen is stored as milliseconds, so this counts rows of pages without details that were
    // moved on to now; there must be none.
    EXPECT_EQ(Rows(u"status = 'no-details' AND last_seen = %1"_s.arg(nowMs.load())), 0)
        << "no row of a page without details moved on";
  }
  EXPECT_TRUE(Warnings().empty());
}

// Each case records `before`, then observes `first`. When that asks for a confirming, `confirming`
// is observed with the flag set. A filing gone is reported only when the confirming lookup also
// finds it not filed; a filing, a failure or a page without details then means no change.
TEST_F(HistoryTest, ObservedChangesAreJudgedAgainstTheFileAndAFilingGoneWaitsForItsConfirming) {
  const struct {
    const char* name;
    Answer before;
    std::optional<Answer> first;
    std::optional<Answer> confirming;  // the second lookup when the first asks for one
    Action action;
    ChangeKind kind;
    Answer kept;  // the latest answer in the file afterwards
  } cases[] = {
      {"unchanged", kFiledA, kFiledA, {}, Action::None, ChangeKind::None, kFiledA},
      {"newly filed", kNotFiled, kFiledA, {}, Action::Report, ChangeKind::NewlyFiled, kFiledA},
      {"number changed", kFiledA, kFiledB, {}, Action::Report, ChangeKind::NumberChanged, kFiledB},
      {"no longer filed, confirmed", kFiledA, kNotFiled, kNotFiled, Action::Report,
       ChangeKind::NoLongerFiled, kNotFiled},
      {"a bad moment of the site: the confirming lookup finds the filing", kFiledA, kNotFiled,
       kFiledA, Action::None, ChangeKind::None, kFiledA},
      {"the confirming lookup fails: no change", kFiledA, kNotFiled, std::nullopt, Action::None,
       ChangeKind::None, kFiledA},
      {"the confirming lookup has no details: no change", kFiledA, kNotFiled, kNoDetails,
       Action::None, ChangeKind::None, kFiledA},
      {"no details after a filing: no change and nothing to confirm",
       kFiledA,
       kNoDetails,
       {},
       Action::None,
       ChangeKind::None,
       kFiledA},
      {"failed now: no change",
       kNotFiled,
       std::nullopt,
       {},
       Action::None,
       ChangeKind::None,
       kNotFiled},
  };
  int n = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto store = Open();
    const QString domain = u"d%1.example"_s.arg(n++);
    // No time passes between the record and the observations; only the answers differ.
    store->Record(domain, kSite, row.before);
    const std::int64_t rowsBefore = Rows();
    ObservedChange observed = store->Observe(domain, kSite, {row.first, false});
    if (observed.step.action == Action::Confirm) {
      // Nothing is kept from the word that asked for a confirming.
      EXPECT_EQ(Rows(), rowsBefore);
      // The filing is still the latest answer while the confirming is awaited.
      EXPECT_EQ(store->Latest(domain, kSite)->answer, row.before);
      observed = store->Observe(domain, kSite, {row.confirming, true});
    }
    EXPECT_EQ(observed.step.action, row.action);
    if (row.action != Action::None) {
      EXPECT_EQ(observed.step.kind, row.kind);
    }
    // In every case, confirmed or not, the previous answer is the one recorded before.
    ASSERT_TRUE(observed.previous.has_value());
    EXPECT_EQ(observed.previous->answer, row.before);
    EXPECT_EQ(store->Latest(domain, kSite)->answer, row.kept);
  }
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(HistoryTest, AnswersOutliveTheStoreAndTheFileIsTheUsersAlone) {
  // The store is destroyed at the end of this statement, so the file is closed before it is opened
  // again.
  Open()->Record(u"a.example"_s, kSite, kFiledA);
  auto again = Open();
  ASSERT_TRUE(again->IsOn());
  EXPECT_EQ(again->Latest(u"a.example"_s, kSite)->answer, kFiledA);
  // No group or other read bit on the file.
  EXPECT_EQ(QFileInfo(Path()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
            QFileDevice::Permissions());
  // A folder that is not there yet is made.
  auto nested = Open(dir.filePath(u"data/corvand/history.sqlite"_s));
  EXPECT_TRUE(nested->IsOn());
  EXPECT_TRUE(Warnings().empty());
  // Only the end is checked; the start of the path depends on the environment.
  EXPECT_TRUE(HistoryStore::DefaultPath().endsWith(u"/corvand/history.sqlite"_s));
}

// A store with enough answers to fill several pages, closed again.
void MakeHistory(const QString& path, int answers) {
  auto store = HistoryStore::Open(path);
  for (int i = 0; i < answers; ++i) {
    store->Record(u"domain-%1.example"_s.arg(i), kSite, kFiledA);
  }
}

// Empty when the file cannot be opened, as for a folder or a log that does not exist, so "before"
// and "after" still compare.
QByteArray Contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The assertions here return from this helper only, and the lambdas that call it are checked no
// further, so a failure shows in the case's own checks.
void WriteContents(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// Each case makes a faulty file. The store opened on it must be off and answer every call as an
// empty history. It must give exactly one warning that names the path, the reason and "no
// history", and leave the file's bytes as they were.
TEST_F(HistoryTest, AFileThatCannotServeGivesOneWarningAndIsLeftAsItIs) {
  const struct {
    const char* name;
    std::function<void(const QString& path)> make;
    HistoryWarning::Kind kind;
    const char* says;
  } cases[] = {
      {"not a database at all",
       [](const QString& path) { WriteContents(path, QByteArray(8192, 'x')); },
       HistoryWarning::Kind::Foreign, "not a Corvand history file"},
      {"a page in the middle overwritten",
       [](const QString& path) {
         MakeHistory(path, 3000);
         QByteArray bytes = Contents(path);
         ASSERT_GT(bytes.size(), 5 * 4096);
         // Overwrites the fourth 4096-byte block, bytes 12'288 up to 16'384; the assertion above
         // makes sure the file reaches past it.
         for (qsizetype i = 3 * 4096; i < 4 * 4096; ++i) bytes[i] = static_cast<char>(i * 37);
         WriteContents(path, bytes);
       },
       HistoryWarning::Kind::Damaged, "is damaged"},
      {"cut short",
       [](const QString& path) {
         MakeHistory(path, 3000);
         // Keeps only the first three 4096-byte blocks, 12'288 bytes.
         WriteContents(path, Contents(path).first(3 * 4096));
       },
       HistoryWarning::Kind::Damaged, "is damaged"},
      {"another program's database",
       [](const QString& path) {
         SqliteError error;
         auto db = SqliteDb::Open(path, error);
         ASSERT_TRUE(db);
         // Exec gives false when the statement worked, as every use here expects.
         ASSERT_FALSE(db->Exec("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('x')"));
       },
       HistoryWarning::Kind::Foreign, "not a Corvand history file"},
      {"a history of a newer version",
       [](const QString& path) {
         MakeHistory(path, 1);
         SqliteError error;
         auto db = SqliteDb::Open(path, error);
         ASSERT_TRUE(db);
         // A user_version of 2, which the store takes for a newer version's history.
         ASSERT_FALSE(db->Exec("PRAGMA user_version = 2"));
       },
       HistoryWarning::Kind::Foreign, "newer Corvand"},
      {"a history without its table",
       [](const QString& path) {
         MakeHistory(path, 1);
         SqliteError error;
         auto db = SqliteDb::Open(path, error);
         ASSERT_TRUE(db);
         // The header is still a history's, but the table is gone, so this counts as damage rather
         // than as another program's file.
         ASSERT_FALSE(db->Exec("DROP TABLE answers"));
       },
       HistoryWarning::Kind::Damaged, "is damaged"},
      {"a folder", [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); },
       HistoryWarning::Kind::Unreadable, "it is a folder"},
  };
  int n = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // A file of its own per case, so one fault does not reach into the next case.
    const QString path = dir.filePath(u"case%1.sqlite"_s.arg(n++));
    row.make(path);
    const QByteArray before = Contents(path);
    {
      // Warnings from earlier cases are cleared, so the count below is this case's alone.
      const std::lock_guard lock(warningsMutex);
      warnings.clear();
    }
    auto store = Open(path);
    EXPECT_FALSE(store->IsOn());
    // The run goes on: every call answers, as an empty history that keeps nothing.
    EXPECT_FALSE(store->Fresh(u"domain-1.example"_s, kSite, 168h).has_value());
    EXPECT_FALSE(store->Latest(u"domain-1.example"_s, kSite).has_value());
    EXPECT_FALSE(store->Record(u"domain-1.example"_s, kSite, kFiledB).has_value());
    EXPECT_EQ(store->Observe(u"domain-1.example"_s, kSite, {kNotFiled, false}).step.action,
              Action::None);
    const std::vector<HistoryWarning> seen = Warnings();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, row.kind);
    EXPECT_TRUE(seen[0].text.contains(path)) << seen[0].text.toStdString();
    EXPECT_TRUE(seen[0].text.contains(QString::fromLatin1(row.says))) << seen[0].text.toStdString();
    EXPECT_TRUE(seen[0].text.contains(u"no history"_s)) << seen[0].text.toStdString();
    store.reset();
    // Destroying the store writes nothing to the file either.
    EXPECT_EQ(Contents(path), before);
  }
}

// The umask in force while a test runs, put back after it.
class ScopedUmask {
 public:
  // umask sets the new mask and gives back the old one, which the destructor puts back; copying is
  // deleted so that it is put back only once.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// lstat reads a symbolic link's own mode, not its target's. & 07777 keeps the permission and
// special bits; -1 stands for a missing file and never equals 0600.
mode_t Mode(const QString& path) {
  struct stat status {};
  return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777
                                                                    : mode_t(-1);
}

// What Corvand makes or fills is its owner's alone, whatever the umask; a file that is not a
// history is told apart from a damaged one and left byte for byte as it was, its log too.
TEST_F(HistoryTest, AHistoryIsMadeForItsOwnerAloneAndAnotherFileIsNotTouched) {
  // With no umask, a file made with default modes would be readable by anyone, so 0600 below comes
  // from the store itself.
  const ScopedUmask permissive(0);
  // Never made; the link case points at it, and the end of each case checks that it is still not
  // there.
  const QString elsewhere = dir.filePath(u"elsewhere.sqlite"_s);
  const struct {
    const char* name;
    std::function<void(const QString& path)> make;
    std::optional<HistoryWarning::Kind> kind;  // nullopt: the store is on
    QStringList says;
  } cases[] = {
      {"no file", [](const QString&) {}, std::nullopt, {}},
      {"an empty file anyone may read",
       [](const QString& path) {
         WriteContents(path, {});
         // An empty file that group and others may read: the store takes it up as a new history
         // and narrows it to 0600.
         ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ReadGroup |
                                                     QFileDevice::ReadOther));
       },
       std::nullopt,
       {}},
      {"a symbolic link to a file that is not there",
       [&](const QString& path) { ASSERT_TRUE(QFile::link(elsewhere, path)); },
       HistoryWarning::Kind::Unreadable,
       {u"cannot use the history file"_s, u"symbolic link to "_s + elsewhere, u"no history"_s}},
      {"a text file",
       [](const QString& path) { WriteContents(path, "a.example\nb.example\n"); },
       HistoryWarning::Kind::Foreign,
       {u"not a Corvand history file"_s, u"left as it is"_s}},
      {"another program's database, its log not yet copied in",
       [](const QString& path) {
         SqliteError error;
         auto db = SqliteDb::Open(path, error);
         ASSERT_TRUE(db);
         // No checkpoint on close, so the other program's rows stay in its -wal file, as the
         // case's name says.
         db->SetCheckpointOnClose(false);
         ASSERT_EQ(db->Scalar("PRAGMA journal_mode = WAL", error), u"wal"_s);
         ASSERT_FALSE(db->Exec("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('x')"));
       },
       HistoryWarning::Kind::Foreign,
       {u"not a Corvand history file"_s, u"left as it is"_s}},
      {"another program's database with its own mark",
       [](const QString& path) {
         SqliteError error;
         auto db = SqliteDb::Open(path, error);
         ASSERT_TRUE(db);
         // A header with an application id of another program, told apart from a text file only by
         // the warning's kind.
         ASSERT_FALSE(db->Exec("PRAGMA application_id = 42; CREATE TABLE notes (text TEXT)"));
       },
       HistoryWarning::Kind::Foreign,
       {u"not a Corvand history file"_s}},
      {"a damaged history",
       [](const QString& path) {
         MakeHistory(path, 3000);
         QByteArray bytes = Contents(path);
         for (qsizetype i = 3 * 4096; i < 4 * 4096; ++i) bytes[i] = static_cast<char>(i * 37);
         WriteContents(path, bytes);
       },
       HistoryWarning::Kind::Damaged,
       {u"is damaged"_s, u"this run keeps no history: move the file away"_s}},
  };
  int n = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const QString path = dir.filePath(u"mode%1.sqlite"_s.arg(n++));
    row.make(path);
    const QByteArray before = Contents(path);
    // The log is compared too; it is empty when it does not exist.
    const QByteArray logBefore = Contents(path + u"-wal"_s);
    const mode_t modeBefore = Mode(path);
    {
      const std::lock_guard lock(warningsMutex);
      warnings.clear();
    }
    auto store = Open(path);
    EXPECT_EQ(store->IsOn(), !row.kind.has_value());
    // Called even when the store is off, to show that such a store writes nothing.
    store->Record(u"a.example"_s, kSite, kFiledA);
    const std::vector<HistoryWarning> seen = Warnings();
    if (!row.kind) {
      // The message is only built when the expectation fails, and then `seen` has an entry, so
      // front() is valid.
      EXPECT_TRUE(seen.empty()) << seen.front().text.toStdString();
      // The log files exist while the store has the file open.
      for (const QString& file : {path, path + u"-wal"_s, path + u"-shm"_s}) {
        // All three files must be 0600 despite the umask of 0.
        EXPECT_EQ(Mode(file), mode_t(0600)) << file.toStdString();
      }
      EXPECT_EQ(store->Latest(u"a.example"_s, kSite)->answer, kFiledA);
      continue;
    }
    EXPECT_EQ(seen.size(), 1u);
    // With a wrong count, seen[0] may not exist, so the rest of the case is skipped.
    if (seen.size() != 1u) continue;
    EXPECT_EQ(seen[0].kind, *row.kind);
    EXPECT_TRUE(seen[0].text.contains(path)) << seen[0].text.toStdString();
    for (const QString& part : row.says) {
      EXPECT_TRUE(seen[0].text.contains(part))
          << seen[0].text.toStdString() << " lacks " << part.toStdString();
    }
    store.reset();
    EXPECT_EQ(Contents(path), before);
    EXPECT_EQ(Contents(path + u"-wal"_s), logBefore);
    EXPECT_EQ(Mode(path), modeBefore);
    // Nothing was made through the link.
    EXPECT_FALSE(QFileInfo::exists(elsewhere)) << "nothing made through the link";
  }
}

TEST(HistoryHeaderTest, TheFirstBytesSayWhoseFileItIs) {
  const QByteArray magic("SQLite format 3\0", 16);
  // 16 bytes of magic, 52 zero bytes, the 4-byte id, then 28 zero bytes: 100 bytes in all, with
  // the id at offset 68, where the SQLite header keeps the application id.
  auto header = [&](QByteArray id) {
    return magic + QByteArray(52, '\0') + id + QByteArray(28, '\0');
  };
  const struct {
    const char* name;
    QByteArray bytes;
    HistoryHeader expected;
  } rows[] = {
      {"no bytes", {}, HistoryHeader::Empty},
      {"text", "a.example\n", HistoryHeader::NotSqlite},
      {"a header cut short", header("CRVH").first(99), HistoryHeader::NotSqlite},
      {"another version's magic", "SQLite format 2" + header("CRVH").sliced(15),
       HistoryHeader::NotSqlite},
      {"a history's", header("CRVH"), HistoryHeader::Corvand},
      {"no program's", header(QByteArray(4, '\0')), HistoryHeader::Unmarked},
      {"another program's", header(test::Bytes("\0\0\0*")), HistoryHeader::OtherProgram},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ReadHistoryHeader(row.bytes), row.expected);
  }
}

// A disk that fills mid-run: the answers kept before it stay, and the warning says only the
// answers from then on are lost. The file-size limit stands in for the full disk: past it, a
// write fails as it does on one.
TEST_F(HistoryTest, ADiskThatFillsMidRunKeepsTheAnswersBefore) {
  auto store = Open();
  store->Record(u"before.example"_s, kSite, kFiledA);
  ASSERT_TRUE(store->IsOn());
  {
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit full = old;
    // The limit is the log's present size, so the first write that grows the log fails.
    full.rlim_cur = static_cast<rlim_t>(QFileInfo(Path() + u"-wal"_s).size());
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    // It stops as soon as the store turns off; 100 only bounds the loop.
    for (int i = 0; i < 100 && store->IsOn(); ++i) {
      store->Record(u"during-%1.example"_s.arg(i), kSite, kFiledB);
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
  }
  EXPECT_FALSE(store->IsOn());
  const std::vector<HistoryWarning> seen = Warnings();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, HistoryWarning::Kind::Unreadable);
  EXPECT_TRUE(seen[0].text.startsWith(u"cannot use the history file "_s + Path() + u": "_s))
      << seen[0].text.toStdString();
  EXPECT_TRUE(seen[0].text.endsWith(u"; answers from now on are not kept"_s))
      << seen[0].text.toStdString();
  store.reset();
  // Opened again once the limit is gone: the answer kept before the disk filled is still there.
  auto again = Open();
  ASSERT_TRUE(again->IsOn());
  EXPECT_EQ(again->Latest(u"before.example"_s, kSite)->answer, kFiledA);
}

TEST_F(HistoryTest, AnotherProgramsWriteIsWaitedForThenNamedAndReadsGoOnMeanwhile) {
  // A 300 ms busy timeout, so a held lock gives up quickly.
  auto store = Open(Path(), 300ms);
  store->Record(u"a.example"_s, kSite, kFiledA);
  SqliteError error;
  auto other = SqliteDb::Open(Path(), error);
  ASSERT_TRUE(other);
  // The other connection waits up to 5 s itself, so its own statements do not fail on the store's
  // lock.
  other->SetBusyTimeout(5000);

  // A short write of the other program is waited for.
  ASSERT_FALSE(other->Exec("BEGIN IMMEDIATE"));
  // The write lock is let go after 100 ms, within the store's 300 ms, so the store's write waits
  // for it and succeeds.
  std::thread releases([&other] {
    std::this_thread::sleep_for(100ms);
    (void)other->Exec("COMMIT");
  });
  store->Record(u"b.example"_s, kSite, kFiledA);
  releases.join();
  EXPECT_TRUE(store->IsOn());
  EXPECT_TRUE(Warnings().empty());

  // One held past the busy timeout: reads still work, the write gives up and says so once.
  ASSERT_FALSE(
      other->Exec("BEGIN IMMEDIATE; INSERT INTO answers (domain, site, status, number,"
                  " first_seen, last_seen) VALUES ('c.example', 'x', 'not-filed', '',"
                  " 1, 1)"));
  // The other connection holds the write lock with a row not yet committed; a read still gets the
  // committed answer.
  EXPECT_EQ(store->Latest(u"a.example"_s, kSite)->answer, kFiledA);
  // This write waits 300 ms, then gives up, and the store turns off.
  store->Record(u"d.example"_s, kSite, kFiledA);
  EXPECT_FALSE(store->IsOn());
  // An off store writes nothing and does not warn again.
  store->Record(u"e.example"_s, kSite, kFiledA);
  const std::vector<HistoryWarning> seen = Warnings();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, HistoryWarning::Kind::Busy);
  EXPECT_TRUE(seen[0].text.contains(u"held by another program"_s)) << seen[0].text.toStdString();
  // The other program's row is committed after all.
  ASSERT_FALSE(other->Exec("COMMIT"));
  other.reset();
  store.reset();

  // Nothing was harmed: the other program's row and the answers before are there.
  auto again = Open();
  EXPECT_TRUE(again->IsOn());
  // Three rows: a.example, b.example, and the other program's c.example.
  EXPECT_EQ(Rows(), 3);
  // d.example was given up, not kept later.
  EXPECT_FALSE(again->Latest(u"d.example"_s, kSite).has_value());
}

// 8 threads of 100 own answers each, plus 100 shared domains that every thread records with the
// same answer: 8 * 100 + 100 = 900 rows. Fresh between the writes puts reads among them.
TEST_F(HistoryTest, ManyThreadsAtOnceKeepEveryAnswerOnce) {
  auto store = Open();
  constexpr int kThreads = 8;
  constexpr int kEach = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < kEach; ++i) {
        store->Record(u"t%1-%2.example"_s.arg(t).arg(i), kSite, kFiledA);
        // Every thread gives the same answer for the shared domains: one row each.
        store->Record(u"shared-%1.example"_s.arg(i), kSite, kFiledB);
        (void)store->Fresh(u"shared-%1.example"_s.arg(i), kSite, 1h);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(Rows(), kThreads * kEach + kEach);
  EXPECT_TRUE(Warnings().empty());
}

}  // namespace
}  // namespace corvand
