// What a described site hands us, read by each kind: a reply's bytes through a JSON site's
// reader (JSONP unwrapped first), through a page read by a regular expression (document.write
// unwrapped first) and by markers, and the same bytes as a value of a description: a JSON path
// and a request template. Nothing may crash, and what each gives back keeps its promises.
#include "fuzz_check.h"
#include "fuzz_text.h"
#include "sites/described_kind.h"
#include "sites/request_template.h"
#include "sites/settings_keys.h"
#include "text/json_path.h"
#include "text/script_text.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace {

// Builds a site named "fuzz" from the given description values: each key is its own origin, every
// variable reads as a text holding a double quote, and the base address is fixed. A refused
// description aborts, as a broken fixed setup rather than a finding.
std::shared_ptr<const corvand::DescribedKind> Kind(QHash<QString, QString> values) {
  QString error;
  const auto origin = [](QStringView key) { return key.toString(); };
  const auto environment = [](const QString&) { return std::optional<QString>(u"k\"ey"_s); };
  auto kind = corvand::MakeDescribedKind(u"fuzz"_s, u"[site.fuzz]"_s,
                                         *corvand::ParseLookupBaseUrl(u"http://h.test/q?d="),
                                         values, origin, environment, &error);
  if (!kind) std::abort();
  return kind;
}

// Built once, on first use, and shared by every later input; the same holds for Pattern and
// Markers below.
const corvand::DescribedKind& Json() {
  static const auto kind = Kind({{corvand::kSiteReplyKey.toString(), u"json"_s},
                                 {corvand::kSiteRecordPathKey.toString(), u"data.list"_s},
                                 {corvand::kSiteNumberFieldKey.toString(), u"icp"_s},
                                 {corvand::kSiteSlowDownWhenKey.toString(), u"code=429|430"_s},
                                 {corvand::kSiteNotFiledWhenKey.toString(), u"msg=未备案"_s},
                                 {corvand::kSiteBlockedTextKey.toString(), u"封禁"_s}});
  return *kind;
}

const corvand::DescribedKind& Pattern() {
  static const auto kind =
      Kind({{corvand::kSiteNumberPatternKey.toString(), uR"(<div class="icp">([^<]*)</div>)"_s},
            {corvand::kSiteNotFiledTextKey.toString(), u"未备案"_s},
            {corvand::kSiteSlowDownTextKey.toString(), u"频繁"_s}});
  return *kind;
}

const corvand::DescribedKind& Markers() {
  static const auto kind = Kind({{corvand::kSiteDetailsMarkerKey.toString(), u"<h3>备案</h3>"_s},
                                 {corvand::kSiteLinkOpenMarkerKey.toString(), u"备案号：</b>"_s},
                                 {corvand::kSiteLinkCloseMarkerKey.toString(), u"</b>"_s}});
  return *kind;
}

// Only Filed, SlowDown and Misfit readings carry promises here; any other kind passes unchecked.
void CheckReading(const corvand::SiteReading& read) {
  using Kind = corvand::SiteReading::Kind;
  if (read.kind == Kind::Filed) {
    // Each check aborts on failure, so the one below runs only when the value has at least two
    // characters and at(1) exists. Example: " 12" passes, "  12" fails the next check because
    // at(1) is a blank.
    CORVAND_FUZZ_CHECK(read.value.size() >= 2 && read.value.front() == u' ',
                       "a number is one blank and some text");
    CORVAND_FUZZ_CHECK(!read.value.back().isSpace() && !read.value.at(1).isSpace(),
                       "a number is trimmed");
  }
  if (read.kind == Kind::SlowDown || read.kind == Kind::Misfit) {
    // "site fuzz" follows from the name "fuzz" that Kind gives every site.
    CORVAND_FUZZ_CHECK(read.reason.contains(u"site fuzz"_s), "a reason names the site");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  // The raw bytes go in as the body of a successful 200 reply labelled UTF-8, so each reader is
  // handed them whatever they hold.
  corvand::FetchedPage page;
  page.ok = true;
  page.httpStatus = 200;
  page.body = bytes;
  page.contentType = "text/html; charset=utf-8";
  CheckReading(Json().Read(page, {}));
  CheckReading(Pattern().Read(page, {}));
  CheckReading(Markers().Read(page, {}));

  // The inside must be a view into the reply's own bytes: its start and end both lie within bytes.
  if (const std::optional<QByteArrayView> inner = corvand::JsonpInner(bytes)) {
    CORVAND_FUZZ_CHECK(inner->data() >= bytes.constData() &&
                           inner->data() + inner->size() <= bytes.constData() + bytes.size(),
                       "the JSONP call's inside is within the reply");
  }
  // A second reading of the input: the first byte picks UTF-8 or raw UTF-16, so unpaired
  // surrogates and NULs reach the text parsers below.
  const QString text = corvand::fuzz::TextFromBytes(data, size);
  if (const std::optional<QString> written = corvand::DocumentWriteText(text)) {
    CORVAND_FUZZ_CHECK(written->size() <= text.size(), "an escape never writes more than itself");
  }
  // A path that parses must give back exactly the text it came from.
  if (const std::optional<corvand::JsonPath> path = corvand::JsonPath::Parse(text)) {
    CORVAND_FUZZ_CHECK(path->Text() == text, "a path keeps its text");
  }
  QString error;
  // Every variable here ends in CR LF, unlike the one Kind uses.
  const auto environment = [](const QString&) { return std::optional<QString>(u"v\r\n"_s); };
  if (const auto made = corvand::RequestTemplate::Parse(text, environment, &error)) {
    // Up to 16 characters from each end of the text serve as name and token; a text of 16 or fewer
    // gives the whole text for both.
    const QString name = text.left(16);
    const QByteArray header = made->Fill(corvand::TemplatePlace::Header, name, text.right(16));
    // A description's own text with a line break is refused before it is a template; what
    // fills one (the name, the token, a variable) never breaks the line.
    if (!text.contains(u'\r') && !text.contains(u'\n')) {
      CORVAND_FUZZ_CHECK(!header.contains('\r') && !header.contains('\n'),
                         "a header's value stays one line");
    }
    // Every byte that fills an address must be printable ASCII above the blank and not '#'. For
    // example, a blank, a CR or a '#' in the name must come out as other bytes.
    const auto place = [&](QStringView part) {
      const QByteArray address = corvand::EncodedFor(corvand::TemplatePlace::Address, part);
      for (const char c : address) {
        const auto u = static_cast<unsigned char>(c);
        CORVAND_FUZZ_CHECK(u > 0x20 && u < 0x7F && u != '#',
                           "what fills an address is printable ASCII");
      }
    };
    place(name);
  } else {
    // A refused value must say why.
    CORVAND_FUZZ_CHECK(!error.isEmpty(), "a refused value says why");
  }
  return 0;
}
