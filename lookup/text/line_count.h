// How the domain list and the results pane count their lines; one rule for every caller.
#pragma once

#include <QStringView>

namespace corvand {

// Lines of a text whose line breaks are already normalised to LF: every line counts, an
// empty one included, except the empty line behind a final line break. "" counts 0.
int CountLines(QStringView text);

// The same rule for a text document of `blockCount` blocks (a document always has one),
// whose last block is empty or not: used where counting must not scan the text.
constexpr int CountLinesFromBlocks(int blockCount, bool lastBlockEmpty) {
  return lastBlockEmpty ? blockCount - 1 : blockCount;
}

}  // namespace corvand
