// Lookup pages of the shapes the benchmarks need, built in memory.
#pragma once

#include <QString>

namespace corvand::bench {

// A result page as a lookup site might serve it: head, navigation, the result table with the
// details heading and filing link about two thirds in, footer; about `chars` characters.
QString RealisticPage(qsizetype chars);

// A page of Chinese prose with little markup: paragraphs of a few hundred characters, each
// with a link; about `chars` characters, nearly all of them outside ASCII.
QString CjkHeavyPage(qsizetype chars);

// The same kind of markup, repeated to `chars` characters, without the details heading.
QString PageWithoutDetails(qsizetype chars);

// The details heading and a filing link whose anchor text is `chars` characters long and
// holds `quotes` double quotes spread evenly.
QString PageWithQuotedAnchor(qsizetype chars, qsizetype quotes);

}  // namespace corvand::bench
