// A lookup site whose every answer takes a fixed time, as a far-away site's would: for runs
// whose length is set by waiting, not by work. One thread serves every connection from one
// event loop (epoll), so the site itself adds no thread per request to what is measured.
#pragma once

#include <QByteArray>
#include <chrono>
#include <thread>

namespace corvand::bench {

class DelayedSite {
 public:
  // Listens on a free loopback port; each request is answered `delay` after it has come in
  // whole, with one small result page that holds a filing number, and the connection closed.
  // Throws std::runtime_error when the socket cannot be set up.
  explicit DelayedSite(std::chrono::milliseconds delay);
  ~DelayedSite();
  DelayedSite(const DelayedSite&) = delete;
  DelayedSite& operator=(const DelayedSite&) = delete;

  int Port() const { return port_; }

 private:
  void Serve();

  const std::chrono::milliseconds delay_;
  const QByteArray reply_;
  int listener_ = -1;
  int epoll_ = -1;
  int wake_ = -1;  // an eventfd that ends the loop
  int port_ = 0;
  std::thread thread_;
};

}  // namespace corvand::bench
