// What the command line keeps for each line of a long list: its text once, in one string, and
// a few bytes; nothing per line that waits for the end of the run.
#include "cli_run.h"
#include "domain_input.h"
#include "list_text.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <QBuffer>
#include <algorithm>
#include <atomic>

namespace corvand {
namespace {

using namespace Qt::Literals::StringLiterals;

TEST(CliListText, HoldsTheLinesAsTheListCountsThem) {
  const struct {
    const char* name;
    QString text;
  } cases[] = {
      {"empty", QString()},
      {"one line break is one empty line", u"\n"_s},
      {"final break adds no line", u"a\nb\n"_s},
      {"no final break", u"a\nb"_s},
      {"empty lines inside and at the end", u"a\n\nb\n\n"_s},
      {"blanks and other characters kept", u" a \n\t\n\u4F8B\u5B50.\u4E2D\u56FD\n\xD800"_s},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const QStringList expected = SplitListText(row.text);
    const ListText lines = ListText::FromText(row.text);
    EXPECT_EQ(lines.ToStringList(), expected);
    EXPECT_EQ(lines, ListText(expected)) << "built line by line, it is the same list";
    EXPECT_EQ(lines.Characters(),
              row.text.size() + (row.text.endsWith(u'\n') ? 0 : 1) - (row.text.isEmpty() ? 1 : 0));
    EXPECT_EQ(lines.value(-1), QString());
    EXPECT_EQ(lines.value(lines.size()), QString());
  }
}

TEST(CliListText, JoinedListsKeepEveryLineWhereItWas) {
  // A line may hold a line break when it comes as a string: lines are told apart by where
  // they end, not by what they hold.
  ListText joined = ListText::FromText(u"a\n\nb"_s);
  joined.append(ListText{u"c\nd"_s, QString()});
  joined.append(ListText());
  joined.append(u"e"_s);
  EXPECT_EQ(joined, (QStringList{u"a"_s, QString(), u"b"_s, u"c\nd"_s, QString(), u"e"_s}));
  ListText empty;
  empty.append(ListText::FromText(u"x\n"_s));
  EXPECT_EQ(empty, QStringList{u"x"_s});
}

// Bytes the allocator has handed out and not taken back, mapped blocks included.
qint64 HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<qint64>(info.uordblks + info.hblkhd);
}

FetchedPage NotFiledPage() {
  FetchedPage page;
  page.ok = true;
  page.httpStatus = 200;
  page.contentType = "text/html; charset=utf-8";
  page.body = QByteArray(
      "<html><body><b>\xE8\xAF\xA6\xE7\xBB\x86\xE4\xBF\xA1\xE6\x81\xAF</b></td></body></html>");
  return page;
}

// The list read, planned and looked up as the program does it; returns the most the heap held
// above `base` while lookups were under way, and how many records were written.
std::pair<qint64, int> RunList(const QByteArray& list, qint64 base) {
  QBuffer standardInput;
  standardInput.setData(list);
  standardInput.open(QIODevice::ReadOnly);
  DomainInput input = ReadDomainInput({}, standardInput);
  EXPECT_TRUE(input.ok);
  PlannedRun planned = PlanRun(input.lines, {});
  input = {};
  EXPECT_TRUE(planned.ok);
  std::atomic<qint64> most{HeapInUse() - base};
  std::atomic<int> fetches{0};
  LookupSettings settings;
  settings.site.endpoint = *ParseLookupBaseUrl(u"http://127.0.0.1:9/search/");
  settings.fetch = [&](const LookupRequest&, const FetchLimits&) {
    if (fetches++ % 64 == 0) {
      const qint64 now = HeapInUse() - base;
      qint64 seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
    }
    return NotFiledPage();
  };
  int records = 0;
  CliOutput output;
  output.out = [&records](const QByteArray& bytes) -> std::optional<QString> {
    records += static_cast<int>(bytes.count('\n'));
    return std::nullopt;
  };
  output.err = [](const QByteArray&) {};
  output.quiet = true;
  {
    CliRun run(OutputFormat::Tsv, std::move(planned.plan), 4, std::move(settings), output);
    EXPECT_EQ(run.Exec(), kExitOk);
  }
  return {most.load(), records};
}

// A list of millions of lines ran out of memory at a few hundred bytes a line: the lines held
// as separate strings, several times over, and a slot for a record per line from the start.
TEST(CliMemory, ARunHoldsLittleMoreThanTheListsTextForEachLine) {
  auto listOf = [](int lines) {
    QByteArray list;
    for (int i = 1; i <= lines; ++i) list += "d" + QByteArray::number(i) + ".example\n";
    return list;
  };
  // Whatever is made once (the workers' pool, the allocator's arenas) is made here.
  RunList(listOf(64), HeapInUse());

  constexpr int kLines = 20'000;
  const QByteArray list = listOf(kLines);
  const auto [most, records] = RunList(list, HeapInUse());
  EXPECT_EQ(records, kLines);
  // Its text at two bytes a character, offsets, and the lookups under way.
  const double perLine = static_cast<double>(most) / kLines;
  const double listPerLine = static_cast<double>(list.size()) / kLines;
  EXPECT_LT(perLine, 4 * listPerLine + 40)
      << "the list itself takes " << listPerLine << " bytes a line";
}

}  // namespace
}  // namespace corvand
