// Reading an input of unknown size within a bound: a file, a pipe, a terminal, /dev/zero.
// Reading stops as soon as the input cannot fit, so an endless input costs no more memory
// than one at the bound.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace corvand {

struct BoundedInput {
  enum class End {
    Whole,       // read to its end
    AtNul,       // stopped behind the first NUL byte (outside UTF-16), which `bytes` ends with
    TooLarge,    // more than the bound; `bytes` is empty
    Unreadable,  // the device failed; `error` says why
  };
  End end = End::Whole;
  QByteArray bytes;
  QString error;
};

// Reads to the end, but stops at more than `maxBytes` bytes, at more line feeds than
// `maxLines` (in any byte-oriented encoding a line feed byte is a line break), or behind the
// first NUL byte: no text this program reads holds one, and a stream of zeros is not read on.
// Input that begins with a UTF-16 byte-order mark has NUL bytes and no line feed bytes of its
// own, so neither is looked for in it. The buffer never holds much more than the bound.
BoundedInput ReadBounded(QIODevice& device, qsizetype maxBytes, qsizetype maxLines);

}  // namespace corvand
