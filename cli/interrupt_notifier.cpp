#include "interrupt_notifier.h"

#include <fcntl.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <csignal>

namespace corvand {

namespace {

// A signal handler may only touch lock-free atomics and call async-signal-safe functions,
// so it writes a byte into a pipe and the event loop does the rest.
int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_interrupts = 0;
struct sigaction g_previous {};

void OnInterrupt(int) {
  g_interrupts = g_interrupts + 1;
  if (g_interrupts > 1) {
    // A user pressing Ctrl+C again does not want to wait for lookups under way.
    static const char kNewline = '\n';
    [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, &kNewline, 1);
    ::_exit(130);
  }
  const char byte = 1;
  [[maybe_unused]] const auto ignored = ::write(g_pipe[1], &byte, 1);
}

}  // namespace

InterruptNotifier::InterruptNotifier(QObject* parent) : QObject(parent) {
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &InterruptNotifier::Drain);

  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Restarting keeps the workers' blocking calls from failing with EINTR because of us.
  action.sa_flags = SA_RESTART;
  g_interrupts = 0;
  installed_ = ::sigaction(SIGINT, &action, &g_previous) == 0;
}

InterruptNotifier::~InterruptNotifier() {
  if (installed_) ::sigaction(SIGINT, &g_previous, nullptr);
  delete notifier_;
  for (int& fd : g_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void InterruptNotifier::Drain() {
  char buffer[64];
  bool any = false;
  while (::read(g_pipe[0], buffer, sizeof buffer) > 0) any = true;
  if (any) Q_EMIT Interrupted();
}

}  // namespace corvand
