// Page decoding, body bytes to page text, on 1 MB pages in GBK, Big5 and UTF-8. The
// yardstick is the bare conversion of the same bytes: ICU's converter alone for GBK and Big5,
// QString::fromUtf8 for UTF-8. What PageText adds on top is the charset choice and the META scan of
// the head.
#include "support/figures.h"
#include "support/sample_pages.h"
#include "text/page_text.h"

#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <QByteArray>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kPageChars = 400 * 1024;  // about 1 MB once encoded, Chinese being dense

QByteArray Encode(const QString& text, const char* charset) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(charset, &status);
  QByteArray bytes(text.size() * 4 + 16, Qt::Uninitialized);
  const int32_t length = ucnv_fromUChars(
      converter, bytes.data(), static_cast<int32_t>(bytes.size()),
      reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()), &status);
  ucnv_close(converter);
  if (U_FAILURE(status)) std::abort();
  bytes.truncate(length);
  return bytes;
}

// 1 MB, no more: the figure is MB/s of body bytes. The page's META names the charset it is
// written in, or the decoding would follow the META to another charset.
QByteArray MegabytePage(QString text, const char* charset) {
  text.replace(u"charset=\"utf-8\""_s, u"charset=\""_s + QLatin1StringView(charset) + u'"');
  QByteArray bytes = Encode(text, charset);
  while (bytes.size() < 1024 * 1024) bytes += bytes;
  bytes.truncate(1024 * 1024);
  return bytes;
}

// A lookup page: markup with Chinese labels, about 85% of its bytes ASCII.
const QByteArray& GbkPage() {
  static const QByteArray page = MegabytePage(corvand::bench::RealisticPage(kPageChars), "GBK");
  return page;
}
const QByteArray& Big5Page() {
  static const QByteArray page = MegabytePage(corvand::bench::RealisticPage(kPageChars), "Big5");
  return page;
}
// Prose: nearly every byte belongs to a Chinese character.
const QByteArray& GbkProsePage() {
  static const QByteArray page = MegabytePage(corvand::bench::CjkHeavyPage(kPageChars), "GBK");
  return page;
}
const QByteArray& Utf8Page() {
  static const QByteArray page = MegabytePage(corvand::bench::RealisticPage(kPageChars), "UTF-8");
  return page;
}

void SetBytes(benchmark::State& state, const QByteArray& body) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * body.size());
}

void PageText(benchmark::State& state, const QByteArray& body, const char* contentType) {
  for (auto _ : state) benchmark::DoNotOptimize(corvand::PageText(body, contentType));
  SetBytes(state, body);
}

void IcuAlone(benchmark::State& state, const QByteArray& body, const char* charset) {
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(charset, &status);
    QString text(body.size(), Qt::Uninitialized);
    const int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(text.data()),
                                         static_cast<int32_t>(text.size()), body.constData(),
                                         static_cast<int32_t>(body.size()), &status);
    ucnv_close(converter);
    text.truncate(length);
    benchmark::DoNotOptimize(text);
  }
  SetBytes(state, body);
}

void BM_PageText_GBK_1MB(benchmark::State& state) {
  PageText(state, GbkPage(), "text/html; charset=GBK");
}
BENCHMARK(BM_PageText_GBK_1MB)->Unit(benchmark::kMillisecond);

void BM_IcuAlone_GBK_1MB(benchmark::State& state) {
  IcuAlone(state, GbkPage(), "GBK");
}
BENCHMARK(BM_IcuAlone_GBK_1MB)->Unit(benchmark::kMillisecond);

void BM_PageText_GBKProse_1MB(benchmark::State& state) {
  PageText(state, GbkProsePage(), "text/html; charset=GBK");
}
BENCHMARK(BM_PageText_GBKProse_1MB)->Unit(benchmark::kMillisecond);

void BM_IcuAlone_GBKProse_1MB(benchmark::State& state) {
  IcuAlone(state, GbkProsePage(), "GBK");
}
BENCHMARK(BM_IcuAlone_GBKProse_1MB)->Unit(benchmark::kMillisecond);

void BM_PageText_Big5_1MB(benchmark::State& state) {
  PageText(state, Big5Page(), "text/html; charset=Big5");
}
BENCHMARK(BM_PageText_Big5_1MB)->Unit(benchmark::kMillisecond);

void BM_IcuAlone_Big5_1MB(benchmark::State& state) {
  IcuAlone(state, Big5Page(), "Big5");
}
BENCHMARK(BM_IcuAlone_Big5_1MB)->Unit(benchmark::kMillisecond);

void BM_PageText_UTF8_1MB(benchmark::State& state) {
  PageText(state, Utf8Page(), "text/html; charset=utf-8");
}
BENCHMARK(BM_PageText_UTF8_1MB)->Unit(benchmark::kMillisecond);

void BM_FromUtf8_1MB(benchmark::State& state) {
  const QByteArray& body = Utf8Page();
  for (auto _ : state) benchmark::DoNotOptimize(QString::fromUtf8(body));
  SetBytes(state, body);
}
BENCHMARK(BM_FromUtf8_1MB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return corvand::bench::RunWithFigures(
      argc, argv,
      {
          // At least 1.5 times ICU's speed on markup, at least its speed on prose: as a time
          // ratio, at most 1/1.5 and 1.
          {"page decoding, 1 MB GBK lookup page, mostly ASCII (against ICU's converter alone)",
           "BM_PageText_GBK_1MB", "BM_IcuAlone_GBK_1MB", 1 / 1.5, 1024 * 1024},
          {"page decoding, 1 MB Big5 lookup page, mostly ASCII (against ICU's converter alone)",
           "BM_PageText_Big5_1MB", "BM_IcuAlone_Big5_1MB", 1 / 1.5, 1024 * 1024},
          {"page decoding, 1 MB GBK prose page, CJK-heavy (against ICU's converter alone)",
           "BM_PageText_GBKProse_1MB", "BM_IcuAlone_GBKProse_1MB", 1.0, 1024 * 1024},
          {"page decoding, 1 MB UTF-8 page (against QString::fromUtf8)", "BM_PageText_UTF8_1MB",
           "BM_FromUtf8_1MB", 0, 1024 * 1024},
      });
}
