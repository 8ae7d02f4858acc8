// ExtractFilingNumber against a plain, obviously-right reading of the same rules.
#include "fuzz_check.h"
#include "fuzz_text.h"
#include "text/extraction.h"

#include <optional>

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
  return 0;
}
