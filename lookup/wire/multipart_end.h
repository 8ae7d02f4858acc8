// Where a multipart body ends when the reply gives neither chunks nor a length. Pure.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace corvand {

// The boundary parameter of a multipart/* content type (quoted or not), or nullopt when the
// type is not multipart or names no boundary.
std::optional<QByteArray> MultipartBoundary(QByteArrayView contentType);

// The length of the body up to and including the line that closes `boundary`: "--", the
// boundary and "--" at the start of a line, then whatever blanks and line end (CR LF, LF or a
// lone CR) have come with it. Nullopt while no such line has come. A site that keeps the
// connection open sends nothing after that line, so a caller stops reading there rather than
// wait for more. `from` lets a caller that appends in pieces skip what it already searched; it
// is moved back by the length of the closing delimiter so a line split between pieces is found.
std::optional<qsizetype> MultipartBodyEnd(QByteArrayView body, QByteArrayView boundary,
                                          qsizetype from = 0);

}  // namespace corvand
