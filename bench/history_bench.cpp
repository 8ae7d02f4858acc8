// The history's costs: what a rerun of 10,000 domains spends finding their latest answers in
// the store (opening and checking the file included), against reading the same records from
// a TSV output; and what one lookup's answer costs to record.
#include "history/history_store.h"
#include "history/sqlite_db.h"
#include "records/record_reader.h"
#include "records/records.h"
#include "support/figures.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

constexpr int kDomains = 10'000;
// Earlier answers per domain besides the latest: a history that has seen some changes.
constexpr int kEarlierAnswers = 2;
const QString kSite = u"http://127.0.0.1:8964/search/"_s;

QString Domain(int i) {
  return u"d%1.example"_s.arg(i, 5, 10, QChar(u'0'));
}

struct Files {
  QTemporaryDir dir;
  QString history;
  QString tsv;
};

// The store as a daily run over the list would leave it after a few changes, and the same
// latest answers as the TSV output of a run. Filled in one transaction: setting up is no
// figure.
const Files& Prepared() {
  static const Files* files = [] {
    auto* made = new Files;
    made->history = made->dir.filePath(u"history.sqlite"_s);
    made->tsv = made->dir.filePath(u"run.tsv"_s);
    corvand::HistoryStore::Open(made->history);  // makes the file and its table
    corvand::SqliteError error;
    auto db = corvand::SqliteDb::Open(made->history, error);
    (void)db->Exec("BEGIN");
    auto insert = db->Prepare(
        "INSERT INTO answers (domain, site, status, number, first_seen, last_seen)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
        error);
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    QByteArray tsv;
    for (int round = 0; round <= kEarlierAnswers; ++round) {
      for (int i = 0; i < kDomains; ++i) {
        const bool filed = (i + round) % 3 != 0;
        const QString number =
            filed ? u"京ICP备%1号-%2"_s.arg(i, 8, 10, QChar(u'0')).arg(round) : QString();
        insert->Bind(1, Domain(i));
        insert->Bind(2, kSite);
        insert->Bind(3, filed ? u"filed"_s : u"not-filed"_s);
        insert->Bind(4, number);
        insert->Bind(5, now - (kEarlierAnswers - round) * 86'400'000LL);
        int code = 0;
        while (insert->Step(code)) {
        }
        insert->Reset();
        if (round == kEarlierAnswers) {
          corvand::LineRecord record;
          record.lineNumber = i + 1;
          record.domain = Domain(i);
          record.status = filed ? corvand::LookupOutcome::Status::Filed
                                : corvand::LookupOutcome::Status::NotFiled;
          record.number = number;
          tsv += corvand::FormatTsv(record);
        }
      }
    }
    (void)db->Exec("COMMIT");
    QFile file(made->tsv);
    if (file.open(QIODevice::WriteOnly)) file.write(tsv);
    return made;
  }();
  return *files;
}

// The reference: a rerun that took its answers from the last run's TSV output instead.
void BM_LatestFromTsv_10k(benchmark::State& state) {
  const Files& files = Prepared();
  for (auto _ : state) {
    QFile file(files.tsv);
    if (!file.open(QIODevice::ReadOnly)) state.SkipWithError("no file");
    const corvand::RecordsRead read = corvand::ReadRecords(file.readAll());
    if (read.records.size() != kDomains) state.SkipWithError("records missing");
  }
}
BENCHMARK(BM_LatestFromTsv_10k)->Unit(benchmark::kMillisecond);

// Opening (with its check of the file) and one age query per domain, as the cache makes them.
void BM_LatestFromHistory_10k(benchmark::State& state) {
  const Files& files = Prepared();
  for (auto _ : state) {
    const auto store = corvand::HistoryStore::Open(files.history);
    int found = 0;
    for (int i = 0; i < kDomains; ++i) {
      if (store->Fresh(Domain(i), kSite, std::chrono::hours(12))) ++found;
    }
    if (found != kDomains) state.SkipWithError("answers missing");
  }
}
BENCHMARK(BM_LatestFromHistory_10k)->Unit(benchmark::kMillisecond);

// One lookup's answer kept: the same answer again, so only its time moves on (the common
// case of a daily run), in a transaction of its own.
void BM_RecordOneAnswer(benchmark::State& state) {
  const Files& files = Prepared();
  const auto store = corvand::HistoryStore::Open(files.history);
  const corvand::Answer answer{corvand::AnswerStatus::NotFiled, {}};
  int i = 0;
  for (auto _ : state) {
    store->Record(Domain(i), kSite, answer);
    i = (i + 3) % kDomains;
  }
}
BENCHMARK(BM_RecordOneAnswer)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Prepared();
  return corvand::bench::RunWithFigures(
      argc, argv,
      {
          {"latest answers of 10,000 domains from the history, opening included (against "
           "reading the same records from a TSV file)",
           "BM_LatestFromHistory_10k", "BM_LatestFromTsv_10k", 0},
          {"the same, against the whole rerun's budget", "BM_LatestFromHistory_10k", "", 2.0},
          {"recording one lookup's answer", "BM_RecordOneAnswer", "", 0},
      });
}
