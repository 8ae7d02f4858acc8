/*
 * Reads a domain list file with the system's own calls in 1 MiB chunks, giving up once the bytes
 * pass a limit, then decodes it and checks the text against the pane's capacity. Reading ends in
 * one of three states: read, too large, or cannot open with a message that puts the system's
 * description after the path. The import derives the byte limit from the capacity, turns paragraph
 * marks into newlines, and measures the text only after that.
 */
#include "domain_list_file.h"

#include "text/line_count.h"

#include <QFile>
#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>

#include <string>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

// The limit is checked only between reads, so the collected bytes can pass maxBytes by up to one
// chunk before TooLarge is returned.
constexpr qsizetype kChunkBytes = qsizetype{1} << 20;

FileBytes CannotOpen(const QString& path, QStringView description) {
  FileBytes file;
  file.status = FileBytes::Status::CannotOpen;
  file.errorMessage = CannotOpenFileMessage(path, description);
  return file;
}

FileBytes TooLarge() {
  FileBytes file;
  file.status = FileBytes::Status::TooLarge;
  return file;
}

FileBytes Read(QByteArray bytes) {
  FileBytes file;
  file.status = FileBytes::Status::Read;
  file.bytes = std::move(bytes);
  return file;
}

#ifdef Q_OS_WIN

QString SystemDescription(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  QString text =
      length ? QString::fromWCharArray(buffer, static_cast<qsizetype>(length)) : QString();
  LocalFree(buffer);
  return text;
}

// The causes a user meets most are said in the words other systems use; Windows says "access
// denied" for a folder, which would send the user after permissions instead.
QString OpenFailure(const std::wstring& name, DWORD code) {
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
    return u"No such file or directory"_s;
  }
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return u"Is a directory"_s;
  }
  return SystemDescription(code);
}

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() { CloseHandle(handle_); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

FileBytes ReadFileBytesNative(const QString& path, qsizetype maxBytes) {
  const std::wstring name = path.toStdWString();
  // Others may read the file meanwhile but not write it, so a file being written is "locked".
  const HANDLE raw = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return CannotOpen(path, OpenFailure(name, GetLastError()));
  const FileHandle file(raw);
  QByteArray bytes;
  LARGE_INTEGER size;
  if (GetFileSizeEx(file.get(), &size)) {
    // Reserves at most maxBytes + 1, the first size that counts as too large, so a huge file
    // reserves no more than that; a failed size query only skips the reserve.
    bytes.reserve(static_cast<qsizetype>(qMin<LONGLONG>(size.QuadPart, maxBytes + 1)));
  }
  QByteArray chunk(kChunkBytes, Qt::Uninitialized);
  for (;;) {
    // Checked before every read and after every append, so a file of exactly maxBytes reads to its
    // end and is accepted, while any byte more returns TooLarge.
    if (bytes.size() > maxBytes) return TooLarge();
    DWORD got = 0;
    if (!ReadFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
      return CannotOpen(path, SystemDescription(GetLastError()));
    }
    if (got == 0) break;
    bytes.append(chunk.constData(), static_cast<qsizetype>(got));
  }
  return Read(std::move(bytes));
}

#else

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { ::close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

FileBytes ReadFileBytesNative(const QString& path, qsizetype maxBytes) {
  const QByteArray name = QFile::encodeName(path);
  // Non-blocking, so a pipe without a writer reads as empty instead of stopping the window.
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return CannotOpen(path, qt_error_string(errno));
  const Descriptor file(fd);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return CannotOpen(path, qt_error_string(errno));
  // A folder opens for reading here, unlike on other systems; it is no file to import.
  if (S_ISDIR(info.st_mode)) return CannotOpen(path, qt_error_string(EISDIR));
  QByteArray bytes;
  // Only a regular file's size is used for the reserve; for a pipe or device the buffer grows as
  // chunks arrive.
  if (S_ISREG(info.st_mode)) {
    bytes.reserve(static_cast<qsizetype>(qMin<off_t>(info.st_size, maxBytes + 1)));
  }
  QByteArray chunk(kChunkBytes, Qt::Uninitialized);
  for (;;) {
    if (bytes.size() > maxBytes) return TooLarge();
    const ssize_t got = ::read(file.get(), chunk.data(), static_cast<size_t>(chunk.size()));
    if (got < 0) {
      // A read interrupted by a signal is retried instead of being reported as a failure.
      if (errno == EINTR) continue;
      return CannotOpen(path, qt_error_string(errno));
    }
    if (got == 0) break;
    bytes.append(chunk.constData(), static_cast<qsizetype>(got));
  }
  return Read(std::move(bytes));
}

#endif

}  // namespace

qsizetype MaxFileBytes(const MemoCapacity& capacity) {
  // Four bytes per character of capacity plus three; for 1000 characters this is 2 + 4000 + 1 =
  // 4003 bytes, and a longer file is refused before decoding.
  return 2 + 4 * capacity.characters + 1;
}

FileBytes ReadFileBytes(const QString& path, qsizetype maxBytes) {
  return ReadFileBytesNative(path, maxBytes);
}

QString CannotOpenFileMessage(const QString& path, QStringView systemDescription) {
  // For "a.txt" and "Access is denied." this gives "Cannot open file "a.txt". Access is denied",
  // the description's trailing stop and blanks trimmed.
  return u"Cannot open file \"%1\". %2"_s.arg(path, TrimSystemDescription(systemDescription));
}

QString TrimSystemDescription(QStringView description) {
  qsizetype end = description.size();
  // Drops from the end every character up to a space, ASCII full stop and ideographic full stop,
  // stopping at the first other character; a description made only of these becomes empty.
  while (end > 0) {
    const char16_t c = description[end - 1].unicode();
    if (c > u' ' && c != u'.' && c != u'\u3002') break;
    --end;
  }
  return description.first(end).toString();
}

QString WithPaneLineBreaks(QString text) {
  // Each U+2029 paragraph separator, U+FDD0 and U+FDD1 becomes a plain newline; the contains test
  // skips the replace when a mark is absent.
  for (const char16_t mark : {u'\u2029', u'\uFDD0', u'\uFDD1'}) {
    if (text.contains(QChar(mark))) text.replace(QChar(mark), QChar(u'\n'));
  }
  return text;
}

DomainListText ImportDomainListFile(const QString& path, QByteArrayView legacyCodePage,
                                    const MemoCapacity& capacity) {
  const auto failed = [](QString message) { return DomainListText{false, {}, std::move(message)}; };
  FileBytes file = ReadFileBytes(path, MaxFileBytes(capacity));
  if (file.status == FileBytes::Status::CannotOpen) return failed(std::move(file.errorMessage));
  if (file.status == FileBytes::Status::TooLarge) return failed(kMemoCapacityMessage.toString());
  DomainListText list = DecodeDomainList(file.bytes, legacyCodePage);
  file.bytes.clear();
  if (!list.ok) return list;
  list.text = WithPaneLineBreaks(std::move(list.text));
  // Checked on the text after the line breaks are replaced, by characters and by lines; either
  // over the limit gives the same message as an oversized file.
  if (list.text.size() > capacity.characters || CountLines(list.text) > capacity.lines) {
    return failed(kMemoCapacityMessage.toString());
  }
  return list;
}

}  // namespace corvand
