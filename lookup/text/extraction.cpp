#include "text/extraction.h"

#include <algorithm>
#include <functional>

namespace corvand {
namespace {

// Boyer-Moore-Horspool measured about twice as fast as QStringView::indexOf on a 100 MB page
// that lacks the marker, which is the common case for the details heading.
class Finder {
 public:
  explicit Finder(QStringView pattern)
      : searcher_(pattern.utf16(), pattern.utf16() + pattern.size()) {}

  // Index of the first occurrence at or after `from`, or -1.
  qsizetype In(QStringView text, qsizetype from = 0) const {
    const char16_t* const begin = text.utf16();
    const char16_t* const end = begin + text.size();
    const char16_t* const hit = std::search(begin + from, end, searcher_);
    return hit == end ? -1 : hit - begin;
  }

 private:
  std::boyer_moore_horspool_searcher<const char16_t*> searcher_;
};

// The first occurrence of a short pattern at or after `from`, or -1. Candidates are found by
// Qt's vectorised search for the pattern's first character, which costs less per character
// than a step of the standard searcher with its hash map, as long as that character is not
// everywhere: true of the link markers behind the heading and of the removal patterns in an
// anchor text.
qsizetype FindByFirstChar(QStringView text, QStringView pattern, qsizetype from = 0) {
  const QStringView rest = pattern.sliced(1);
  for (qsizetype at = text.indexOf(pattern.front(), from);
       at >= 0 && at + pattern.size() <= text.size(); at = text.indexOf(pattern.front(), at + 1)) {
    if (text.sliced(at + 1, rest.size()) == rest) return at;
  }
  return -1;
}

// One left-to-right pass: every non-overlapping occurrence goes, and the scan resumes behind
// each deleted occurrence, so a pattern formed by a join survives this pass.
QString RemoveAll(QStringView text, QStringView pattern) {
  QString out;
  out.reserve(text.size());
  qsizetype from = 0;
  for (qsizetype hit = FindByFirstChar(text, pattern); hit >= 0;
       hit = FindByFirstChar(text, pattern, from)) {
    out.append(text.sliced(from, hit - from));
    from = hit + pattern.size();
  }
  out.append(text.sliced(from));
  return out;
}

QString RemoveDoubleQuotes(QStringView text) {
  // One copy into a buffer of the full size: appending a character at a time cost ten times
  // as much on an anchor text of a million quotes.
  QString out(text.size(), Qt::Uninitialized);
  const QChar* const end = std::remove_copy(text.begin(), text.end(), out.data(), QChar(u'"'));
  out.truncate(end - out.constData());
  return out;
}

}  // namespace

std::optional<QString> ExtractFilingNumber(QStringView page) {
  static const Finder details(DetailsMarker);
  const qsizetype heading = details.In(page);
  if (heading < 0) return std::nullopt;
  const QStringView tail = page.sliced(heading);

  const qsizetype open = FindByFirstChar(tail, LinkOpenMarker);
  const qsizetype close = FindByFirstChar(tail, LinkCloseMarker);
  // A close tag with no filing link behind the heading, like a close tag that comes first,
  // leaves nothing to cut: the page has a details section but no link we can read, which is
  // what "not filed" reports. Treating it as no match would drop the domain silently, and
  // reading the text before the close tag would report a stranger's link text as a number.
  if (open < 0 || close < 0 || close < open) return QString();

  const QStringView piece = tail.sliced(open, close - open);
  QString value = RemoveDoubleQuotes(piece);
  value = RemoveAll(value, u".html");
  value = RemoveAll(value, u"target=_blank>");
  return value;
}

struct PreparedMarkers::Searchers {
  explicit Searchers(PageMarkers texts) : markers(std::move(texts)) {
    // A finder points into the text it searches for: it is made from this object's own copy,
    // which never moves.
    if (!markers.details.isEmpty()) details.emplace(markers.details);
    if (!markers.notFiledText.isEmpty()) notFiled.emplace(markers.notFiledText);
  }
  const PageMarkers markers;
  std::optional<Finder> details;
  std::optional<Finder> notFiled;
};

PreparedMarkers::PreparedMarkers(PageMarkers markers)
    : searchers_(std::make_shared<const Searchers>(std::move(markers))) {}

const PageMarkers& PreparedMarkers::Texts() const {
  return searchers_->markers;
}

std::optional<QString> PreparedMarkers::Extract(QStringView page) const {
  MarkerReading read = Read(page);
  switch (read.kind) {
    case MarkerReading::Kind::NoDetails:
      return std::nullopt;
    case MarkerReading::Kind::Filed:
      return std::move(read.value);
    case MarkerReading::Kind::NotFiled:
    case MarkerReading::Kind::CloseBeforeOpen:
      break;
  }
  return QString();
}

MarkerReading PreparedMarkers::Read(QStringView page) const {
  using Kind = MarkerReading::Kind;
  const PageMarkers& markers = searchers_->markers;
  // A description is refused with an empty marker before any page is read; this only keeps the
  // searches below from meeting one.
  if (!searchers_->details || markers.linkOpen.isEmpty() || markers.linkClose.isEmpty()) {
    return {};
  }
  if (searchers_->notFiled && searchers_->notFiled->In(page) >= 0) return {Kind::NotFiled, {}};
  const qsizetype heading = searchers_->details->In(page);
  if (heading < 0) return {};
  const QStringView tail = page.sliced(heading);

  const qsizetype open = FindByFirstChar(tail, markers.linkOpen);
  const qsizetype close = FindByFirstChar(tail, markers.linkClose);
  const qsizetype start = open + markers.linkOpen.size();
  if (open < 0 || close < 0) return {Kind::NotFiled, {}};
  // As for the built-in markers, no number can be read; but where both markers are there the
  // close marker first, they do not fit the page.
  if (close < start) return {Kind::CloseBeforeOpen, {}};

  const QStringView number = tail.sliced(start, close - start).trimmed();
  if (number.isEmpty()) return {Kind::NotFiled, {}};
  return {Kind::Filed, u' ' + number.toString()};
}

std::optional<QString> ExtractFilingNumber(QStringView page, const PageMarkers& markers) {
  return PreparedMarkers(markers).Extract(page);
}

}  // namespace corvand
