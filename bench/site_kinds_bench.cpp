// What reading a reply costs for each kind of described site, against what it cost before
// there were kinds: markers through a described site's kind against the markers read as they
// were (the page's text, then the prepared markers), a 30 KB JSON reply read to its number
// against Qt's parse of the same bytes alone, and a regular expression against the markers.
#include "sites/described_kind.h"
#include "sites/settings_keys.h"
#include "support/figures.h"
#include "support/sample_pages.h"
#include "text/extraction.h"
#include "text/page_text.h"

#include <benchmark/benchmark.h>

#include <QJsonDocument>

namespace {

using namespace Qt::StringLiterals;

// Wraps a body and content type as a fetch that succeeded with status 200, the shape the readers
// below are handed.
corvand::FetchedPage Reply(QByteArray body, QByteArray type) {
  corvand::FetchedPage page;
  page.ok = true;
  page.httpStatus = 200;
  page.body = std::move(body);
  page.contentType = std::move(type);
  return page;
}

// Built once on first use and shared by every benchmark that reads HTML, so building the page is
// never timed.
const corvand::FetchedPage& HtmlPage() {
  static const corvand::FetchedPage page =
      Reply(corvand::bench::RealisticPage(30 * 1024).toUtf8(), "text/html; charset=utf-8");
  return page;
}

// A relay's reply of about 30 KB: the record first, then the other records a list may carry.
const corvand::FetchedPage& JsonReply() {
  // Records are appended until the body reaches 30 KB. The first record has i = 0 and no leading
  // comma, so it carries the number 10000000. The closing brackets are added after the loop, so
  // the final size is a little over 30 KB.
  static const corvand::FetchedPage page = [] {
    QByteArray body = R"({"code":200,"msg":"ok","data":{"list":[)";
    for (int i = 0; body.size() < 30 * 1024; ++i) {
      if (i > 0) body += ',';
      body += R"({"domain":"site)" + QByteArray::number(i) +
              R"(.example","unitName":"某某科技有限公司","natureName":"企业",)"
              R"("serviceLicence":"京ICP备)" +
              QByteArray::number(10000000 + i) +
              R"(号-1","updateRecordTime":"2024-05-01 08:30:00","limitAccess":"否"})";
    }
    body += "]}}";
    return Reply(body, "application/json;charset=UTF-8");
  }();
  return page;
}

// Builds a described kind from key/value pairs against a fixed base address. The origin names each
// value by its own key, and the environment lookup never yields a value.
std::shared_ptr<const corvand::DescribedKind> Kind(const QHash<QString, QString>& values) {
  QString error;
  const auto origin = [](QStringView key) { return key.toString(); };
  const auto environment = [](const QString&) -> std::optional<QString> { return std::nullopt; };
  auto kind = corvand::MakeDescribedKind(u"bench"_s, u"[site.bench]"_s,
                                         *corvand::ParseLookupBaseUrl(u"http://h.test/search/"),
                                         values, origin, environment, &error);
  // A description the parser rejects ends the program with its error text, rather than timing a
  // null kind.
  if (!kind) qFatal("%s", qPrintable(error));
  return kind;
}

const corvand::DescribedKind& MarkersKind() {
  // Static, so the kind is parsed once. The shared pointer stays alive for the whole program,
  // which keeps the returned reference valid.
  static const auto kind =
      Kind({{corvand::kSiteDetailsMarkerKey.toString(), corvand::DetailsMarker.toString()},
            {corvand::kSiteLinkOpenMarkerKey.toString(), corvand::LinkOpenMarker.toString()},
            {corvand::kSiteLinkCloseMarkerKey.toString(), corvand::LinkCloseMarker.toString()}});
  return *kind;
}

// The same details marker as the markers kind, but the number is taken by the regular expression's
// first capture group instead of the link markers.
const corvand::DescribedKind& PatternKind() {
  static const auto kind = Kind(
      {{corvand::kSiteDetailsMarkerKey.toString(), corvand::DetailsMarker.toString()},
       {corvand::kSiteNumberPatternKey.toString(), uR"(\.html" target="_blank">([^<]*)</a>)"_s}});
  return *kind;
}

// Reads the JSON reply by its record path and number field. The slow-down and invalid conditions
// on the reply's code are part of the description being read.
const corvand::DescribedKind& JsonKind() {
  static const auto kind = Kind({{corvand::kSiteReplyKey.toString(), u"json"_s},
                                 {corvand::kSiteRecordPathKey.toString(), u"data.list"_s},
                                 {corvand::kSiteNumberFieldKey.toString(), u"serviceLicence"_s},
                                 {corvand::kSiteSlowDownWhenKey.toString(), u"code=429"_s},
                                 {corvand::kSiteInvalidWhenKey.toString(), u"code=400"_s}});
  return *kind;
}

void BM_Markers_AsBefore(benchmark::State& state) {
  const corvand::FetchedPage& page = HtmlPage();
  // The prepared markers come from the kind's own marker texts, so both variants search for the
  // same strings. Each iteration still converts the page to text, as the old path did.
  const corvand::PreparedMarkers markers(MarkersKind().reader.markers->Texts());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        markers.Extract(corvand::PageText(page.body, page.contentType)).has_value());
  }
}
BENCHMARK(BM_Markers_AsBefore);

void BM_Markers_Described(benchmark::State& state) {
  const corvand::FetchedPage& page = HtmlPage();
  const corvand::SiteKind& kind = MarkersKind();
  // Checks once, before timing, that the page really yields a filed number, so the loop cannot be
  // measuring a failure path.
  if (kind.Read(page, {}).kind != corvand::SiteReading::Kind::Filed) qFatal("no number read");
  for (auto _ : state) benchmark::DoNotOptimize(kind.Read(page, {}).value);
}
BENCHMARK(BM_Markers_Described);

void BM_Pattern_Described(benchmark::State& state) {
  const corvand::FetchedPage& page = HtmlPage();
  const corvand::SiteKind& kind = PatternKind();
  if (kind.Read(page, {}).kind != corvand::SiteReading::Kind::Filed) qFatal("no number matched");
  for (auto _ : state) benchmark::DoNotOptimize(kind.Read(page, {}).value);
}
BENCHMARK(BM_Pattern_Described);

void BM_Json_ParseAlone(benchmark::State& state) {
  const corvand::FetchedPage& page = JsonReply();
  // Only the parse is timed. isNull keeps the result from being optimized away.
  for (auto _ : state) benchmark::DoNotOptimize(QJsonDocument::fromJson(page.body).isNull());
}
BENCHMARK(BM_Json_ParseAlone);

void BM_Json_Described(benchmark::State& state) {
  const corvand::FetchedPage& page = JsonReply();
  const corvand::SiteKind& kind = JsonKind();
  // The reply must give exactly this value before timing starts; otherwise the record path or
  // field did not lead to the first record.
  if (kind.Read(page, {}).value != u" 京ICP备10000000号-1"_s) qFatal("no number read");
  for (auto _ : state) benchmark::DoNotOptimize(kind.Read(page, {}).value);
}
BENCHMARK(BM_Json_Described);

}  // namespace

int main(int argc, char** argv) {
  // Each entry names the figure, the benchmark measured, the benchmark it is measured against, and
  // the ratio goal for the two.
  return corvand::bench::RunWithFigures(
      argc, argv,
      {
          {"a described site's markers read through its kind, realistic 30 KB page (against "
           "the markers as read before)",
           "BM_Markers_Described", "BM_Markers_AsBefore", 1.05},
          {"a 30 KB JSON reply read to its number (against Qt's parse of the same bytes alone)",
           "BM_Json_Described", "BM_Json_ParseAlone", 1.2},
          {"a regular expression, realistic 30 KB page (against the markers)",
           "BM_Pattern_Described", "BM_Markers_Described", 3.0},
      });
}
