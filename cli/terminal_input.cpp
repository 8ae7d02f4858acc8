#include "terminal_input.h"

#include <termios.h>
#include <unistd.h>
#include <cerrno>

namespace corvand {

namespace {

// Only a terminal that hands over whole lines ends a read at the end-of-file key; in raw mode
// a read returns whatever has come, so a short read says nothing there.
bool HandsOverLines(int fd) {
  termios modes{};
  return ::tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ICANON) != 0;
}

}  // namespace

TerminalInput::TerminalInput(int fd, QObject* parent) : QIODevice(parent), fd_(fd) {
  open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 TerminalInput::readData(char* data, qint64 maxSize) {
  if (ended_ || maxSize <= 0) return 0;
  ssize_t got = 0;
  do {
    got = ::read(fd_, data, static_cast<size_t>(maxSize));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    setErrorString(qt_error_string(errno));
    return -1;
  }
  if (got == 0) {
    ended_ = true;
    return 0;
  }
  // A whole buffer may be part of a line longer than it; anything shorter without its line
  // break was handed over by the end-of-file key.
  if (got < maxSize && data[got - 1] != '\n' && HandsOverLines(fd_)) ended_ = true;
  return got;
}

}  // namespace corvand
