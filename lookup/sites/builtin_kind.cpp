/*
 * Provides the built-in site kind, which builds the plain lookup request and reads a filing number
 * out of the page's text. Also provides ReadReply, which turns any kind's reading into the page
 * the fetch policy judges: a filed, not-filed or no-details reading sets the page's answer, while
 * a slow-down or misfit reading turns the page into a failure.
 */
#include "sites/site_kind.h"

#include "text/extraction.h"
#include "text/page_text.h"

namespace corvand {
namespace {

class BuiltIn final : public SiteKind {
 public:
  QString Words() const override { return QStringLiteral("HTML, GET"); }

  // The token is unused: this kind's request depends only on the endpoint and the domain.
  LookupRequest Request(const LookupEndpoint& endpoint, QStringView domain,
                        QStringView /*token*/) const override {
    return BuildLookupRequest(endpoint, domain);
  }

  SiteReading Read(const FetchedPage& page, QByteArrayView charset) const override {
    const std::optional<QString> value =
        ExtractFilingNumber(PageText(page.body, page.contentType, charset));
    // No extracted value at all means no details; an empty value means the page says nothing is
    // filed.
    if (!value) return {SiteReading::Kind::NoDetails, {}, {}};
    if (value->isEmpty()) return {SiteReading::Kind::NotFiled, {}, {}};
    return {SiteReading::Kind::Filed, *value, {}};
  }
};

}  // namespace

const SiteKind& BuiltInKind() {
  static const BuiltIn kind;
  return kind;
}

FetchedPage ReadReply(FetchedPage page, const SiteKind& kind, QByteArrayView charset) {
  // A page that already failed is passed on unread, with its own failure intact.
  if (!page.ok) return page;
  SiteReading read = kind.Read(page, charset);
  using Kind = SiteReading::Kind;
  using Answer = FetchedPage::Answer;
  switch (read.kind) {
    case Kind::Filed:
      page.answer = Answer{Answer::Kind::Filed, std::move(read.value)};
      return page;
    case Kind::NotFiled:
      page.answer = Answer{Answer::Kind::NotFiled, {}};
      return page;
    case Kind::NoDetails:
      page.answer = Answer{Answer::Kind::NoDetails, {}};
      return page;
    case Kind::SlowDown:
      // The site's words for a 429 are taken as one: the policy slows the run down.
      page.httpStatus = 429;
      page.failureKind = FetchFailureKind::HttpStatus;
      break;
    case Kind::Misfit:
      page.failureKind = FetchFailureKind::Malformed;
      break;
  }
  // Both failure cases fall through to here: the body is cleared and the kind's reason becomes the
  // failure reason.
  page.ok = false;
  page.body.clear();
  page.failureReason = std::move(read.reason);
  return page;
}

}  // namespace corvand
