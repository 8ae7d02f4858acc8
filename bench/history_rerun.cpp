// A daily rerun answered by the history, end to end: corvand-cli over 10,000 domains whose
// answers are all within --max-age, so no request is sent, against the same program copying
// the same records from an earlier TSV output with --resume. Both are whole program runs
// (start, read the list, answer every line, write every record), timed from outside.
#include "history/history_store.h"
#include "records/records.h"
#include "support/figures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// A port nothing listens on: a request, if one were sent, would fail and the run exit with 1.
const QString kSite = u"http://127.0.0.1:9/search/"_s;
constexpr int kRuns = 3;

QString Domain(int i) {
  return u"d%1.example"_s.arg(i, 5, 10, QChar(u'0'));
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The shortest of a few runs, in seconds; a negative value when a run did not end with 0.
double TimeRun(const QStringList& args, const QString& dataHome) {
  double best = std::numeric_limits<double>::max();
  for (int run = 0; run < kRuns; ++run) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_DATA_HOME"_s, dataHome);
    process.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    process.start(QString::fromUtf8(CORVAND_CLI_PATH), args);
    if (!process.waitForFinished(600'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
      std::fprintf(stderr, "corvand-cli %s: exit %d: %s\n",
                   args.join(u' ').toLocal8Bit().constData(), process.exitCode(),
                   process.readAllStandardError().constData());
      return -1;
    }
    best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e9);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int domains = 10'000;
  const QStringList arguments = QCoreApplication::arguments();
  if (const qsizetype at = arguments.indexOf(u"--domains"_s); at >= 0) {
    domains = arguments.value(at + 1).toInt();
  }
  QString workers = u"1"_s;
  if (const qsizetype at = arguments.indexOf(u"--workers"_s); at >= 0) {
    workers = arguments.value(at + 1);
  }
  if (domains < 1) {
    std::fprintf(stderr, "usage: corvand-bench-history-rerun [--domains N] [--workers N]\n");
    return 2;
  }

  QTemporaryDir dir;
  const QString list = dir.filePath(u"domains.txt"_s);
  const QString history = dir.filePath(u"history.sqlite"_s);
  const QString tsv = dir.filePath(u"earlier.tsv"_s);
  QByteArray listBytes;
  QByteArray tsvBytes;
  {
    const auto store = corvand::HistoryStore::Open(history);
    for (int i = 0; i < domains; ++i) {
      const bool filed = i % 3 != 0;
      const corvand::Answer answer{
          filed ? corvand::AnswerStatus::Filed : corvand::AnswerStatus::NotFiled,
          filed ? u"京ICP备%1号"_s.arg(10'000'000 + i) : QString()};
      store->Record(Domain(i), kSite, answer);
      listBytes += Domain(i).toUtf8() + '\n';
      corvand::LineRecord record;
      record.lineNumber = i + 1;
      record.domain = Domain(i);
      record.status =
          filed ? corvand::LookupOutcome::Status::Filed : corvand::LookupOutcome::Status::NotFiled;
      record.number = answer.number;
      tsvBytes += corvand::FormatTsv(record);
    }
    if (!store->IsOn()) {
      std::fprintf(stderr, "the history could not be made\n");
      return 1;
    }
  }
  if (!WriteFile(list, listBytes) || !WriteFile(tsv, tsvBytes)) {
    std::fprintf(stderr, "cannot write the inputs\n");
    return 1;
  }

  const QString dataHome = dir.filePath(u"data"_s);
  const QStringList common{u"--base-url"_s, kSite,          u"--format"_s, u"tsv"_s,
                           u"--quiet"_s,    u"--workers"_s, workers};
  const double cached =
      TimeRun(common + QStringList{u"--history"_s, history, u"--max-age"_s, u"1d"_s, u"-o"_s,
                                   dir.filePath(u"cached.tsv"_s), list},
              dataHome);
  const double resumed =
      TimeRun(common + QStringList{u"--no-history"_s, u"--resume"_s, tsv, u"-o"_s,
                                   dir.filePath(u"resumed.tsv"_s), list},
              dataHome);
  if (cached < 0 || resumed < 0) return 1;
  const std::string title = "history rerun: " + std::to_string(domains) +
                            " domains all within --max-age, corvand-cli --workers " +
                            workers.toStdString() + " end to end";
  corvand::bench::PrintAbsoluteFigure(title, cached, 2.0, "s");
  corvand::bench::PrintFigure(title + ", against --resume from a TSV output", cached, resumed, 0);
  return 0;
}
