// The stand-in site's result pages, in the lookup site's format.
#pragma once

#include "filings.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvand::standin {

struct Page {
  QByteArray body;
  QByteArray contentType;
};

// The result page for `domain`. Unknown domains get the site's page without a details cell.
// With `padTo`, the page is filled with a comment up to that many bytes, for benchmarks that
// need pages of a realistic size.
Page ResultPage(const QString& domain, const std::optional<Filing>& filing, qsizetype padTo = 0);

// Encodes text into the charset ("utf-8" or "gbk"); characters the charset lacks become '?'.
QByteArray Encode(const QString& text, const QByteArray& charset);

}  // namespace corvand::standin
