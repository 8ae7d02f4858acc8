// The domain lists named on the command line, read and decoded the way the window imports
// a file, joined into one list of lines.
#pragma once

#include "list_text.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

namespace corvand {

struct DomainInput {
  bool ok = false;
  ListText lines;  // every line of every list, in order, nothing trimmed or skipped
  QString error;   // when !ok: which input and what is wrong with it
};

// The most the command line takes, all its lists together: what the window's list pane takes.
// Reading stops as soon as an input cannot fit, so an endless input costs no more memory than
// a list at the limit.
struct InputLimits {
  qsizetype characters =
      qsizetype{64} * 1024 * 1024;  // UTF-16 code units, one a line for its break
  qsizetype lines = qsizetype{4} * 1024 * 1024;
};

// A decoded list text (line breaks already LF) as its lines, counted as the window counts
// them: an empty line is a line, and a final line break adds none.
QStringList SplitListText(const QString& text);

// The lines of one list file's bytes; `name` goes into the error message. A NUL character is
// refused, naming its line: the window's import would drop every line behind it, and one
// record per input line is the command line's promise.
DomainInput DecodeDomainInput(const QByteArray& bytes, const QString& name);

// Reads every path in order ("-" stands for standard input, read once); with no path,
// standard input alone. Fails at the first input that cannot be read or decoded, or that
// takes the lists past `limits`.
DomainInput ReadDomainInput(const QStringList& paths, QIODevice& standardInput,
                            const InputLimits& limits = {});

}  // namespace corvand
