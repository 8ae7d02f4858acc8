// Cuts the filing number out of a lookup page between fixed text markers.
#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace corvand {

// The heading of the details cell; the part of the page that is read begins here.
inline constexpr QStringView DetailsMarker = u"<b>详细信息</b></td>";
// The end of the filing link's opening tag; the anchor text follows it.
inline constexpr QStringView LinkOpenMarker = u".html\" target=\"_blank\">";
// The end of the filing link; the anchor text precedes it.
inline constexpr QStringView LinkCloseMarker = u"</a>";

// No value: the page holds no DetailsMarker. An empty value: a details heading without a
// usable filing link (the domain is not filed). Otherwise one blank followed by the anchor
// text, less double quotes, ".html" and "target=_blank>". Pure and linear in the page size.
std::optional<QString> ExtractFilingNumber(QStringView page);

}  // namespace corvand
