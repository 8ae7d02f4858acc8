// corvand-standin-site: a stand-in for the filing-number lookup site on 127.0.0.1, serving
// made-up filings from a data file, so the application runs and is measured offline.
//
//   corvand-standin-site [--port N] [--page-bytes N] [--data FILE] [--kind K]
//                        [--markup classic|modern] [--api-key KEY] [--session-lifetime N]
//                        [--fail-names PATTERN:STATUS]... [--slow-down-names PATTERN:SECONDS]...
//                        [--say-slow-down-names PATTERN]... [--block-from N]
//                        | --help | --version
//
// GET /search/<domain> answers the site's result page; every other path gets 404. With
// --port 0 the system picks a free port, which is printed alone on a line on standard output.
// GET /requests-served answers how many requests came before it, for tests that count them.
// --markup modern writes the pages of another site, with other markers, for trying a site
// described in the settings file; --kind makes it another kind of site altogether (JSON, a
// POST, a cookie or a token first, JSONP, document.write), see kinds.h. The hostile options
// make it a hostile site, to try how a run copes: names refused with a status, names always
// asked to wait, names told "too many requests" in words, block pages from a request on.
#include "filings.h"
#include "kind_routes.h"
#include "kinds.h"
#include "platform.h"
#include "pushback.h"

#include <httplib.h>

#include <corvand/config.h>

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>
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
  corvand::standin::SiteSettings site;
};

[[noreturn]] void Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "corvand-standin-site: %s\n", problem);
  std::fprintf(stderr,
               "usage: corvand-standin-site [--port N] [--page-bytes N] [--data FILE]\n"
               "                            [--markup classic|modern]\n"
               "                            [--fail-names PATTERN:STATUS]...\n"
               "                            [--slow-down-names PATTERN:SECONDS]...\n"
               "                            [--block-from N]\n"
               "                            [--kind K] [--api-key KEY] [--session-lifetime N]\n"
               "                            [--say-slow-down-names PATTERN]...\n"
               "  --port N        port on 127.0.0.1 (default 8964; 0 picks a free one and\n"
               "                  prints it on standard output)\n"
               "  --page-bytes N  pad every page with a comment to at least N bytes\n"
               "  --data FILE     filings to serve (default: filings.tsv beside the sources,\n"
               "                  or in the installation's share/corvand)\n"
               "  --markup M      classic (default): the pages of the site built into Corvand;\n"
               "                  modern: another site's pages, with other markers, which\n"
               "                  Corvand reads once the site is described in its settings\n"
               "  --fail-names PATTERN:STATUS\n"
               "                  answer the domains that match PATTERN ('*' any run of\n"
               "                  characters, '?' one) with HTTP STATUS (200 to 599) and an\n"
               "                  empty body, every time; may be given more than once\n"
               "  --slow-down-names PATTERN:SECONDS\n"
               "                  answer the domains that match PATTERN with 429 Too Many\n"
               "                  Requests and Retry-After: SECONDS (0 to 86400), every time\n"
               "  --block-from N  from the Nth request on (counted from 1, every path), answer\n"
               "                  every domain with a block page: status 200 and no details\n"
               "                  section, as a site that has begun to block\n"
               "  --kind K        the kind of site: classic (default: the pages above),\n"
               "                  relay (GET /api/icp?domain=NAME, JSON), post-json (POST\n"
               "                  /v1/icp/query with {\"domain\":NAME}), cookie-html (GET / for\n"
               "                  a sid cookie, then GET /query?domain=NAME), token-json (POST\n"
               "                  /auth with X-Api-Key for a token, then GET /api/v2/icp/\n"
               "                  BASE64-OF-NAME), jsonp (GET /jsonp?callback=CB&name=NAME),\n"
               "                  docwrite (GET /js/query.js?d=NAME); --markup is for classic\n"
               "  --api-key KEY   the key token-json wants in X-Api-Key (default standin-key)\n"
               "  --session-lifetime N\n"
               "                  a cookie-html sid or token-json token serves N lookups, then\n"
               "                  is refused until the client fetches a new one (default: any)\n"
               "  --say-slow-down-names PATTERN\n"
               "                  answer the domains that match PATTERN with status 200 and the\n"
               "                  kind's \"too many requests\" answer, every time\n"
               "  The kinds other than classic answer --slow-down-names with their own \"too\n"
               "  many requests\" body and --block-from with their own \"blocked\" answer.\n"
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
        options.site.style.markup = corvand::standin::Markup::Classic;
      } else if (markup == "modern") {
        options.site.style.markup = corvand::standin::Markup::Modern;
      } else {
        Usage("--markup takes classic or modern");
      }
    } else if (arg == "--fail-names" || arg == "--slow-down-names") {
      const bool slowDown = arg == "--slow-down-names";
      QString error;
      const auto rule = corvand::standin::ParsePatternNumber(
          QString::fromLocal8Bit(value), slowDown ? 0 : 200, slowDown ? 86400 : 599, &error);
      if (!rule) {
        Usage((arg + ' ' +
               error.replace(u"NUMBER"_s, slowDown ? u"SECONDS"_s : u"STATUS"_s).toStdString())
                  .c_str());
      }
      corvand::standin::StatusRule statusRule;
      statusRule.pattern = rule->pattern;
      if (slowDown) {
        statusRule.status = 429;
        statusRule.retryAfter = QByteArray::number(rule->number);
      } else {
        statusRule.status = rule->number;
      }
      options.site.statusRules.Add(std::move(statusRule));
    } else if (arg == "--block-from") {
      const auto number = Number(value, 1LL << 62);
      if (!number || *number < 1) Usage("--block-from takes a request number from 1");
      options.site.blockFrom = *number;
    } else if (arg == "--kind") {
      const std::optional<corvand::standin::Kind> kind = corvand::standin::KindByName(value);
      if (!kind) {
        Usage(
            "--kind takes classic, relay, post-json, cookie-html, token-json, jsonp or "
            "docwrite");
      }
      options.site.kind = *kind;
    } else if (arg == "--say-slow-down-names") {
      options.site.sayTooMany.append(QString::fromLocal8Bit(value));
    } else if (arg == "--api-key") {
      options.site.apiKey = value;
      if (options.site.apiKey.isEmpty()) Usage("--api-key takes a key that is not empty");
    } else if (arg == "--session-lifetime") {
      const auto number = Number(value, 1 << 30);
      if (!number || *number < 1) Usage("--session-lifetime takes a number of lookups from 1");
      options.site.sessionLifetime = static_cast<int>(*number);
    } else {
      Usage(("unknown option " + arg).c_str());
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);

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
  corvand::platform::StopWaiter stopRequests;

  httplib::Server server;
  // Without the library's SO_REUSEPORT: a second site on a port in use would start and take a
  // share of the requests. SO_REUSEADDR stays, so a site restarted at once finds its port free.
  server.set_socket_options(
      [](socket_t socket) { corvand::platform::KeepPortOwn(static_cast<std::intptr_t>(socket)); });
  options.site.style.pageBytes = options.pageBytes;
  const qsizetype filings = table->byDomain.size();
  const corvand::standin::Kind kind = options.site.kind;
  corvand::standin::KindSite site(std::move(options.site), *table);
  site.Install(server);
  std::atomic<long long> requestsServed{0};
  server.set_logger([&requestsServed](const httplib::Request& request, const httplib::Response&) {
    if (request.path != "/requests-served") ++requestsServed;
  });
  server.Get("/requests-served",
             [&requestsServed](const httplib::Request&, httplib::Response& response) {
               response.set_content(std::to_string(requestsServed.load()) + "\n", "text/plain");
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
  // The classic site's banner stays as it always was; the others name their kind.
  const std::string named = kind == corvand::standin::Kind::Classic
                                ? std::string()
                                : std::string(" (") + corvand::standin::KindName(kind) + ')';
  std::fprintf(stderr, "corvand-standin-site: serving %lld filings on http://%s:%d%s%s\n",
               static_cast<long long>(filings), host, port, corvand::standin::LookupPath(kind),
               named.c_str());

  std::atomic<bool> listenEnded{false};
  std::thread stopper([&server, &listenEnded, &stopRequests] {
    stopRequests.Wait();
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
    stopRequests.Wake();
    stopper.join();
  }
  return served ? 0 : 1;
}
