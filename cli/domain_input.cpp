#include "domain_input.h"

#include "text/domain_list.h"
#include "text/line_count.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace corvand {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kStandardInputName = u"standard input"_s;
constexpr qsizetype kChunkBytes = qsizetype{1} << 20;

DomainInput Failure(QString error) {
  DomainInput input;
  input.error = std::move(error);
  return input;
}

QString Quoted(const QString& path) {
  return u'"' + path + u'"';
}

QString TooLargeError(const QString& name, const InputLimits& limits) {
  return u"cannot read "_s + name + u": the lists hold more than corvand-cli takes, "_s +
         QString::number(limits.characters) + u" characters or "_s + QString::number(limits.lines) +
         u" lines in all"_s;
}

bool IsUtf16(QByteArrayView bytes) {
  return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
}

struct RawInput {
  enum class End { Whole, AtNul, TooLarge, Unreadable };
  End end = End::Whole;
  QByteArray bytes;
  QString error;  // Unreadable: the device's words
};

// Reads to the end, but stops as soon as the input cannot fit: more than `maxBytes`, or more
// line feeds than `maxLines` (in any byte-oriented encoding a line feed byte is a line break).
// It also stops behind the first NUL byte outside UTF-16, which the input is refused for, so a
// stream of zeros is not read on.
RawInput ReadBounded(QIODevice& device, qsizetype maxBytes, qsizetype maxLines) {
  RawInput raw;
  // A file says its size, so it is read into one block of that size, not a growing one.
  if (!device.isSequential()) raw.bytes.reserve(std::min<qint64>(device.size(), maxBytes + 1));
  QByteArray chunk(kChunkBytes, Qt::Uninitialized);
  qsizetype lineFeeds = 0;
  for (;;) {
    const qint64 got = device.read(chunk.data(), chunk.size());
    if (got < 0) {
      raw.end = RawInput::End::Unreadable;
      raw.error = device.errorString();
      return raw;
    }
    if (got == 0) return raw;
    const qsizetype start = raw.bytes.size();
    raw.bytes.append(chunk.constData(), static_cast<qsizetype>(got));
    const bool utf16 = IsUtf16(raw.bytes);
    const QByteArrayView added = QByteArrayView(raw.bytes).sliced(start);
    if (const qsizetype nul = utf16 ? -1 : added.indexOf('\0');
        nul >= 0 && start + nul < maxBytes) {
      raw.end = RawInput::End::AtNul;
      raw.bytes.truncate(start + nul + 1);
      return raw;
    }
    if (!utf16) lineFeeds += std::count(added.begin(), added.end(), '\n');
    if (raw.bytes.size() > maxBytes || lineFeeds > maxLines) {
      raw.end = RawInput::End::TooLarge;
      raw.bytes.clear();
      return raw;
    }
  }
}

// The most bytes an input may have and still decode within `characters`: UTF-16 behind its
// mark whose every character is a CR LF pair, plus an odd last byte.
qsizetype MaxInputBytes(qsizetype characters) {
  return 2 + 4 * characters + 1;
}

}  // namespace

QStringList SplitListText(const QString& text) {
  QStringList lines = text.split(u'\n');
  lines.resize(CountLines(text));
  return lines;
}

DomainInput DecodeDomainInput(const QByteArray& bytes, const QString& name) {
  DomainListText decoded = DecodeDomainListBytes(bytes, LegacyCodePageName());
  if (!decoded.ok) return Failure(u"cannot read "_s + name + u": "_s + decoded.errorMessage);
  const QString text = NormaliseLineBreaks(decoded.text);
  decoded.text.clear();
  if (const qsizetype nul = text.indexOf(QChar(u'\0')); nul >= 0) {
    const qsizetype line = QStringView(text).first(nul).count(u'\n') + 1;
    return Failure(u"cannot read "_s + name + u": line "_s + QString::number(line) +
                   u" holds a NUL character; a UTF-16 file without a byte-order mark is the "
                   "usual cause"_s);
  }
  DomainInput input;
  input.ok = true;
  input.lines = SplitListText(text);
  return input;
}

DomainInput ReadDomainInput(const QStringList& paths, QIODevice& standardInput,
                            const InputLimits& limits) {
  const QStringList sources = paths.isEmpty() ? QStringList{u"-"_s} : paths;
  DomainInput all;
  all.ok = true;
  qsizetype characters = 0;
  bool standardInputRead = false;
  for (const QString& path : sources) {
    RawInput raw;
    QString name;
    const qsizetype maxBytes = MaxInputBytes(limits.characters - characters);
    const qsizetype maxLines = limits.lines - all.lines.size();
    if (path == u"-"_s) {
      name = kStandardInputName;
      if (standardInputRead) continue;
      standardInputRead = true;
      if (!standardInput.isReadable())
        return Failure(u"cannot read standard input: it is closed"_s);
      raw = ReadBounded(standardInput, maxBytes, maxLines);
    } else {
      name = Quoted(path);
      if (QFileInfo(path).isDir()) return Failure(u"cannot read "_s + name + u": it is a folder"_s);
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) {
        return Failure(u"cannot open "_s + name + u": "_s + file.errorString());
      }
      raw = ReadBounded(file, maxBytes, maxLines);
    }
    if (raw.end == RawInput::End::Unreadable) {
      return Failure(u"cannot read "_s + name + u": "_s + raw.error);
    }
    if (raw.end == RawInput::End::TooLarge) return Failure(TooLargeError(name, limits));

    DomainInput one = DecodeDomainInput(raw.bytes, name);
    raw.bytes.clear();
    if (!one.ok) return one;
    for (const QString& line : std::as_const(one.lines)) characters += line.size() + 1;
    if (characters > limits.characters || all.lines.size() + one.lines.size() > limits.lines) {
      return Failure(TooLargeError(name, limits));
    }
    all.lines += one.lines;
  }
  return all;
}

}  // namespace corvand
