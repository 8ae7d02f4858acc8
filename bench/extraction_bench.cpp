// ExtractFilingNumber on a realistic page, with the built-in constants and with the same texts
// as a described site's markers, on a page that makes the quote removal work hard, and on a
// huge page without the details heading, where the search for the heading is all there is to
// do and glibc's memmem over the same bytes is the yardstick.
#include "support/figures.h"
#include "support/sample_pages.h"
#include "text/extraction.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using corvand::ExtractFilingNumber;

const QString& Realistic() {
  static const QString page = corvand::bench::RealisticPage(30 * 1024);
  return page;
}
const QString& Quoted() {
  static const QString page = corvand::bench::PageWithQuotedAnchor(10'000'000, 1'000'000);
  return page;
}
const QString& Huge() {
  static const QString page = corvand::bench::PageWithoutDetails(100'000'000);
  return page;
}

// The search every extraction starts with, done by memmem on the page's own UTF-16 bytes.
const void* MemmemDetails(const QString& page) {
  return memmem(page.constData(), static_cast<size_t>(page.size()) * sizeof(QChar),
                corvand::DetailsMarker.data(),
                static_cast<size_t>(corvand::DetailsMarker.size()) * sizeof(QChar));
}

void SetPageBytes(benchmark::State& state, const QString& page) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.size() *
                          static_cast<int64_t>(sizeof(QChar)));
}

void BM_Extract_Realistic30KB(benchmark::State& state) {
  const QString& page = Realistic();
  for (auto _ : state) benchmark::DoNotOptimize(ExtractFilingNumber(page));
  SetPageBytes(state, page);
}
BENCHMARK(BM_Extract_Realistic30KB);

// The same lookup with the markers as a described site's data: the built-in texts read from
// a description instead of the built-in constants.
void BM_ExtractDataMarkers_Realistic30KB(benchmark::State& state) {
  const QString& page = Realistic();
  const corvand::PageMarkers markers{corvand::DetailsMarker.toString(),
                                     corvand::LinkOpenMarker.toString(),
                                     corvand::LinkCloseMarker.toString(),
                                     {}};
  for (auto _ : state) benchmark::DoNotOptimize(ExtractFilingNumber(page, markers));
  SetPageBytes(state, page);
}
BENCHMARK(BM_ExtractDataMarkers_Realistic30KB);

// A described site with a details marker of 4 KiB, the most a description takes, and a page of
// 30 KB: the marker's searcher made for each page, against one made with the description.
const corvand::PageMarkers& LongMarkers() {
  static const corvand::PageMarkers markers{QString(4096, u'd'),
                                            corvand::LinkOpenMarker.toString(),
                                            corvand::LinkCloseMarker.toString(),
                                            {}};
  return markers;
}

void BM_ExtractLongMarker_EachPage(benchmark::State& state) {
  const QString& page = Realistic();
  for (auto _ : state) benchmark::DoNotOptimize(ExtractFilingNumber(page, LongMarkers()));
  SetPageBytes(state, page);
}
BENCHMARK(BM_ExtractLongMarker_EachPage);

void BM_ExtractLongMarker_Prepared(benchmark::State& state) {
  const QString& page = Realistic();
  const corvand::PreparedMarkers prepared(LongMarkers());
  for (auto _ : state) benchmark::DoNotOptimize(prepared.Extract(page));
  SetPageBytes(state, page);
}
BENCHMARK(BM_ExtractLongMarker_Prepared);

void BM_Memmem_Realistic30KB(benchmark::State& state) {
  const QString& page = Realistic();
  for (auto _ : state) benchmark::DoNotOptimize(MemmemDetails(page));
  SetPageBytes(state, page);
}
BENCHMARK(BM_Memmem_Realistic30KB);

void BM_Extract_10MB_MillionQuotes(benchmark::State& state) {
  const QString& page = Quoted();
  for (auto _ : state) benchmark::DoNotOptimize(ExtractFilingNumber(page));
  SetPageBytes(state, page);
}
BENCHMARK(BM_Extract_10MB_MillionQuotes)->Unit(benchmark::kMillisecond);

// The least any quote removal can do: one copy of the anchor text without its quotes.
void BM_CopyWithoutQuotes_10MB(benchmark::State& state) {
  const QString& page = Quoted();
  for (auto _ : state) {
    QString copy = page;
    copy.remove(u'"');
    benchmark::DoNotOptimize(copy);
  }
  SetPageBytes(state, page);
}
BENCHMARK(BM_CopyWithoutQuotes_10MB)->Unit(benchmark::kMillisecond);

void BM_Extract_100MB_NoDetails(benchmark::State& state) {
  const QString& page = Huge();
  for (auto _ : state) benchmark::DoNotOptimize(ExtractFilingNumber(page));
  SetPageBytes(state, page);
}
BENCHMARK(BM_Extract_100MB_NoDetails)->Unit(benchmark::kMillisecond);

void BM_Memmem_100MB_NoDetails(benchmark::State& state) {
  const QString& page = Huge();
  for (auto _ : state) benchmark::DoNotOptimize(MemmemDetails(page));
  SetPageBytes(state, page);
}
BENCHMARK(BM_Memmem_100MB_NoDetails)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return corvand::bench::RunWithFigures(
      argc, argv,
      {
          {"extraction, realistic 30 KB page (against memmem for the heading)",
           "BM_Extract_Realistic30KB", "BM_Memmem_Realistic30KB", 0},
          {"extraction with a described site's markers, realistic 30 KB page (against the "
           "built-in constants)",
           "BM_ExtractDataMarkers_Realistic30KB", "BM_Extract_Realistic30KB", 1.05},
          {"extraction, 10 MB page with a million double quotes", "BM_Extract_10MB_MillionQuotes",
           "", 0.030},
          {"extraction, 10 MB page with a million double quotes (against one quote-free copy)",
           "BM_Extract_10MB_MillionQuotes", "BM_CopyWithoutQuotes_10MB", 0},
          {"extraction, 100 MB page without the details heading (against memmem)",
           "BM_Extract_100MB_NoDetails", "BM_Memmem_100MB_NoDetails", 2.0},
      });
}
