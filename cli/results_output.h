// Where the results go: standard output, or with -o a file that is written as a temporary
// file beside it and takes its name only once the run is over, so that a file the run reads
// (its --resume file) is never emptied under it, and a run that cannot write leaves the
// earlier file as it was. A name that is no regular file (a device, a FIFO, /dev/stdout) is
// written as it is: it holds nothing to keep, a temporary file could not stand beside it, and
// a regular file put in its place would take away what the user named. Writes are
// unbuffered: a failure is seen at the write that meets it, and nothing waits in a buffer to
// fail unseen at the end.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class QSaveFile;

namespace corvand {

class ResultsOutput {
 public:
  ResultsOutput();   // standard output
  ~ResultsOutput();  // a file never committed goes, and the name keeps what it had
  ResultsOutput(const ResultsOutput&) = delete;
  ResultsOutput& operator=(const ResultsOutput&) = delete;

  // From now on the results go to `path`: into a temporary file beside it, or straight into
  // it when it is no regular file. The system's reason when it cannot be opened.
  std::optional<QString> OpenFile(const QString& path);
  bool ToFile() const { return file_ != nullptr || direct_ >= 0; }
  // The descriptor the results are written to.
  int Descriptor() const { return fd_; }

  // All of `bytes`, or the system's reason why not.
  std::optional<QString> Write(const QByteArray& bytes);
  // The run is over: the temporary file takes the name, or what was opened directly is
  // closed. The system's reason when it cannot.
  std::optional<QString> Commit();

 private:
  std::unique_ptr<QSaveFile> file_;
  int direct_ = -1;  // a name that is no regular file, opened as it is
  int fd_;
};

// The descriptor of this process that `path` names through its links (/dev/stdout is 1,
// /dev/fd/N and /proc/self/fd/N are N), whatever it is open on; nullopt for any other name.
std::optional<int> NamedDescriptor(const QString& path);

// Whether -o `path` is written as it is rather than replaced: it names a descriptor, or it
// exists and is no regular file.
bool WritesInPlace(const QString& path);

// All of `bytes` to `fd`, unbuffered, or the system's reason why not.
std::optional<QString> WriteAll(int fd, const QByteArray& bytes);

// Whether the open descriptor `fd` and the file at `path` are the same file: the same device
// and inode, whatever the names.
bool IsSameFile(int fd, const QString& path);

}  // namespace corvand
