// ExtractFilingNumber against a plain, obviously-right reading of the same rules, with the
// built-in markers and with a described site's.
#include "fuzz_check.h"
#include "fuzz_text.h"
#include "text/extraction.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// One pass: delete the leftmost occurrence, resume directly behind it.
QString RemoveEachOccurrence(const QString& text, QStringView pattern) {
  QString out;
  qsizetype from = 0;
  while (true) {
    const qsizetype hit = QStringView(text).indexOf(pattern, from);
    if (hit < 0) break;
    out += QStringView(text).sliced(from, hit - from);
    from = hit + pattern.size();
  }
  out += QStringView(text).sliced(from);
  return out;
}

std::optional<QString> Reference(QStringView page) {
  const qsizetype heading = page.indexOf(corvand::DetailsMarker);
  if (heading < 0) return std::nullopt;
  const QStringView tail = page.sliced(heading);
  const qsizetype open = tail.indexOf(corvand::LinkOpenMarker);
  const qsizetype close = tail.indexOf(corvand::LinkCloseMarker);
  // With a close tag but no filing link the outcome is the engine's choice; it reports the
  // domain as not filed, as for a close tag before the link.
  if (open < 0 || close < 0 || close < open) return QString();
  QString value = tail.sliced(open, close - open).toString();
  value = RemoveEachOccurrence(value, u"\"");
  value = RemoveEachOccurrence(value, u".html");
  value = RemoveEachOccurrence(value, u"target=_blank>");
  return value;
}

// A described site's markers, with Chinese text and double quotes, and its not-filed text.
const corvand::PageMarkers kDescribed{u"<h3>备案信息</h3>"_s, u"<dd class=\"licence\">"_s,
                                      u"</dd>"_s, u"该域名未备案"_s};

std::optional<QString> DescribedReference(QStringView page) {
  if (page.contains(kDescribed.notFiledText)) return QString();
  const qsizetype heading = page.indexOf(kDescribed.details);
  if (heading < 0) return std::nullopt;
  const QStringView tail = page.sliced(heading);
  const qsizetype open = tail.indexOf(kDescribed.linkOpen);
  const qsizetype close = tail.indexOf(kDescribed.linkClose);
  if (open < 0 || close < 0 || close < open + kDescribed.linkOpen.size()) return QString();
  const QString number =
      tail.sliced(open + kDescribed.linkOpen.size(), close - open - kDescribed.linkOpen.size())
          .toString()
          .trimmed();
  return number.isEmpty() ? QString() : u' ' + number;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString page = corvand::fuzz::TextFromBytes(data, size);
  const std::optional<QString> got = corvand::ExtractFilingNumber(page);
  const std::optional<QString> want = Reference(page);
  CORVAND_FUZZ_CHECK(got.has_value() == want.has_value(), "match and no match disagree");
  if (got) {
    CORVAND_FUZZ_CHECK(*got == *want, "the value differs from the plain reading");
    CORVAND_FUZZ_CHECK(got->isEmpty() || got->startsWith(u' '), "a value begins with a blank");
    CORVAND_FUZZ_CHECK(!got->contains(u'"'), "double quotes survive");
  }
  // The page is only read: a view over the same text gives the same result.
  CORVAND_FUZZ_CHECK(corvand::ExtractFilingNumber(QStringView(page)) == got, "not pure");

  const std::optional<QString> described = corvand::ExtractFilingNumber(page, kDescribed);
  CORVAND_FUZZ_CHECK(described == DescribedReference(page),
                     "the described markers' value differs from the plain reading");
  return 0;
}
