// A second process on a history file, for the tests of two processes and of a kill mid-run:
// records answers one by one and prints how many it has recorded after each.
//   history_writer FILE PREFIX COUNT [shared] [batch=N] [batch-ms=T] [then-wait]
// records PREFIX0, PREFIX1, ... (COUNT of them, or without end for 0) and, with shared, after
// each also "shared-<i>" with the same answer every writer gives it. batch=N and batch-ms=T
// commit the answers in batches (one transaction each, by default); then-wait keeps the
// program, and its batch, alive after the last answer until it is killed. A history warning
// goes to standard error and ends the program with status 3.
#include "history/history_store.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <cstdio>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() < 4) {
    std::fprintf(stderr,
                 "usage: history_writer FILE PREFIX COUNT [shared] [batch=N] [batch-ms=T] "
                 "[then-wait]\n");
    return 2;
  }
  const QString site = u"http://site.example/search/"_s;
  corvand::HistoryOptions options;
  options.warn = [](const corvand::HistoryWarning& warning) {
    std::fprintf(stderr, "%s\n", warning.text.toUtf8().constData());
    std::fflush(stderr);
    std::_Exit(3);
  };
  bool shared = false;
  bool thenWait = false;
  for (const QString& word : args.mid(4)) {
    if (word == u"shared"_s) shared = true;
    if (word == u"then-wait"_s) thenWait = true;
    if (word.startsWith(u"batch="_s)) options.batchAnswers = word.mid(6).toInt();
    if (word.startsWith(u"batch-ms="_s)) {
      options.batchTime = std::chrono::milliseconds(word.mid(9).toLongLong());
    }
  }
  const auto store = corvand::HistoryStore::Open(args[1], options);
  const long count = args[3].toLong();
  for (long i = 0; count == 0 || i < count; ++i) {
    const corvand::Answer answer{corvand::AnswerStatus::Filed, u"京ICP备%1号"_s.arg(i)};
    store->Record(args[2] + QString::number(i), site, answer);
    if (shared) store->Record(u"shared-"_s + QString::number(i), site, answer);
    std::printf("%ld\n", i + 1);
    std::fflush(stdout);
  }
  while (thenWait) QThread::sleep(1);
  return 0;
}
