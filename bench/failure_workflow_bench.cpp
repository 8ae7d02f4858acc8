// The failure workflow on a 1,000,000-line list: the records Start takes, one outcome kept, the
// export as CSV and as an xlsx workbook, and the marks redrawn after a scroll through a list
// whose every line failed.
#include "export_results.h"
#include "failure_marks.h"
#include "memo_pane.h"
#include "records/records.h"
#include "run_records.h"
#include "support/figures.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLines = 1'000'000;

const QString& MillionLines() {
  static const QString text = [] {
    QString lines;
    lines.reserve(kLines * 16);
    for (int i = 0; i < kLines; ++i) lines += u"d%1.example\n"_s.arg(i, 7, 10, QChar(u'0'));
    return lines;
  }();
  return text;
}

corvand::MemoPane& ListPane() {
  static corvand::MemoPane* pane = [] {
    auto* made = new corvand::MemoPane;
    made->resize(221, 293);
    made->setPlainText(MillionLines());
    made->show();
    QCoreApplication::processEvents();
    return made;
  }();
  return *pane;
}

corvand::LookupOutcome Refused(const QString& domain) {
  corvand::LookupOutcome outcome;
  outcome.status = corvand::LookupOutcome::Status::Failed;
  outcome.domain = domain;
  outcome.failureReason = u"connection refused"_s;
  return outcome;
}

// Every line refused, as with the site down.
const corvand::RunRecords& AllRefused() {
  static const corvand::RunRecords* records = [] {
    auto* made = new corvand::RunRecords;
    made->Begin(kLines, ListPane().document()->toRawText());
    for (int i = 0; i < kLines; ++i) made->Record(i, Refused(made->At(i).domain));
    return made;
  }();
  return *records;
}

// The yardstick for Start: copying the list's text out of the pane.
void BM_ListText_1M(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ListPane().document()->toRawText());
}
BENCHMARK(BM_ListText_1M)->Unit(benchmark::kMillisecond);

// What Start adds: the copy, and a record per line that points into it.
void BM_RecordsAtStart_1M(benchmark::State& state) {
  corvand::RunRecords records;
  for (auto _ : state) {
    records.Begin(kLines, ListPane().document()->toRawText());
    benchmark::DoNotOptimize(records.LineCount());
  }
}
BENCHMARK(BM_RecordsAtStart_1M)->Unit(benchmark::kMillisecond);

void BM_RecordOneOutcome(benchmark::State& state) {
  corvand::RunRecords records;
  records.Begin(kLines, ListPane().document()->toRawText());
  const corvand::LookupOutcome outcome = Refused(u"d0500000.example"_s);
  for (auto _ : state) records.Record(500'000, outcome);
}
BENCHMARK(BM_RecordOneOutcome)->Unit(benchmark::kNanosecond);

// The yardstick for the export: the same rows, formatted beforehand, each formatted again and
// written to a plain file in blocks: no records to read, no temporary file to rename.
void BM_CsvRowsToAFile_1M(benchmark::State& state) {
  const corvand::RunRecords& records = AllRefused();
  std::vector<corvand::LineRecord> rows;
  rows.reserve(kLines);
  for (int i = 0; i < kLines; ++i) rows.push_back(records.At(i));
  QTemporaryDir dir;
  QFile file(dir.filePath(u"plain.csv"_s));
  for (auto _ : state) {
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) state.SkipWithError("no file");
    QByteArray block;
    for (const corvand::LineRecord& row : rows) {
      block += corvand::FormatCsv(row);
      if (block.size() >= 64 * 1024) {
        file.write(block);
        block.clear();
      }
    }
    file.write(block);
    file.close();
  }
}
BENCHMARK(BM_CsvRowsToAFile_1M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportCsv_1M(benchmark::State& state) {
  const corvand::RunRecords& records = AllRefused();
  QTemporaryDir dir;
  const QString path = dir.filePath(u"export.csv"_s);
  for (auto _ : state) {
    if (!corvand::SaveExport(path, records, corvand::ExportFormat::Csv).isEmpty()) {
      state.SkipWithError("the export failed");
    }
  }
}
BENCHMARK(BM_ExportCsv_1M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportXlsx_1M(benchmark::State& state) {
  const corvand::RunRecords& records = AllRefused();
  QTemporaryDir dir;
  const QString path = dir.filePath(u"export.xlsx"_s);
  for (auto _ : state) {
    if (!corvand::SaveExport(path, records, corvand::ExportFormat::Xlsx).isEmpty()) {
      state.SkipWithError("the export failed");
    }
  }
}
BENCHMARK(BM_ExportXlsx_1M)->Unit(benchmark::kMillisecond)->Iterations(1);

// A page down through the list with every line marked: only the lines in view are.
void BM_MarksAfterAScroll_1MFailed(benchmark::State& state) {
  corvand::MemoPane& pane = ListPane();
  corvand::FailureMarks marks(pane, AllRefused());
  marks.Follow();
  QScrollBar* bar = pane.verticalScrollBar();
  const int step = bar->pageStep();
  for (auto _ : state) {
    bar->setValue(bar->value() + step >= bar->maximum() ? 0 : bar->value() + step);
  }
  if (pane.extraSelections().isEmpty()) state.SkipWithError("no line was marked");
}
BENCHMARK(BM_MarksAfterAScroll_1MFailed)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Filling the pane takes seconds; it belongs to no figure.
  AllRefused();
  return corvand::bench::RunWithFigures(
      argc, argv,
      {
          {"records at Start of a 1,000,000-line run (against copying the list's text)",
           "BM_RecordsAtStart_1M", "BM_ListText_1M", 3.0},
          {"keeping one lookup's record", "BM_RecordOneOutcome", "", 0.000002},
          {"export of 1,000,000 records as CSV (against the same rows written to a plain file)",
           "BM_ExportCsv_1M/iterations:3", "BM_CsvRowsToAFile_1M/iterations:3", 1.5},
          {"export of 1,000,000 records as an xlsx workbook (against the same as CSV)",
           "BM_ExportXlsx_1M/iterations:1", "BM_ExportCsv_1M/iterations:3", 2.0},
          {"failure marks after a page down in a 1,000,000-line list, every line failed",
           "BM_MarksAfterAScroll_1MFailed", "", 0.001},
      });
}
