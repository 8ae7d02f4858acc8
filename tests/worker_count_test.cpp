/*
 * Checks ParseWorkerCount against a table of texts, each paired with the qint32 it must give or
 * with no value when it must be refused. The rows cover signs, leading zeros, $ and 0x
 * hexadecimal, both 32-bit limits, blanks, fractions, full-width digits and an embedded NUL.
 */
#include "run/worker_count.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string_view>

namespace corvand {
namespace {

struct CountCase {
  const char* name;
  std::u16string_view text;
  // Empty when the text must be refused; numbers out of range are refused rather than clamped or
  // wrapped.
  std::optional<qint32> expected;
};

TEST(ParseWorkerCount, ReadsIntegersTheWayTheFieldDoes) {
  // Hexadecimal is read as 32 raw bits, so $FFFFFFFF gives -1 while $100000000 is refused; decimal
  // must fit the signed range.
  const CountCase cases[] = {
      {"plain", u"1", 1},
      {"several digits", u"12", 12},
      {"leading zeros", u"007", 7},
      {"zero", u"0", 0},
      {"plus sign", u"+3", 3},
      {"minus sign", u"-2", -2},
      {"largest", u"2147483647", 2147483647},
      {"smallest", u"-2147483648", std::numeric_limits<qint32>::min()},
      {"dollar hex", u"$1F", 31},
      {"0x hex", u"0x10", 16},
      {"0X hex, lower-case digits", u"0Xff", 255},
      {"negative hex", u"-$10", -16},
      {"hex fills 32 bits", u"$FFFFFFFF", -1},
      {"one past the largest", u"2147483648", std::nullopt},
      {"one past the smallest", u"-2147483649", std::nullopt},
      {"hex past 32 bits", u"$100000000", std::nullopt},
      {"many digits do not wrap", u"99999999999999999999999", std::nullopt},
      {"empty", u"", std::nullopt},
      {"sign alone", u"-", std::nullopt},
      {"dollar alone", u"$", std::nullopt},
      {"0x alone", u"0x", std::nullopt},
      {"letters", u"abc", std::nullopt},
      {"hex digit in decimal", u"1f", std::nullopt},
      {"leading blank", u" 1", std::nullopt},
      {"trailing blank", u"1 ", std::nullopt},
      {"fraction", u"1.5", std::nullopt},
      {"two signs", u"+-1", std::nullopt},
      {"full-width digit", u"１", std::nullopt},
      {"digits after a NUL",
       std::u16string_view(u"1\0"
                           u"2",
                           3),
       std::nullopt},
  };
  for (const CountCase& row : cases) {
    SCOPED_TRACE(row.name);
    // The view is built from data and size, not from a terminated pointer, so the NUL row keeps
    // all three characters and its trailing 2 is seen.
    EXPECT_EQ(
        ParseWorkerCount(QStringView(row.text.data(), static_cast<qsizetype>(row.text.size()))),
        row.expected);
  }
}

}  // namespace
}  // namespace corvand
