#include "text/mbcs_decoder.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvand {
namespace {

// The charsets whose bytes below 0x80 are single characters or trail bytes, never escapes or
// shifts: a byte below 0x80 either stands for itself or ends the character before it.
constexpr const char* kAsciiBasedCharsets[] = {
    "GBK",    "GB18030",   "Big5",        "Big5-HKSCS",  "EUC-JP",  "EUC-KR",
    "EUC-TW", "Shift_JIS", "windows-31J", "windows-949", "ibm-949",
};

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// What ICU makes of `bytes` alone, from its initial state, without the end of the input: the
// one UTF-16 unit it gives when it takes all of them as one whole character and holds nothing
// back, else 0. A character that needs a look at the bytes after it to be decided is held
// back, so it is never taken for one that stands on its own.
char16_t DecodeAlone(UConverter* converter, const char* bytes, qsizetype size) {
  ucnv_reset(converter);
  const char* source = bytes;
  std::array<UChar, 8> units{};
  UChar* target = units.data();
  UErrorCode error = U_ZERO_ERROR;
  ucnv_toUnicode(converter, &target, units.data() + units.size(), &source, bytes + size, nullptr,
                 false, &error);
  if (U_FAILURE(error) || source != bytes + size || target != units.data() + 1) return 0;
  const int32_t pending = ucnv_toUCountPending(converter, &error);
  if (U_FAILURE(error) || pending != 0) return 0;
  return QChar::isSurrogate(units[0]) ? char16_t{0} : char16_t{units[0]};
}

}  // namespace

class MbcsTables {
 public:
  explicit MbcsTables(const char* icuName) : icuName_(icuName) {}
  MbcsTables(const MbcsTables&) = delete;
  MbcsTables& operator=(const MbcsTables&) = delete;

  const char* IcuName() const { return icuName_; }

  // The bytes below 0x80 and the single high bytes, learned once.
  void LearnBytes() {
    std::call_once(bytesLearned_, [this] {
      const Converter converter = OpenStrict();
      allAscii_ = converter != nullptr;
      for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const char16_t unit = converter ? DecodeAlone(converter.get(), &byte, 1) : 0;
        if (b < 0x80) {
          // Shift_JIS in ICU's table, for one, swaps 0x1A, 0x1C and 0x7F among themselves.
          asciiSame_[size_t(b)] = converter && unit == b && (b != 0 || ZeroStandsAlone(*converter));
          allAscii_ = allAscii_ && asciiSame_[size_t(b)];
        } else {
          single_[size_t(b - 0x80)] = unit;
        }
      }
    });
  }

  bool AllAsciiPasses() const { return allAscii_; }
  bool AsciiPasses(unsigned char byte) const { return byte < 0x80 && asciiSame_[byte]; }

  // For a byte from 0x80 up: the character it is on its own, or 0.
  char16_t Single(unsigned char byte) const { return single_[byte - 0x80u]; }

  // For a lead byte from 0x80 up and any second byte: the character the two are, or 0.
  char16_t Pair(unsigned char lead, unsigned char trail) {
    const size_t row = lead - 0x80u;
    if (!rowLearned_[row].load(std::memory_order_acquire)) LearnRow(row);
    return pairs_[row][trail];
  }

 private:
  Converter OpenStrict() const {
    UErrorCode error = U_ZERO_ERROR;
    Converter converter(ucnv_open(icuName_, &error));
    if (U_FAILURE(error)) return nullptr;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &error);
    return U_SUCCESS(error) ? std::move(converter) : nullptr;
  }

  // DecodeAlone gives 0 for a failure as well as for U+0000, so byte 0 is asked directly.
  static bool ZeroStandsAlone(UConverter& converter) {
    ucnv_reset(&converter);
    const char zero = 0;
    const char* source = &zero;
    std::array<UChar, 4> units{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    UChar* target = units.data();
    UErrorCode error = U_ZERO_ERROR;
    ucnv_toUnicode(&converter, &target, units.data() + units.size(), &source, &zero + 1, nullptr,
                   false, &error);
    const int32_t pending = ucnv_toUCountPending(&converter, &error);
    return U_SUCCESS(error) && pending == 0 && target == units.data() + 1 && units[0] == 0;
  }

  void LearnRow(size_t row) {
    std::lock_guard lock(learning_);
    if (rowLearned_[row].load(std::memory_order_relaxed)) return;
    const Converter converter = OpenStrict();
    for (int trail = 0; trail < 256; ++trail) {
      const char bytes[2] = {static_cast<char>(row + 0x80), static_cast<char>(trail)};
      pairs_[row][size_t(trail)] = converter ? DecodeAlone(converter.get(), bytes, 2) : 0;
    }
    rowLearned_[row].store(true, std::memory_order_release);
  }

  const char* const icuName_;
  std::once_flag bytesLearned_;
  std::array<bool, 128> asciiSame_{};
  bool allAscii_ = false;
  std::array<char16_t, 128> single_{};
  std::mutex learning_;
  std::array<std::atomic<bool>, 128> rowLearned_{};
  // A row is read only once learned; written whole, under the lock, before it is marked.
  char16_t pairs_[128][256];
};

namespace {

const std::vector<std::unique_ptr<MbcsTables>>& KnownCharsets() {
  static const std::vector<std::unique_ptr<MbcsTables>> known = [] {
    std::vector<std::unique_ptr<MbcsTables>> list;
    for (const char* name : kAsciiBasedCharsets) {
      // The first alias is ICU's own name of the converter, owned by ICU; Shift_JIS and
      // windows-31J share one.
      UErrorCode error = U_ZERO_ERROR;
      const char* icuName = ucnv_getAlias(name, 0, &error);
      if (U_FAILURE(error) || icuName == nullptr) continue;
      const bool seen = std::ranges::any_of(list, [icuName](const auto& tables) {
        return std::strcmp(tables->IcuName(), icuName) == 0;
      });
      if (!seen) list.push_back(std::make_unique<MbcsTables>(icuName));
    }
    return list;
  }();
  return known;
}

// Widens the ASCII bytes that pass through from `p` on, up to the first other byte, into `out`,
// which has room for `end - p` units; returns how many it copied.
qsizetype CopyAscii(const unsigned char* p, const unsigned char* end, char16_t* out,
                    const MbcsTables& tables) {
  const unsigned char* const begin = p;
  if (tables.AllAsciiPasses()) {
#if defined(__SSE2__)
    // Sixteen bytes at a time; a block with a high byte is widened whole all the same, and
    // the units past the run are overwritten after.
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(block, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(block, zero));
      const auto high = static_cast<unsigned>(_mm_movemask_epi8(block));
      if (high != 0) return (p - begin) + std::countr_zero(high);
      p += 16;
      out += 16;
    }
#endif
    while (p < end && *p < 0x80) *out++ = *p++;
    return p - begin;
  }
  while (p < end && tables.AsciiPasses(*p)) *out++ = *p++;
  return p - begin;
}

// ICU refuses an output buffer beyond about 2^30 units in one call.
constexpr qsizetype kSlice = qsizetype(1) << 28;

// ICU converts [p, until), a few bytes, onto the end of `out`, growing it as needed. False on
// an error.
bool Convert(UConverter* converter, QString& out, qsizetype& written, const unsigned char*& p,
             const unsigned char* until, bool flush) {
  const char* source = reinterpret_cast<const char*>(p);
  const char* const sourceEnd = reinterpret_cast<const char*>(until);
  for (;;) {
    auto* const base = reinterpret_cast<UChar*>(out.data());
    UChar* target = base + written;
    UChar* const targetEnd = base + std::min(out.size(), written + kSlice);
    UErrorCode error = U_ZERO_ERROR;
    ucnv_toUnicode(converter, &target, targetEnd, &source, sourceEnd, nullptr, flush, &error);
    written = target - base;
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      if (targetEnd == base + out.size()) out.resize(out.size() + out.size() / 2 + 64);
      continue;
    }
    p = reinterpret_cast<const unsigned char*>(source);
    return U_SUCCESS(error);
  }
}

// True when the converter holds no part of a character: the next byte begins a new one.
bool BetweenCharacters(const UConverter* converter) {
  UErrorCode error = U_ZERO_ERROR;
  const int32_t pending = ucnv_toUCountPending(converter, &error);
  return U_SUCCESS(error) && pending == 0;
}

}  // namespace

MbcsTables* MbcsTablesOf(const UConverter* converter) {
  UErrorCode error = U_ZERO_ERROR;
  const char* name = ucnv_getName(converter, &error);
  if (U_FAILURE(error) || name == nullptr) return nullptr;
  for (const auto& tables : KnownCharsets()) {
    if (std::strcmp(tables->IcuName(), name) == 0) return tables.get();
  }
  return nullptr;
}

std::optional<QString> DecodeMbcs(UConverter* converter, MbcsTables& tables, QByteArrayView bytes) {
  tables.LearnBytes();
  QString out(bytes.size() + 16, Qt::Uninitialized);
  qsizetype written = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  // The tables hold what bytes are where a character begins; while ICU holds part of one, the
  // next byte belongs to ICU.
  bool between = true;
  while (p < end) {
    if (between) {
      // Every byte the tables take gives at most one unit.
      if (out.size() - written < end - p) out.resize(written + (end - p) + 16);
      char16_t* const begin = reinterpret_cast<char16_t*>(out.data()) + written;
      char16_t* target = begin;
      for (;;) {
        const qsizetype copied = CopyAscii(p, end, target, tables);
        p += copied;
        target += copied;
        while (p < end && *p >= 0x80) {
          char16_t unit = tables.Single(*p);
          if (unit != 0) {
            *target++ = unit;
            ++p;
            continue;
          }
          if (end - p < 2 || (unit = tables.Pair(p[0], p[1])) == 0) break;
          *target++ = unit;
          p += 2;
        }
        if (p == end || !tables.AsciiPasses(*p)) break;
      }
      written += target - begin;
      if (p == end) break;
    }
    // The tables do not know what begins here, or ICU is inside a character: ICU goes on, a
    // character's worth at a time, until it stands between characters again.
    const unsigned char* const until = between && end - p >= 2 ? p + 2 : p + 1;
    if (!Convert(converter, out, written, p, until, until == end)) return std::nullopt;
    between = BetweenCharacters(converter);
  }
  out.truncate(written);
  return out;
}

}  // namespace corvand
