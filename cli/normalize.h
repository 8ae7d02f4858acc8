// --normalize: a list line as a person wrote it (blanks, a comment, a whole address) reduced
// to the domain to look up. Pure.
#pragma once

#include <QString>

namespace corvand {

struct NormalizedLine {
  enum class Kind { Domain, Blank, Comment, NoDomain };
  Kind kind = Kind::Blank;
  QString domain;  // Kind::Domain: the host, lower case
};

// Trims blanks; an empty line is Blank, one that begins with "#" a Comment. Otherwise an
// address is reduced to its host: a scheme at the line's start ("https://"), user info
// ("user@"), the port (":8080", which is no part of a domain), and the path, query and
// fragment, whichever of "/", "?" and "#" comes first, go. An IPv6 literal keeps its brackets
// and its whole address ("[2001:db8::1]"). What is left is lower-cased; nothing left is
// NoDomain ("https://", ":80").
NormalizedLine NormalizeLine(const QString& line);

}  // namespace corvand
