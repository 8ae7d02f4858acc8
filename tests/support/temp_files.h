// Files that tests write into a directory of their own, gone with the test.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>

namespace corvand::test {

// The bytes of a literal, NULs included, without its terminator.
template <std::size_t N>
QByteArray Bytes(const char (&literal)[N]) {
  return QByteArray(literal, N - 1);
}

class TempDirTest : public ::testing::Test {
 protected:
  // Writes `bytes` to `name` in the directory and gives the file's full path.
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    EXPECT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
    return path;
  }

  QTemporaryDir dir;
};

}  // namespace corvand::test
