// The stand-in site's data: made-up domains with made-up filings, read from a small TSV file.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace corvand::standin {

struct Filing {
  enum class Kind {
    Filed,      // the details cell with a filing link whose anchor text is `number`
    NotFiled,   // the details cell without a link
    NoDetails,  // a page without the details cell
  };
  Kind kind = Kind::NoDetails;
  QString number;      // Filed only
  QByteArray charset;  // how the page is encoded and labelled: "utf-8" or "gbk"
};

struct FilingTable {
  QHash<QString, Filing> byDomain;
};

// One row a line: domain, kind ("filed", "not-filed", "no-details"), number, charset, separated
// by tabs; blank lines and lines starting with '#' are skipped. On a malformed row, nullopt and
// `error` says which line and why.
std::optional<FilingTable> ParseFilings(const QString& text, QString* error);

}  // namespace corvand::standin
