/*
 * Reads each named input under a byte cap and a line cap drawn from what the earlier inputs left
 * of the limits, decodes it as the window's import does, refuses NUL characters and appends its
 * lines to one list. The first input that fails ends the read, and the message names that input.
 */
#include "domain_input.h"

#include "bounded_read.h"
#include "text/domain_list.h"
#include "text/line_count.h"
#include "text/quoted_text.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace corvand {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kStandardInputName = u"standard input"_s;

DomainInput Failure(QString error) {
  DomainInput input;
  input.error = std::move(error);
  return input;
}

QString Quoted(const QString& path) {
  return QuotedText(path, kQuotedPathLength);
}

QString TooLargeError(const QString& name, const InputLimits& limits) {
  return u"cannot read "_s + name + u": the lists hold more than corvand-cli takes, "_s +
         QString::number(limits.characters) + u" characters or "_s + QString::number(limits.lines) +
         u" lines in all"_s;
}

// The most bytes an input may have and still decode within `characters`: UTF-16 behind its
// mark whose every character is a CR LF pair, plus an odd last byte.
qsizetype MaxInputBytes(qsizetype characters) {
  // For 10 characters left: 2 mark bytes + 40 + 1 = 43 bytes; anything longer cannot decode within
  // the limit, so reading can stop early.
  return 2 + 4 * characters + 1;
}

}  // namespace

QStringList SplitListText(const QString& text) {
  QStringList lines = text.split(u'\n');
  // split gives one entry past a final LF; CountLines trims it, so "a\nb\n" yields two lines, not
  // three.
  lines.resize(CountLines(text));
  return lines;
}

DomainInput DecodeDomainInput(const QByteArray& bytes, const QString& name) {
  DomainListText decoded = DecodeDomainListBytes(bytes, LegacyCodePageName());
  if (!decoded.ok) return Failure(u"cannot read "_s + name + u": "_s + decoded.errorMessage);
  // Most lists have no CR to change: a copy of a long one would double what reading it takes.
  QString text =
      decoded.text.contains(u'\r') ? NormaliseLineBreaks(decoded.text) : std::move(decoded.text);
  // After a move or a copy the original is no longer needed; clearing it frees that buffer before
  // the lines are built.
  decoded.text.clear();
  if (const qsizetype nul = text.indexOf(QChar(u'\0')); nul >= 0) {
    const qsizetype line = QStringView(text).first(nul).count(u'\n') + 1;
    return Failure(u"cannot read "_s + name + u": line "_s + QString::number(line) +
                   u" holds a NUL character; a UTF-16 file without a byte-order mark is the "
                   "usual cause"_s);
  }
  DomainInput input;
  input.ok = true;
  input.lines = ListText::FromText(std::move(text));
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
    BoundedInput raw;
    QString name;
    // The caps shrink with each input: with 100 characters allowed and 60 already taken, the next
    // input may have at most MaxInputBytes(40) bytes.
    const qsizetype maxBytes = MaxInputBytes(limits.characters - characters);
    const qsizetype maxLines = limits.lines - all.lines.size();
    if (path == u"-"_s) {
      name = kStandardInputName;
      // A second "-" adds nothing; standard input is read only the first time it is named.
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
    if (raw.end == BoundedInput::End::Unreadable) {
      return Failure(u"cannot read "_s + name + u": "_s + raw.error);
    }
    if (raw.end == BoundedInput::End::TooLarge) return Failure(TooLargeError(name, limits));

    DomainInput one = DecodeDomainInput(raw.bytes, name);
    raw.bytes.clear();
    if (!one.ok) return one;
    characters += one.lines.Characters();
    // The byte cap only bounds what could decode within the limit, so the decoded totals are
    // checked again here.
    if (characters > limits.characters || all.lines.size() + one.lines.size() > limits.lines) {
      return Failure(TooLargeError(name, limits));
    }
    all.lines.append(one.lines);
  }
  return all;
}

}  // namespace corvand
