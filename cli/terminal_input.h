// Standard input when it is a terminal: the list a user types, which one Ctrl+D ends, on an
// empty line or right after a typed one.
#pragma once

#include <QIODevice>

namespace corvand {

// A terminal in its usual (canonical) mode hands a read one line at a time. Ctrl+D on an empty
// line makes the read return nothing, the end of the input for every reader; Ctrl+D after a
// typed line hands that line over without its line break, and a plain reader reads on and
// waits for a second Ctrl+D, taking whatever is typed in between as part of the list. A read
// that returns a line without its break therefore ends the list here, as the user meant.
// Windows' console ends it at Ctrl+Z and Enter in the same way (platform.h).
class TerminalInput : public QIODevice {
  Q_OBJECT

 public:
  // Reads from `fd`, which stays open; the device is open for reading.
  explicit TerminalInput(int fd, QObject* parent = nullptr);

  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  const int fd_;
  bool ended_ = false;
};

}  // namespace corvand
