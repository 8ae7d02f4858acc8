// Body bytes and content type to the page text, by the lookup client's charset rules.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace corvand {

// The charset named by a Content-Type value: its charset parameter, else the defaults of the
// text/* types (ISO-8859-1, or us-ascii for the XML text subtypes). Nullopt when none applies.
std::optional<QByteArray> CharsetFromContentType(QByteArrayView contentType);

// The charset given by the META elements of the head that follows the html start tag: a META
// charset attribute first, else the content of a META http-equiv="Content-Type".
std::optional<QByteArray> MetaCharset(QByteArrayView body);

// The charset of an XML body: its byte-order mark, else its XML declaration, else "UTF-8".
// Used for the XML types outside text/*, application/xhtml+xml included, whatever their
// Content-Type says.
QByteArray XmlBodyCharset(QByteArrayView body);

// The page text. With no charset, or an unknown one, each byte becomes U+0000..U+00FF.
// `defaultCharset`, when not empty, is a site's own word for pages whose reply names no charset
// (neither the Content-Type parameter nor, for HTML, a META element): it stands in for the
// text/* defaults and for the byte-per-character reading. A body that describes itself (the
// XML types outside text/*) still says its own charset.
QString PageText(QByteArrayView body, QByteArrayView contentType,
                 QByteArrayView defaultCharset = {});

}  // namespace corvand
