// The domain lists named on the command line, read and decoded the way the window imports
// a file, joined into one list of lines.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

namespace corvand {

struct DomainInput {
  bool ok = false;
  QStringList lines;  // every line of every list, in order, nothing trimmed or skipped
  QString error;      // when !ok: which input and what is wrong with it
};

// A decoded list text (line breaks already LF) as its lines, counted as the window counts
// them: an empty line is a line, and a final line break adds none.
QStringList SplitListText(const QString& text);

// The lines of one list file's bytes; `name` goes into the error message.
DomainInput DecodeDomainInput(const QByteArray& bytes, const QString& name);

// Reads every path in order ("-" stands for standard input, read once); with no path,
// standard input alone. Fails at the first input that cannot be read or decoded.
DomainInput ReadDomainInput(const QStringList& paths, QIODevice& standardInput);

}  // namespace corvand
