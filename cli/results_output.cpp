#include "results_output.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QSaveFile>
#include <cerrno>

namespace corvand {

ResultsOutput::ResultsOutput() : fd_(STDOUT_FILENO) {}

ResultsOutput::~ResultsOutput() {
  if (file_) file_->cancelWriting();
}

std::optional<QString> ResultsOutput::OpenFile(const QString& path) {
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
  if (!file_) return std::nullopt;
  const std::unique_ptr<QSaveFile> file = std::move(file_);
  if (::fsync(fd_) != 0 && errno != EINVAL) return qt_error_string(errno);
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

bool IsSameFile(int fd, const QString& path) {
  struct stat open {};
  struct stat named {};
  return ::fstat(fd, &open) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace corvand
