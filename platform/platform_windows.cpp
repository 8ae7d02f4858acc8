// The Windows side of platform.h: console control handlers, CRT descriptors in binary mode
// and the console's own reading.
// winsock2.h must come before anything that brings in windows.h, as the C++ library's threads
// do through winpthreads.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include "platform.h"

#include <fcntl.h>
#include <io.h>
#include <QByteArray>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

namespace corvand::platform {

namespace {

int StopNumber(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
      return kInterrupt;
    case CTRL_BREAK_EVENT:
      return kTerminate;
    default:  // the console closed, a log-off or a shut-down
      return kHangUp;
  }
}

bool EndsProcessAfterwards(DWORD type) {
  return type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT;
}

// The handler runs on a thread of the system's; it hands the request to the event loop.
QMutex gStopMutex;
QPointer<QObject> gStopContext;
std::shared_ptr<std::function<void(int)>> gOnStop;
std::atomic<int> gStops{0};
std::atomic<bool> gEndOnThird{false};

BOOL WINAPI OnConsoleControl(DWORD type) {
  const int number = StopNumber(type);
  if (gEndOnThird && ++gStops > 2) {
    // The event loop has not taken the first two: nothing will be written in order any more.
    static const char kNewline = '\n';
    ::_write(2, &kNewline, 1);
    ::_exit(128 + number);
  }
  {
    const QMutexLocker lock(&gStopMutex);
    if (!gStopContext || !gOnStop) return FALSE;
    QMetaObject::invokeMethod(
        gStopContext, [onStop = gOnStop, number] { (*onStop)(number); }, Qt::QueuedConnection);
  }
  // Windows ends the process as soon as this returns from a close, log-off or shut-down: wait
  // here, so that the run ends in order within the few seconds the system gives it.
  if (EndsProcessAfterwards(type)) ::Sleep(INFINITE);
  return TRUE;
}

HANDLE gWakeEvent = nullptr;

BOOL WINAPI OnConsoleControlWaited(DWORD type) {
  if (gWakeEvent) ::SetEvent(gWakeEvent);
  if (EndsProcessAfterwards(type)) ::Sleep(INFINITE);
  return TRUE;
}

HANDLE Handle(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

bool IsConsole(int fd) {
  DWORD mode = 0;
  return ::GetConsoleMode(Handle(fd), &mode) != 0;
}

QString SystemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  QString text = length ? QString::fromWCharArray(buffer, static_cast<qsizetype>(length)).trimmed()
                        : QString::number(code);
  ::LocalFree(buffer);
  return text;
}

// Bytes the console gave that the last read had no room for, and whether the end-of-input key
// has been read.
QByteArray gTyped;
bool gTypedEnd = false;

}  // namespace

struct StopRequests::State {
  bool installed = false;
};

StopRequests::StopRequests(QObject* context, std::function<void(int)> onStop, Third third)
    : state_(std::make_unique<State>()) {
  {
    const QMutexLocker lock(&gStopMutex);
    gStopContext = context;
    gOnStop = std::make_shared<std::function<void(int)>>(std::move(onStop));
  }
  gStops = 0;
  gEndOnThird = third == Third::EndProcess;
  state_->installed = ::SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
}

StopRequests::~StopRequests() {
  if (state_->installed) ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  const QMutexLocker lock(&gStopMutex);
  gStopContext = nullptr;
  gOnStop.reset();
}

bool StopRequests::Installed() const {
  return state_->installed;
}

struct StopWaiter::State {};

StopWaiter::StopWaiter() : state_(std::make_unique<State>()) {
  gWakeEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(OnConsoleControlWaited, TRUE);
}

StopWaiter::~StopWaiter() {
  ::SetConsoleCtrlHandler(OnConsoleControlWaited, FALSE);
  ::CloseHandle(std::exchange(gWakeEvent, nullptr));
}

void StopWaiter::Wait() {
  ::WaitForSingleObject(gWakeEvent, INFINITE);
}

void StopWaiter::Wake() {
  ::SetEvent(gWakeEvent);
}

StandardStreams PrepareStandardStreams() {
  StandardStreams closed;
  for (const int fd : {0, 1, 2}) {
    // A program started without a standard handle has the descriptor, but no file behind it.
    const intptr_t handle = ::_get_osfhandle(fd);
    if (handle == -1 || handle == -2) {
      if (fd == 0) closed.inputClosed = true;
      if (fd == 1) closed.outputClosed = true;
      const int opened = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
      if (opened >= 0 && opened != fd) {
        ::_dup2(opened, fd);
        ::_close(opened);
      }
    }
    // Records and messages are bytes: an LF stays an LF.
    ::_setmode(fd, _O_BINARY);
  }
  return closed;
}

QString NullDevice() {
  // The device's full name: a bare "NUL" is taken for a file in the current folder by Qt.
  return QStringLiteral("\\\\.\\NUL");
}

bool IsTerminal(int fd) {
  // Not _isatty(): it takes NUL and every other character device for a terminal.
  return IsConsole(fd);
}

int TerminalColumns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(Handle(fd), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

QString EndOfInputKeys() {
  return QStringLiteral("Ctrl+Z and Enter");
}

TerminalRead ReadTerminal(int fd, char* data, qint64 maxSize) {
  // The console reads a line at a time in UTF-16, with CRLF; Ctrl+Z and Enter ends the list,
  // handing over what was typed before it on its line.
  while (gTyped.isEmpty() && !gTypedEnd) {
    wchar_t buffer[4096];
    DWORD got = 0;
    if (!::ReadConsoleW(Handle(fd), buffer, DWORD{std::size(buffer)}, &got, nullptr)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_OPERATION_ABORTED) continue;
      return {-1, false, SystemMessage(error)};
    }
    if (got == 0) {
      gTypedEnd = true;
      break;
    }
    QString text = QString::fromWCharArray(buffer, static_cast<qsizetype>(got));
    if (const qsizetype end = text.indexOf(QChar(0x1a)); end >= 0) {
      text.truncate(end);
      gTypedEnd = true;
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    gTyped = text.toUtf8();
  }
  const qint64 take = qMin<qint64>(maxSize, gTyped.size());
  std::memcpy(data, gTyped.constData(), static_cast<size_t>(take));
  gTyped.remove(0, static_cast<qsizetype>(take));
  return {take, take > 0 && gTyped.isEmpty() && gTypedEnd, {}};
}

std::optional<QString> SyncFile(int fd) {
  const HANDLE handle = Handle(fd);
  // Only a file on a disk has anything to sync; a pipe's flush would wait for its reader.
  if (::GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
  if (!::FlushFileBuffers(handle)) return SystemMessage(::GetLastError());
  return std::nullopt;
}

int DuplicateDescriptor(int fd) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), Handle(fd), ::GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    errno = EBADF;
    return -1;
  }
  const int duplicate = ::_open_osfhandle(reinterpret_cast<intptr_t>(copy), 0);
  if (duplicate < 0) ::CloseHandle(copy);
  return duplicate;
}

int OpenExistingForWriting(const QString& path) {
  return ::_wopen(reinterpret_cast<const wchar_t*>(path.utf16()),
                  _O_WRONLY | _O_BINARY | _O_NOINHERIT);
}

std::optional<QString> LinkTarget(const QString&) {
  // No name here stands for a descriptor of the process, so there is no link to follow to one.
  return std::nullopt;
}

bool IsSameFile(int fd, const QString& path) {
  BY_HANDLE_FILE_INFORMATION open{};
  if (!::GetFileInformationByHandle(Handle(fd), &open)) return false;
  const HANDLE named = ::CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool got = ::GetFileInformationByHandle(named, &info) != 0;
  ::CloseHandle(named);
  return got && open.dwVolumeSerialNumber == info.dwVolumeSerialNumber &&
         open.nFileIndexHigh == info.nFileIndexHigh && open.nFileIndexLow == info.nFileIndexLow;
}

QString HistoryFileShown() {
  return QStringLiteral("%LOCALAPPDATA%\\corvand\\history.sqlite");
}

QString HistoryFileExample() {
  return {};
}

QString SettingsFileShown() {
  return QStringLiteral("%APPDATA%\\corvand\\corvand.ini");
}

void KeepPortOwn(std::intptr_t socket) {
  // Windows' SO_REUSEADDR would let a second server take the port; this keeps it out, and a
  // restarted server binds at once anyway.
  const BOOL yes = TRUE;
  ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&yes), sizeof yes);
}

}  // namespace corvand::platform
