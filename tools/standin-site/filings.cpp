/*
 * Reads the filing text into a FilingTable keyed by domain, one row a line, and stops at the first
 * bad row. Each row is checked in a fixed order: field count, kind, charset, domain, number, then
 * duplicates. The error therefore names the first check that row fails.
 */
#include "filings.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace corvand::standin {
namespace {

std::optional<Filing::Kind> KindByName(const QString& name) {
  if (name == u"filed"_s) return Filing::Kind::Filed;
  if (name == u"not-filed"_s) return Filing::Kind::NotFiled;
  if (name == u"no-details"_s) return Filing::Kind::NoDetails;
  return std::nullopt;
}

}  // namespace

std::optional<FilingTable> ParseFilings(const QString& text, QString* error) {
  FilingTable table;
  const QStringList lines = text.split(u'\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QString line = lines.at(i);
    // Dropping a trailing carriage return lets CRLF files parse. Without it the charset cell would
    // end in '\r' and fail the charset check.
    if (line.endsWith(u'\r')) line.chop(1);
    if (line.trimmed().isEmpty() || line.startsWith(u'#')) continue;
    const auto fail = [&](const QString& why) {
      if (error) *error = u"line %1: %2"_s.arg(i + 1).arg(why);
      return std::nullopt;
    };
    const QStringList fields = line.split(u'\t');
    if (fields.size() != 4) return fail(u"expected 4 tab-separated fields"_s);
    const std::optional<Filing::Kind> kind = KindByName(fields.at(1));
    if (!kind) return fail(u"unknown kind '%1'"_s.arg(fields.at(1)));
    // The charset is lowercased before the check and stored that way, so a cell "UTF-8" is kept as
    // "utf-8".
    const QByteArray charset = fields.at(3).toLower().toLatin1();
    if (charset != "utf-8" && charset != "gbk") {
      return fail(u"charset must be utf-8 or gbk, not '%1'"_s.arg(fields.at(3)));
    }
    if (fields.at(0).isEmpty()) return fail(u"empty domain"_s);
    if (*kind == Filing::Kind::Filed && fields.at(2).isEmpty()) {
      return fail(u"a filed domain needs a number"_s);
    }
    // The first row for a domain is never overwritten. A second row with the same domain rejects
    // the whole file.
    if (table.byDomain.contains(fields.at(0))) {
      return fail(u"domain '%1' listed twice"_s.arg(fields.at(0)));
    }
    table.byDomain.insert(fields.at(0), Filing{*kind, fields.at(2), charset});
  }
  return table;
}

}  // namespace corvand::standin
