#include "results_output.h"

#include "platform.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <utility>

namespace corvand {

ResultsOutput::ResultsOutput() : fd_(STDOUT_FILENO) {}

ResultsOutput::~ResultsOutput() {
  if (file_) file_->cancelWriting();
  if (direct_ >= 0) ::close(direct_);
}

std::optional<QString> ResultsOutput::OpenFile(const QString& path) {
  if (WritesInPlace(path)) {
    int fd = -1;
    if (const std::optional<int> named = NamedDescriptor(path)) {
      // The descriptor itself, as a shell's redirection set it up: written where it stands,
      // ">>" appending and a socket taking it too, where opening its name anew would not.
      fd = platform::DuplicateDescriptor(*named);
    } else {
      fd = platform::OpenExistingForWriting(path);
    }
    if (fd < 0) return qt_error_string(errno);
    direct_ = fd;
    fd_ = fd;
    return std::nullopt;
  }
  auto file = std::make_unique<QSaveFile>(path);
  // Never written in place: a run that fails part way must not leave half a file under the
  // name, nor empty a file it is still to read.
  file->setDirectWriteFallback(false);
  if (!file->open(QIODevice::WriteOnly)) return file->errorString();
  fd_ = file->handle();
  file_ = std::move(file);
  return std::nullopt;
}

std::optional<QString> ResultsOutput::Write(const QByteArray& bytes) {
  // Straight to the descriptor, the save file's own buffer left empty, so a full disk is seen
  // at once.
  return WriteAll(fd_, bytes);
}

std::optional<QString> ResultsOutput::Commit() {
  if (direct_ >= 0) {
    const int fd = std::exchange(direct_, -1);
    fd_ = STDOUT_FILENO;
    // Some file systems report a failed write only when the file is closed.
    if (::close(fd) != 0 && errno != EINTR) return qt_error_string(errno);
    return std::nullopt;
  }
  if (!file_) return std::nullopt;
  const std::unique_ptr<QSaveFile> file = std::move(file_);
  if (const auto failure = platform::SyncFile(fd_)) return failure;
  if (!file->commit()) return file->errorString();
  return std::nullopt;
}

std::optional<QString> WriteAll(int fd, const QByteArray& bytes) {
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
    if (written < 0) {
      if (errno == EINTR) continue;
      return qt_error_string(errno);
    }
    data += written;
    left -= written;
  }
  return std::nullopt;
}

std::optional<int> NamedDescriptor(const QString& path) {
  QString at = QDir::cleanPath(QDir::current().absoluteFilePath(path));
  // The links are followed one by one and stopped at the descriptor's own name: its link leads
  // on to whatever the descriptor is open on, a regular file too, and replacing that file
  // would leave the descriptor, and whoever reads it, on a file nobody can name.
  for (int links = 0; links < 40; ++links) {
    for (const QStringView prefix : {u"/dev/fd/", u"/proc/self/fd/", u"/proc/thread-self/fd/"}) {
      if (!at.startsWith(prefix)) continue;
      const QStringView number = QStringView(at).sliced(prefix.size());
      bool ok = !number.isEmpty() &&
                std::all_of(number.begin(), number.end(), [](QChar c) { return c.isDigit(); });
      const int fd = number.toInt(&ok, 10);
      if (ok) return fd;
    }
    const std::optional<QString> link = platform::LinkTarget(at);
    if (!link) return std::nullopt;
    const QString& next = *link;
    at = QDir::cleanPath(QDir::isAbsolutePath(next) ? next
                                                    : at.left(at.lastIndexOf(u'/') + 1) + next);
  }
  return std::nullopt;
}

bool WritesInPlace(const QString& path) {
  if (NamedDescriptor(path)) return true;
  struct stat named {};
  return ::stat(QFile::encodeName(path).constData(), &named) == 0 && !S_ISREG(named.st_mode);
}

bool IsSameFile(int fd, const QString& path) {
  return platform::IsSameFile(fd, path);
}

}  // namespace corvand
