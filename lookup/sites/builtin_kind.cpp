#include "sites/site_kind.h"

#include "text/extraction.h"
#include "text/page_text.h"

namespace corvand {
namespace {

class BuiltIn final : public SiteKind {
 public:
  QString Words() const override { return QStringLiteral("HTML, GET"); }

  LookupRequest Request(const LookupEndpoint& endpoint, QStringView domain,
                        QStringView /*token*/) const override {
    return BuildLookupRequest(endpoint, domain);
  }

  SiteReading Read(const FetchedPage& page, QByteArrayView charset) const override {
    const std::optional<QString> value =
        ExtractFilingNumber(PageText(page.body, page.contentType, charset));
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

}  // namespace corvand
