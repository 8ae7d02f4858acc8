// The routes of the stand-in site for its kind, and the hostile answers every kind gives in
// its own words.
#pragma once

#include "filings.h"
#include "kinds.h"
#include "pushback.h"
#include "sessions.h"

#include <QByteArray>
#include <QStringList>
#include <mutex>
#include <optional>

namespace httplib {
class Server;
struct Response;
}  // namespace httplib

namespace corvand::standin {

struct SiteSettings {
  Kind kind = Kind::Classic;
  Style style{};
  NameRules statusRules{};   // --fail-names and --slow-down-names
  QStringList sayTooMany{};  // patterns of the names answered "too many requests" in words
  std::optional<long long> blockFrom{};
  QByteArray apiKey = QByteArrayLiteral("standin-key");
  std::optional<int> sessionLifetime{};  // lookups per sid or token
};

class KindSite {
 public:
  KindSite(SiteSettings settings, FilingTable table);

  // Adds the kind's routes to `server`, and the count of every request it gets.
  void Install(httplib::Server& server);

 private:
  struct Verdict {
    std::optional<NameRules::Refusal> refusal;
    bool tooMany = false;
    bool blocked = false;
  };
  // What the hostile options make of a request about `domain`.
  Verdict Judge(const QString& domain);
  // Answers a request about `domain`, in the kind's words.
  void Answer(const QString& domain, httplib::Response& response, const Style& style);
  void Answer(const QString& domain, httplib::Response& response) {
    Answer(domain, response, settings_.style);
  }

  void InstallCookieGate(httplib::Server& server);
  void InstallTokenGate(httplib::Server& server);

  SiteSettings settings_;
  const FilingTable table_;
  Sessions sessions_;
  // The hostile answers count requests and names across the server's threads.
  std::mutex mutex_;
  long long requests_ = 0;
};

}  // namespace corvand::standin
