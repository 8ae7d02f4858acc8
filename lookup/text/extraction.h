// Cuts the filing number out of a lookup page between text markers: the built-in site's fixed
// ones, or those a user described for another site.
#pragma once

#include <QString>
#include <QStringView>
#include <memory>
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

// The markers of a site that a user described. Each is compared exactly, as UTF-16 text.
struct PageMarkers {
  QString details;       // the heading of the details section; the part read begins here
  QString linkOpen;      // the filing number follows the end of this
  QString linkClose;     // and ends where this begins
  QString notFiledText;  // empty: none; else a page that holds it anywhere is not filed
};

// The same outcomes as above, for a described site. The details marker and both link markers
// are found as the built-in ones are: the first details marker, then the first of each link
// marker behind it, both searched from the details marker on. The value is one blank followed
// by the text between the end of the open marker and the close marker, blanks trimmed at its
// ends; it is empty (not filed) when a link marker is missing, the close marker comes first, or
// nothing but blanks stands between them. A page that holds `notFiledText` is not filed,
// whether it has the details section or not. No removals: the text stands as the site wrote
// it.
std::optional<QString> ExtractFilingNumber(QStringView page, const PageMarkers& markers);

// What a described site's markers made of a page, the case Extract takes for "not filed" told
// apart: both link markers there, the close marker first, which says the markers do not fit the
// page rather than that the name is not filed.
struct MarkerReading {
  enum class Kind { NoDetails, NotFiled, Filed, CloseBeforeOpen };
  Kind kind = Kind::NoDetails;
  QString value;  // Filed: as Extract gives it
};

// A described site's markers with their searchers made once. A searcher's table costs about
// what a search through a page of the marker's length costs, and one site's markers read every
// page of a run. Copies share the searchers; reading is safe from any thread.
class PreparedMarkers {
 public:
  explicit PreparedMarkers(PageMarkers markers);
  const PageMarkers& Texts() const;
  // As ExtractFilingNumber(page, Texts()).
  std::optional<QString> Extract(QStringView page) const;
  MarkerReading Read(QStringView page) const;

 private:
  struct Searchers;
  std::shared_ptr<const Searchers> searchers_;
};

}  // namespace corvand
