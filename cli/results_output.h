// Where the results go: standard output, or with -o a file that is written as a temporary
// file beside it and takes its name only once the run is over, so that a file the run reads
// (its --resume file) is never emptied under it, and a run that cannot write leaves the
// earlier file as it was. Writes are unbuffered: a failure is seen at the write that meets it,
// and nothing waits in a buffer to fail unseen at the end.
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

  // From now on the results go into a temporary file beside `path`; the system's reason when
  // it cannot be made.
  std::optional<QString> OpenFile(const QString& path);
  bool ToFile() const { return file_ != nullptr; }

  // All of `bytes`, or the system's reason why not.
  std::optional<QString> Write(const QByteArray& bytes);
  // The run is over: the temporary file takes the name. The system's reason when it cannot.
  std::optional<QString> Commit();

 private:
  std::unique_ptr<QSaveFile> file_;
  int fd_;
};

// All of `bytes` to `fd`, unbuffered, or the system's reason why not.
std::optional<QString> WriteAll(int fd, const QByteArray& bytes);

// Whether the open descriptor `fd` and the file at `path` are the same file: the same device
// and inode, whatever the names.
bool IsSameFile(int fd, const QString& path);

}  // namespace corvand
