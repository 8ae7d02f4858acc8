// A second process on a history file, for the tests of two processes and of a kill mid-run:
// records answers one by one and prints how many are stored after each.
//   history_writer FILE PREFIX COUNT [SHARED]
// records PREFIX0, PREFIX1, ... (COUNT of them, or without end for 0) and, with SHARED, after
// each also "shared-<i>" with the same answer every writer gives it. A history warning goes
// to standard error and ends the program with status 3.
#include "history/history_store.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: history_writer FILE PREFIX COUNT [SHARED]\n");
    return 2;
  }
  const QString site = u"http://site.example/search/"_s;
  corvand::HistoryOptions options;
  options.warn = [](const corvand::HistoryWarning& warning) {
    std::fprintf(stderr, "%s\n", warning.text.toUtf8().constData());
    std::fflush(stderr);
    std::_Exit(3);
  };
  const auto store = corvand::HistoryStore::Open(args[1], options);
  const long count = args[3].toLong();
  const bool shared = args.size() > 4;
  for (long i = 0; count == 0 || i < count; ++i) {
    const corvand::Answer answer{corvand::AnswerStatus::Filed, u"京ICP备%1号"_s.arg(i)};
    store->Record(args[2] + QString::number(i), site, answer);
    if (shared) store->Record(u"shared-"_s + QString::number(i), site, answer);
    std::printf("%ld\n", i + 1);
    std::fflush(stdout);
  }
  return 0;
}
