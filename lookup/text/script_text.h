// The answers some sites wrap in script for a page of another site to pull in: JSONP
// ("cb({...});") and document.write('...'). Neither is run: only the literal they carry is
// taken out. Pure.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace corvand {

// The JSON inside a JSONP reply: after a callback name (letters, digits, "_", "$", "."; leading
// blanks and one "/**/" allowed) and its "(", up to the last ")". Nullopt when the bytes do not
// begin with such a call.
std::optional<QByteArrayView> JsonpInner(QByteArrayView bytes);

// The text a script of document.write(...) calls writes: each call's argument, a string literal
// in single or double quotes or several joined by "+", its escapes undone (\\ \' \" \/ \n \r \t
// \b \f \v \0 \xHH \uHHHH \u{H..}, and a backslash before a line break). Nullopt when the text
// (less leading blanks) does not begin with such a call or a literal is not closed.
std::optional<QString> DocumentWriteText(QStringView script);

}  // namespace corvand
