// Decoding of the ASCII-based multi-byte charsets (GBK, GB18030, Big5, EUC-*, Shift_JIS) at a
// fraction of ICU's cost, with ICU's result for every input, malformed bytes included.
//
// ICU's converter spends about twenty instructions on every byte, ASCII markup included, and
// each call into it costs as much as fifty bytes of converting, so handing it only the
// non-ASCII runs of a page full of short Chinese labels gains nothing. Here ASCII runs are
// copied across, and a character is looked up in a table of what ICU made of the same bytes
// on their own, asked of ICU the first time a lead byte is seen. Whatever the table does not
// hold (bytes that do not decode alone, characters longer than two bytes, the end of the
// input) goes to ICU, in the same converter and in order, so ICU's state carries over.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

struct UConverter;

namespace corvand {

// What is known of one charset's bytes; shared by every thread, learned as it is needed.
class MbcsTables;

// For a converter of one of the charsets above, its tables; nullptr for every other charset,
// among them those whose ASCII bytes can be escapes or shifts (ISO-2022-*, HZ, UTF-7).
MbcsTables* MbcsTablesOf(const UConverter* converter);

// What ucnv_toUnicode makes of the whole of `bytes` with `converter` (fresh, with its error
// callback set, of the charset `tables` belongs to). Nullopt when the converter reports an
// error, as a strict one does at the first bytes it cannot map.
std::optional<QString> DecodeMbcs(UConverter* converter, MbcsTables& tables, QByteArrayView bytes);

}  // namespace corvand
