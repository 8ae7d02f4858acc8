// The POSIX side of platform.h: signals, descriptors and termios.
#include "platform.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <climits>
#include <csignal>
#include <iterator>

namespace corvand::platform {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal handler may only touch lock-free atomics and call async-signal-safe functions,
// so it writes the signal's number into a pipe and the event loop does the rest.
int gPipe[2] = {-1, -1};
volatile std::sig_atomic_t gSignals = 0;
volatile std::sig_atomic_t gEndOnThird = 0;

void OnSignal(int signal) {
  gSignals = gSignals + 1;
  if (gEndOnThird && gSignals > 2) {
    // The event loop has not taken the first two: nothing will be written in order any more.
    static const char kNewline = '\n';
    [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, &kNewline, 1);
    ::_exit(128 + signal);
  }
  const auto byte = static_cast<char>(signal);
  [[maybe_unused]] const auto ignored = ::write(gPipe[1], &byte, 1);
}

}  // namespace

struct StopRequests::State {
  bool installed = false;
  std::unique_ptr<QSocketNotifier> notifier;
  struct sigaction previous[std::size(kSignals)]{};
};

StopRequests::StopRequests(QObject* context, std::function<void(int)> onStop, Third third)
    : state_(std::make_unique<State>()) {
  if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  state_->notifier = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
  QObject::connect(state_->notifier.get(), &QSocketNotifier::activated, context,
                   [onStop = std::move(onStop)] {
                     char buffer[64];
                     for (;;) {
                       const auto got = ::read(gPipe[0], buffer, sizeof buffer);
                       if (got <= 0) return;
                       for (ssize_t i = 0; i < got; ++i) {
                         onStop(static_cast<unsigned char>(buffer[i]));
                       }
                     }
                   });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Restarting keeps the workers' blocking calls from failing with EINTR because of us.
  action.sa_flags = SA_RESTART;
  gSignals = 0;
  gEndOnThird = third == Third::EndProcess;
  state_->installed = true;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    state_->installed =
        ::sigaction(kSignals[i], &action, &state_->previous[i]) == 0 && state_->installed;
    // Under nohup the hang-up is ignored on purpose, and stays so.
    if (kSignals[i] == SIGHUP && state_->previous[i].sa_handler == SIG_IGN) {
      ::sigaction(kSignals[i], &state_->previous[i], nullptr);
    }
  }
}

StopRequests::~StopRequests() {
  if (state_->notifier) {
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      ::sigaction(kSignals[i], &state_->previous[i], nullptr);
    }
  }
  state_->notifier.reset();
  for (int& fd : gPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

bool StopRequests::Installed() const {
  return state_->installed;
}

struct StopWaiter::State {
  sigset_t signals{};
};

StopWaiter::StopWaiter() : state_(std::make_unique<State>()) {
  sigemptyset(&state_->signals);
  sigaddset(&state_->signals, SIGINT);
  sigaddset(&state_->signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &state_->signals, nullptr);
}

StopWaiter::~StopWaiter() = default;

void StopWaiter::Wait() {
  int signal = 0;
  sigwait(&state_->signals, &signal);
}

void StopWaiter::Wake() {
  // Every thread blocks it, so the waiting one takes it, now or at its next wait.
  ::kill(::getpid(), SIGTERM);
}

StandardStreams PrepareStandardStreams() {
  StandardStreams closed;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDIN_FILENO) closed.inputClosed = true;
    if (fd == STDOUT_FILENO) closed.outputClosed = true;
    // The lower ones are open by now, so this takes `fd` itself.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  return closed;
}

QString NullDevice() {
  return QStringLiteral("/dev/null");
}

bool IsTerminal(int fd) {
  return ::isatty(fd) == 1;
}

int TerminalColumns(int fd) {
  winsize size{};
  return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? int{size.ws_col} : 0;
}

QString EndOfInputKeys() {
  return QStringLiteral("Ctrl+D");
}

TerminalRead ReadTerminal(int fd, char* data, qint64 maxSize) {
  ssize_t got = 0;
  do {
    got = ::read(fd, data, static_cast<size_t>(maxSize));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return {-1, false, qt_error_string(errno)};
  // A terminal in its usual (canonical) mode hands a read one line at a time, and one that
  // ends without its line break was handed over by the end-of-file key; a whole buffer may be
  // part of a longer line. In raw mode a read returns whatever has come, so a short read says
  // nothing there.
  termios modes{};
  const bool listEnded = got > 0 && got < maxSize && data[got - 1] != '\n' &&
                         ::tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ICANON) != 0;
  return {got, listEnded, {}};
}

std::optional<QString> SyncFile(int fd) {
  if (::fsync(fd) != 0 && errno != EINVAL) return qt_error_string(errno);
  return std::nullopt;
}

int DuplicateDescriptor(int fd) {
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

int OpenExistingForWriting(const QString& path) {
  int fd = -1;
  do {
    fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::optional<QString> LinkTarget(const QString& path) {
  char target[PATH_MAX];
  const ssize_t size = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
  if (size <= 0) return std::nullopt;
  return QFile::decodeName(QByteArray(target, size));
}

bool IsSameFile(int fd, const QString& path) {
  struct stat open {};
  struct stat named {};
  return ::fstat(fd, &open) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

QString HistoryFileShown() {
  return QStringLiteral("$XDG_DATA_HOME/corvand/history.sqlite");
}

QString HistoryFileExample() {
  return QStringLiteral("~/.local/share/corvand/...");
}

QString SettingsFileShown() {
  return QStringLiteral("~/.config/corvand/corvand.ini");
}

void KeepPortOwn(std::intptr_t socket) {
  // SO_REUSEADDR alone, without SO_REUSEPORT: a second server on the port fails to bind, and a
  // restarted one is not kept out by the last one's connections in TIME_WAIT.
  const int yes = 1;
  ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace corvand::platform
