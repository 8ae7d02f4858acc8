/*
 * Wraps a descriptor as an unbuffered, sequential QIODevice whose reads come from
 * platform::ReadTerminal.
 */
#include "terminal_input.h"

#include "platform.h"

namespace corvand {

TerminalInput::TerminalInput(int fd, QObject* parent) : QIODevice(parent), fd_(fd) {
  open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 TerminalInput::readData(char* data, qint64 maxSize) {
  if (ended_ || maxSize <= 0) return 0;
  const platform::TerminalRead read = platform::ReadTerminal(fd_, data, maxSize);
  if (read.got < 0) {
    setErrorString(read.error);
    return -1;
  }
  // ended_ stays set, so every later read returns 0 without touching the terminal.
  if (read.got == 0 || read.listEnded) ended_ = true;
  return read.got;
}

}  // namespace corvand
