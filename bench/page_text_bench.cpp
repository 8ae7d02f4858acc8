// Page decoding, body bytes to page text, on 1 MB pages in GBK and in UTF-8. The yardstick
// is the bare conversion of the same bytes: ICU's converter alone for GBK, QString::fromUtf8
// for UTF-8. What PageText adds on top is the charset choice and the META scan of the head.
#include "page_text.h"
#include "support/figures.h"
#include "support/sample_pages.h"

#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <QByteArray>
#include <cstdlib>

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

// 1 MB, no more: the figure is MB/s of body bytes.
QByteArray MegabytePage(const char* charset) {
  QByteArray bytes = Encode(corvand::bench::RealisticPage(kPageChars), charset);
  while (bytes.size() < 1024 * 1024) bytes += bytes;
  bytes.truncate(1024 * 1024);
  return bytes;
}

const QByteArray& GbkPage() {
  static const QByteArray page = MegabytePage("GBK");
  return page;
}
const QByteArray& Utf8Page() {
  static const QByteArray page = MegabytePage("UTF-8");
  return page;
}

void SetBytes(benchmark::State& state, const QByteArray& body) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * body.size());
}

void BM_PageText_GBK_1MB(benchmark::State& state) {
  const QByteArray& body = GbkPage();
  for (auto _ : state) {
    benchmark::DoNotOptimize(corvand::PageText(body, "text/html; charset=GBK"));
  }
  SetBytes(state, body);
}
BENCHMARK(BM_PageText_GBK_1MB)->Unit(benchmark::kMillisecond);

void BM_IcuAlone_GBK_1MB(benchmark::State& state) {
  const QByteArray& body = GbkPage();
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("GBK", &status);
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
BENCHMARK(BM_IcuAlone_GBK_1MB)->Unit(benchmark::kMillisecond);

void BM_PageText_UTF8_1MB(benchmark::State& state) {
  const QByteArray& body = Utf8Page();
  for (auto _ : state) {
    benchmark::DoNotOptimize(corvand::PageText(body, "text/html; charset=utf-8"));
  }
  SetBytes(state, body);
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
          {"page decoding, 1 MB GBK page (against ICU's converter alone)", "BM_PageText_GBK_1MB",
           "BM_IcuAlone_GBK_1MB", 0, 1024 * 1024},
          {"page decoding, 1 MB UTF-8 page (against QString::fromUtf8)", "BM_PageText_UTF8_1MB",
           "BM_FromUtf8_1MB", 0, 1024 * 1024},
      });
}
