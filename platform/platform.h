// What differs between the systems Corvand runs on: stop requests from the terminal or the
// system, the standard streams and the null device, terminal input, and a few file
// operations. Each system's part is one file (platform_posix.cpp, platform_windows.cpp); the
// rest of the code asks here and never tests for a system itself.
#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace corvand::platform {

// --- Stop requests -----------------------------------------------------------------------

// The numbers a stop request is reported with: the signal's on POSIX systems; on Windows
// Ctrl+C is kInterrupt, Ctrl+Break kTerminate, and closing the console, logging off or shutting
// down kHangUp. A process a stop ended exits with 128 + the number.
inline constexpr int kHangUp = 1;
inline constexpr int kInterrupt = 2;
inline constexpr int kTerminate = 15;

// While it lives, Ctrl+C, a polite kill (SIGTERM) and a hang-up (SIGHUP), or on Windows the
// console's Ctrl+C, Ctrl+Break and close, are calls of `onStop` with the request's number on
// the thread of `context`, through its event loop. A hang-up ignored on purpose (nohup) stays
// ignored. One at a time; what was there before is put back when it goes.
class StopRequests {
 public:
  enum class Third {
    Deliver,     // every request is delivered
    EndProcess,  // a third request before the event loop took two ends the process at once
  };
  StopRequests(QObject* context, std::function<void(int)> onStop, Third third);
  ~StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

  // False when the handlers could not be installed (requests then keep their default effect).
  bool Installed() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// For a program without an event loop: the first Ctrl+C or polite kill (SIGINT, SIGTERM; on
// Windows Ctrl+C, Ctrl+Break, the console closed) is waited for by one thread. Made before any
// other thread starts, so that none of them is interrupted.
class StopWaiter {
 public:
  StopWaiter();
  ~StopWaiter();
  StopWaiter(const StopWaiter&) = delete;
  StopWaiter& operator=(const StopWaiter&) = delete;

  // Blocks until a stop request comes or Wake() is called.
  void Wait();
  // Ends a Wait() under way, or the next one, from any thread.
  void Wake();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// --- Standard streams and the terminal --------------------------------------------------

struct StandardStreams {
  bool inputClosed = false;
  bool outputClosed = false;
};

// Gives each closed standard descriptor (0, 1, 2) the null device, so that nothing opened later
// takes its number, and makes the standard streams carry bytes as they are (Windows would turn
// every LF into CRLF). Says which of them were closed. Called first thing in main().
StandardStreams PrepareStandardStreams();

// The null device's name, for messages and for opening.
QString NullDevice();

// Whether `fd` is a terminal (a console on Windows).
bool IsTerminal(int fd);

// The width of the terminal `fd` in columns; 0 when it has none.
int TerminalColumns(int fd);

// What a user types to end a list typed at the terminal.
QString EndOfInputKeys();

struct TerminalRead {
  qint64 got = 0;          // bytes put in the buffer; -1 on failure
  bool listEnded = false;  // the read ended at the end-of-input key after a typed line
  QString error;           // the system's reason when got is -1
};

// One read of what the user types at the terminal `fd`, UTF-8, at most `maxSize` bytes: a line
// with its LF, or what came before the end-of-input key; got is 0 at the end of the input.
TerminalRead ReadTerminal(int fd, char* data, qint64 maxSize);

// --- Files ------------------------------------------------------------------------------

// Writes what the system holds of the open file `fd` to its disk. The system's reason when it
// cannot; a file that cannot be synced at all (a pipe, a terminal) is no failure.
std::optional<QString> SyncFile(int fd);

// A descriptor of this process's own for the open descriptor `fd`, numbered 3 or above and not
// handed to programs it starts; -1 with errno set when it cannot.
int DuplicateDescriptor(int fd);

// Opens the existing `path` for writing as it is (no truncation, not made the controlling
// terminal, not handed to programs this one starts); -1 with errno set when it cannot.
int OpenExistingForWriting(const QString& path);

// The target of the symbolic link `path`, as the link holds it; nullopt when it is no link.
std::optional<QString> LinkTarget(const QString& path);

// Whether the open descriptor `fd` and the file at `path` are the same file, whatever names
// lead to them.
bool IsSameFile(int fd, const QString& path);

// --- Where Corvand keeps its files --------------------------------------------------------

// How the help names the default history file, as a user of this system finds it: where Qt's
// generic data location is ($XDG_DATA_HOME; %LOCALAPPDATA% on Windows), and, where the name
// needs one, an example of it ("~/.local/share/corvand/..."; empty on Windows).
QString HistoryFileShown();
QString HistoryFileExample();

// How the help names the settings file: Qt's user-scope INI file (%APPDATA% on Windows).
QString SettingsFileShown();

// --- Sockets ----------------------------------------------------------------------------

// Sets the listening `socket` so that a second server cannot take its port while it listens,
// yet a server started again at once finds it free.
void KeepPortOwn(std::intptr_t socket);

}  // namespace corvand::platform
