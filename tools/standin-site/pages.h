// The stand-in site's result pages, in the lookup site's format.
#pragma once

#include "filings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace corvand::standin {

struct Page {
  QByteArray body;
  QByteArray contentType;
};

// How the pages are written.
enum class Markup {
  // The lookup site the program has built in: a details cell headed <b>详细信息</b></td>, the
  // number as a link's anchor text, the charset in the Content-Type.
  Classic,
  // Another site, for trying a described one: a <h3>备案信息</h3> section, the number between
  // <dd class="licence"> and </dd> with blanks around it, "该域名未备案" on a not-filed page,
  // and a Content-Type without a charset: UTF-8 pages say theirs in a META element, GBK pages
  // say none.
  Modern,
};

// The markers that read Modern pages, for a description of that site: details, link open,
// link close, not-filed text; and the charset of the pages that name none.
inline constexpr QStringView kModernDetails = u"<h3>备案信息</h3>";
inline constexpr QStringView kModernLinkOpen = u"<dd class=\"licence\">";
inline constexpr QStringView kModernLinkClose = u"</dd>";
inline constexpr QStringView kModernNotFiled = u"该域名未备案";
inline constexpr QByteArrayView kModernCharset = "GBK";

// The result page for `domain`. Unknown domains get the site's page without a details cell.
// With `padTo`, the page is filled with a comment up to that many bytes, for benchmarks that
// need pages of a realistic size.
Page ResultPage(const QString& domain, const std::optional<Filing>& filing, qsizetype padTo = 0,
                Markup markup = Markup::Classic);

// Encodes text into the charset ("utf-8" or "gbk"); characters the charset lacks become '?'.
QByteArray Encode(const QString& text, const QByteArray& charset);

}  // namespace corvand::standin
