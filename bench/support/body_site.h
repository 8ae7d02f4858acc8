// A lookup site for memory figures, in a child process with one thread and poll(): the
// process doing the lookups pays for the lookups alone, not for a thread or a buffer per
// connection of the site.
#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QString>

namespace corvand::bench {

class BodySite {
 public:
  // A request whose target holds "endless" gets a 200 head without framing, then body bytes
  // for as long as the client reads; one whose target holds "small" gets `smallPage`; any
  // other gets `page`. Pages go as 200 "text/html; charset=utf-8" with a Content-Length.
  // Throws std::runtime_error when the site cannot be set up.
  BodySite(const QByteArray& page, const QByteArray& smallPage);
  ~BodySite();
  BodySite(const BodySite&) = delete;
  BodySite& operator=(const BodySite&) = delete;

  // "http://127.0.0.1:<port>/search/"
  QString BaseUrl() const;

 private:
  pid_t child_ = -1;
  int port_ = 0;
};

}  // namespace corvand::bench
