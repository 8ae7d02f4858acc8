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
int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_signals = 0;
struct sigaction g_previous[std::size(kSignals)]{};

void OnSignal(int signal) {
  g_signals = g_signals + 1;
  if (g_signals > 2) {
    // The event loop has not taken the first two: nothing will be written in order any more.
    static const char kNewline = '\n';
    [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, &kNewline, 1);
    ::_exit(128 + signal);
  }
  const auto byte = static_cast<char>(signal);
  [[maybe_unused]] const auto ignored = ::write(g_pipe[1], &byte, 1);
}

}  // namespace

InterruptNotifier::InterruptNotifier(QObject* parent) : QObject(parent) {
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &InterruptNotifier::Drain);

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Restarting keeps the workers' blocking calls from failing with EINTR because of us.
  action.sa_flags = SA_RESTART;
  g_signals = 0;
  installed_ = true;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    installed_ = ::sigaction(kSignals[i], &action, &g_previous[i]) == 0 && installed_;
    // Under nohup the hang-up is ignored on purpose, and stays so.
    if (kSignals[i] == SIGHUP && g_previous[i].sa_handler == SIG_IGN) {
      ::sigaction(kSignals[i], &g_previous[i], nullptr);
    }
  }
}

InterruptNotifier::~InterruptNotifier() {
  if (notifier_) {
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      ::sigaction(kSignals[i], &g_previous[i], nullptr);
    }
  }
  delete notifier_;
  for (int& fd : g_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void InterruptNotifier::Drain() {
  char buffer[64];
  for (;;) {
    const auto got = ::read(g_pipe[0], buffer, sizeof buffer);
    if (got <= 0) return;
    for (ssize_t i = 0; i < got; ++i) Q_EMIT Interrupted(static_cast<unsigned char>(buffer[i]));
  }
}

}  // namespace corvand
