#include "interrupt_notifier.h"

#include <fcntl.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <csignal>
#include <iterator>

namespace corvand {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal handler may only touch lock-free atomics and call async-signal-safe functions,
// so it writes the signal's number into a pipe and the event loop does the rest.
int gPipe[2] = {-1, -1};
volatile std::sig_atomic_t gSignals = 0;
struct sigaction gPrevious[std::size(kSignals)]{};

void OnSignal(int signal) {
  gSignals = gSignals + 1;
  if (gSignals > 2) {
    // The event loop has not taken the first two: nothing will be written in order any more.
    static const char kNewline = '\n';
    [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, &kNewline, 1);
    ::_exit(128 + signal);
  }
  const auto byte = static_cast<char>(signal);
  [[maybe_unused]] const auto ignored = ::write(gPipe[1], &byte, 1);
}

}  // namespace

InterruptNotifier::InterruptNotifier(QObject* parent) : QObject(parent) {
  if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &InterruptNotifier::Drain);

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Restarting keeps the workers' blocking calls from failing with EINTR because of us.
  action.sa_flags = SA_RESTART;
  gSignals = 0;
  installed_ = true;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    installed_ = ::sigaction(kSignals[i], &action, &gPrevious[i]) == 0 && installed_;
    // Under nohup the hang-up is ignored on purpose, and stays so.
    if (kSignals[i] == SIGHUP && gPrevious[i].sa_handler == SIG_IGN) {
      ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    }
  }
}

InterruptNotifier::~InterruptNotifier() {
  if (notifier_) {
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    }
  }
  delete notifier_;
  for (int& fd : gPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void InterruptNotifier::Drain() {
  char buffer[64];
  for (;;) {
    const auto got = ::read(gPipe[0], buffer, sizeof buffer);
    if (got <= 0) return;
    for (ssize_t i = 0; i < got; ++i) Q_EMIT Interrupted(static_cast<unsigned char>(buffer[i]));
  }
}

}  // namespace corvand
