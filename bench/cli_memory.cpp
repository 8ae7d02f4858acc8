// What corvand-cli holds for each line of its list: the whole program's peak resident memory
// over a long list against the same program over a one-line list, both against the stand-in
// site, divided by the long list's lines, printed beside the list's own size a line.
//
//   corvand-bench-cli-memory [--lines N] [--workers N]
#include "standin_process.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

extern char** environ;

using namespace Qt::StringLiterals;

namespace {

// Bytes a line the program may hold beyond the list's own: its text kept once (two bytes a
// character) and a few bytes of bookkeeping.
constexpr double kGoalRatio = 4.0;

struct Peak {
  bool ok = false;
  long kb = 0;  // the child's peak resident memory
};

// Runs the program to its end; its own rusage gives the peak, which no sampling could miss.
Peak RunCli(const QStringList& arguments) {
  std::vector<QByteArray> storage;
  storage.push_back(QByteArray(CORVAND_CLI_PROGRAM));
  for (const QString& argument : arguments) storage.push_back(argument.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return {};
  Peak peak;
  peak.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  peak.kb = usage.ru_maxrss;
  if (!peak.ok) std::fprintf(stderr, "corvand-cli exited with status %d\n", status);
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  int lines = 200'000;
  QString workers = u"8"_s;
  if (const qsizetype at = arguments.indexOf(u"--lines"_s); at >= 0) {
    lines = arguments.value(at + 1).toInt();
  }
  if (const qsizetype at = arguments.indexOf(u"--workers"_s); at >= 0) {
    workers = arguments.value(at + 1);
  }
  if (lines < 2) {
    std::fprintf(stderr, "usage: corvand-bench-cli-memory [--lines N] [--workers N]\n");
    return 2;
  }

  QTemporaryDir dir;
  // The settings and history of whoever runs this stay out of it.
  qputenv("XDG_CONFIG_HOME", dir.filePath(u"config"_s).toLocal8Bit());
  qputenv("XDG_DATA_HOME", dir.filePath(u"data"_s).toLocal8Bit());
  const QString longList = dir.filePath(u"long.txt"_s);
  const QString shortList = dir.filePath(u"short.txt"_s);
  QByteArray listBytes;
  for (int i = 1; i <= lines; ++i) listBytes += "d" + QByteArray::number(i) + ".example\n";
  {
    QFile file(longList);
    QFile one(shortList);
    if (!file.open(QIODevice::WriteOnly) || file.write(listBytes) != listBytes.size() ||
        !one.open(QIODevice::WriteOnly) || one.write("d1.example\n") != 11) {
      std::fprintf(stderr, "cannot write the lists\n");
      return 1;
    }
  }

  corvand::test::StandinProcess site(QString::fromUtf8(CORVAND_STANDIN_SITE), {});
  const QStringList common{u"--no-history"_s, u"--quiet"_s,   u"--format"_s,  u"tsv"_s,
                           u"-o"_s,           u"/dev/null"_s, u"--workers"_s, workers,
                           u"--base-url"_s,   site.BaseUrl()};
  const Peak reference = RunCli(common + QStringList{shortList});
  const Peak peak = RunCli(common + QStringList{longList});
  if (!reference.ok || !peak.ok) return 1;

  const double listPerLine = static_cast<double>(listBytes.size()) / lines;
  const double heldPerLine = static_cast<double>(peak.kb - reference.kb) * 1024.0 / lines;
  const double ratio = heldPerLine / listPerLine;
  std::printf(
      "FIGURE corvand-cli over %d lines, %s workers: %.0f bytes a line (peak %.1f MB against "
      "%.1f MB for one line) against the list's own %.1f bytes a line, %.1fx (goal at most "
      "%.0fx)%s\n",
      lines, workers.toUtf8().constData(), heldPerLine, static_cast<double>(peak.kb) * 1024 / 1e6,
      static_cast<double>(reference.kb) * 1024 / 1e6, listPerLine, ratio, kGoalRatio,
      ratio <= kGoalRatio ? "  [goal met]" : "  [GOAL MISSED]");
  return 0;
}
