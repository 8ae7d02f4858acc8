// corvand-standin-site: a stand-in for the filing-number lookup site on 127.0.0.1, serving
// made-up filings from a data file, so the application runs and is measured offline.
//
//   corvand-standin-site [--port N] [--page-bytes N] [--data FILE] [--markup classic|modern]
//                        | --help | --version
//
// GET /search/<domain> answers the site's result page; every other path gets 404. With
// --port 0 the system picks a free port, which is printed alone on a line on standard output.
// --markup modern writes the pages of another site, with other markers, for trying a site
// described in the settings file.
#include "filings.h"
#include "pages.h"

#include <httplib.h>

#include <corvand/config.h>

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <pthread.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The filings beside the sources in a build tree, else those the installation put beside the
// program (../share/corvand from its folder).
QString DefaultDataFile() {
  const QString inSources = QString::fromUtf8(CORVAND_STANDIN_DEFAULT_DATA);
  if (QFileInfo::exists(inSources)) return inSources;
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return inSources;
  return QString::fromStdString(
      (program.parent_path() / CORVAND_STANDIN_INSTALLED_DATA).lexically_normal().string());
}

struct Options {
  int port = 8964;
  qsizetype pageBytes = 0;
  QString dataFile = DefaultDataFile();
  corvand::standin::Markup markup = corvand::standin::Markup::Classic;
};

[[noreturn]] void Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "corvand-standin-site: %s\n", problem);
  std::fprintf(stderr,
               "usage: corvand-standin-site [--port N] [--page-bytes N] [--data FILE]\n"
               "                            [--markup classic|modern]\n"
               "  --port N        port on 127.0.0.1 (default 8964; 0 picks a free one and\n"
               "                  prints it on standard output)\n"
               "  --page-bytes N  pad every page with a comment to at least N bytes\n"
               "  --data FILE     filings to serve (default: filings.tsv beside the sources,\n"
               "                  or in the installation's share/corvand)\n"
               "  --markup M      classic (default): the pages of the site built into Corvand;\n"
               "                  modern: another site's pages, with other markers, which\n"
               "                  Corvand reads once the site is described in its settings\n"
               "  --version       show the version and exit\n");
  std::exit(problem ? 2 : 0);
}

std::optional<long long> Number(const char* text, long long max) {
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > max) return std::nullopt;
  return value;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") Usage(nullptr);
    if (arg == "--version") {
      std::printf("corvand-standin-site %s\n",
                  QString::fromUtf16(corvand::config::kVersion).toUtf8().constData());
      std::exit(0);
    }
    if (i + 1 >= argc) Usage(("missing value after " + arg).c_str());
    const char* value = argv[++i];
    if (arg == "--port") {
      const auto port = Number(value, 65535);
      if (!port) Usage("--port takes a number from 0 to 65535");
      options.port = static_cast<int>(*port);
    } else if (arg == "--page-bytes") {
      const auto bytes = Number(value, 256LL * 1024 * 1024);
      if (!bytes) Usage("--page-bytes takes a number from 0 to 268435456");
      options.pageBytes = static_cast<qsizetype>(*bytes);
    } else if (arg == "--data") {
      options.dataFile = QString::fromLocal8Bit(value);
    } else if (arg == "--markup") {
      const std::string markup = value;
      if (markup == "classic") {
        options.markup = corvand::standin::Markup::Classic;
      } else if (markup == "modern") {
        options.markup = corvand::standin::Markup::Modern;
      } else {
        Usage("--markup takes classic or modern");
      }
    } else {
      Usage(("unknown option " + arg).c_str());
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);

  QFile file(options.dataFile);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "corvand-standin-site: cannot read %s: %s\n", qPrintable(options.dataFile),
                 qPrintable(file.errorString()));
    return 1;
  }
  QString error;
  const std::optional<corvand::standin::FilingTable> table =
      corvand::standin::ParseFilings(QString::fromUtf8(file.readAll()), &error);
  if (!table) {
    std::fprintf(stderr, "corvand-standin-site: %s: %s\n", qPrintable(options.dataFile),
                 qPrintable(error));
    return 1;
  }

  // Ctrl+C and SIGTERM stop the server cleanly; they are taken by one waiting thread, so no
  // other thread is interrupted.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  httplib::Server server;
  // Without the library's SO_REUSEPORT: a second site on a port in use would start and take a
  // share of the requests. SO_REUSEADDR stays, so a site restarted at once finds its port free.
  server.set_socket_options([](socket_t socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.Get(R"(/search/(.*))", [&](const httplib::Request& request, httplib::Response& response) {
    const QString domain = QString::fromStdString(request.matches[1].str());
    std::optional<corvand::standin::Filing> filing;
    if (const auto found = table->byDomain.constFind(domain); found != table->byDomain.cend()) {
      filing = *found;
    }
    const corvand::standin::Page page =
        corvand::standin::ResultPage(domain, filing, options.pageBytes, options.markup);
    response.set_content(page.body.constData(), static_cast<size_t>(page.body.size()),
                         page.contentType.constData());
  });

  const char* host = "127.0.0.1";
  int port = options.port;
  errno = 0;
  if (port == 0) {
    port = server.bind_to_any_port(host);
  } else if (!server.bind_to_port(host, port)) {
    port = -1;
  }
  if (port <= 0) {
    // The library closes the socket after the failed bind or listen, which leaves errno alone.
    const int why = errno;
    std::fprintf(stderr, "corvand-standin-site: cannot listen on %s:%d%s%s\n", host, options.port,
                 why != 0 ? ": " : "", why != 0 ? std::strerror(why) : "");
    return 1;
  }
  if (options.port == 0) {
    std::printf("%d\n", port);
    std::fflush(stdout);
  }
  std::fprintf(stderr, "corvand-standin-site: serving %lld filings on http://%s:%d/search/\n",
               static_cast<long long>(table->byDomain.size()), host, port);

  std::atomic<bool> listenEnded{false};
  std::thread stopper([&server, &listenEnded, stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    // The server ignores a stop that comes before it listens, and a signal sent right after
    // the port is printed does: wait until it listens (or has given up) so no stop is lost.
    while (!server.is_running() && !listenEnded.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    server.stop();
  });
  const bool served = server.listen_after_bind();
  listenEnded = true;
  // When listening ended by itself, wake the waiting thread so it can be joined.
  if (stopper.joinable()) {
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
  }
  return served ? 0 : 1;
}
