// How a message quotes text from outside: a setting, an environment variable, a field of a
// file. Control characters are escaped as the records escape them, so a message never sends
// the terminal a command, and a long text is cut to a short prefix, so a message stays a line.
// Pure.
#pragma once

#include <QString>
#include <QStringView>

namespace corvand {

// The characters of the text a message quotes at most; "…" marks a cut.
inline constexpr qsizetype kQuotedPrefixLength = 80;
// A file name the user gave is quoted whole, as long as a path can be.
inline constexpr qsizetype kQuotedPathLength = 4096;

// Tab, LF and CR as \t, \n and \r, every other C0 control and DEL as \xHH, C1 controls as
// \u00HH; everything else, backslashes included, as it is.
QString EscapedControls(QStringView text);

// The text escaped and cut after `most` characters (never inside a surrogate pair), "…" marking
// the cut: for a message that names the text without quotes around it.
QString ShownText(QStringView text, qsizetype most = kQuotedPrefixLength);

// ShownText in double quotes, the "…" of a cut before the closing quote.
QString QuotedText(QStringView text, qsizetype most = kQuotedPrefixLength);

}  // namespace corvand
