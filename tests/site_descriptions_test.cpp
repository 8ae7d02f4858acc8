// Lookup sites described in a settings file: what a description reads as, the settings file's
// quirks that would change a marker unseen, every kind of bad description refused with the
// file, the group and the key named, and the sites in force chosen from Sites= and --site.
#include "sites/site_descriptions.h"
#include "sites/described_kind.h"
#include "sites/site_settings.h"

#include "temp_files.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSettings>
#include <functional>

namespace corvand {
namespace {

using namespace Qt::StringLiterals;

const QString kBuilt = u"http://127.0.0.1:8964/search/"_s;

// A whole description, as the README shows it, with Chinese text and double quotes.
const QByteArray kMirror =
    "[site.mirror]\n"
    "BaseUrl=http://icp.example.net:8080/query?domain=\n"
    "DetailsMarker=\"<h3>\xE5\xA4\x87\xE6\xA1\x88\xE4\xBF\xA1\xE6\x81\xAF</h3>\"\n"  // 备案信息
    "LinkOpenMarker=\"<dd class=\\\"licence\\\">\"\n"
    "LinkCloseMarker=</dd>\n"
    "Charset=GBK\n"
    "NotFiledText=\"\xE8\xAF\xA5\xE5\x9F\x9F\xE5\x90\x8D\xE6\x9C\xAA\xE5\xA4\x87\xE6\xA1\x88; "
    "\xE6\x97\xA0\"\n";  // 该域名未备案; 无

class SiteDescriptionsTest : public test::TempDirTest {
 protected:
  // Every call writes the same corvand.ini in the fixture's directory and returns its path, so
  // rows in a loop overwrite one file and each reading sees only the latest row's bytes.
  QString Ini(const QByteArray& bytes) { return Write(u"corvand.ini"_s, bytes); }
};

// The list gives two names but only one [site.*] group exists: `sites` holds the described groups
// alone, while `order` keeps every name from Sites= with the blank after the comma dropped.
TEST_F(SiteDescriptionsTest, ADescriptionReadsAsWritten) {
  const QString path = Ini(kMirror + "[General]\nSites=mirror, builtin\n");
  const SiteDescriptions read = ReadSiteDescriptions(path);
  // The error text is streamed so that a refusal shows why, not just that ok() was false.
  ASSERT_TRUE(read.ok()) << read.error.toStdString();
  ASSERT_EQ(read.sites.size(), 1);
  const LookupSite& site = read.sites.first();
  EXPECT_EQ(site.name, u"mirror"_s);
  EXPECT_EQ(site.endpoint.host, "icp.example.net");
  EXPECT_EQ(site.endpoint.port, 8080);
  EXPECT_EQ(site.endpoint.path, u"/query?domain="_s);
  // DescribedOf yields a pointer that can be null, and the markers behind it are optional, so both
  // are checked before Texts() is dereferenced below.
  ASSERT_TRUE(DescribedOf(site) && DescribedOf(site)->reader.markers);
  const PageMarkers& markers = DescribedOf(site)->reader.markers->Texts();
  EXPECT_EQ(markers.details, u"<h3>备案信息</h3>"_s);
  // In the file the value is quoted and its inner quotes are written as \", so the marker holds
  // plain double quotes and no backslashes.
  EXPECT_EQ(markers.linkOpen, u"<dd class=\"licence\">"_s);
  EXPECT_EQ(markers.linkClose, u"</dd>"_s);
  EXPECT_EQ(markers.notFiledText, u"该域名未备案; 无"_s);
  EXPECT_EQ(site.charset, "GBK");
  // The source names the group and the file it came from, which is what messages about the site
  // can quote back to the user.
  EXPECT_EQ(site.source, u"[site.mirror] in "_s + path);
  EXPECT_EQ(read.order, (QStringList{u"mirror"_s, u"builtin"_s}));
}

// What Qt's own writer makes of markers full of the characters its files treat specially
// reads back unchanged.
TEST_F(SiteDescriptionsTest, MarkersWrittenBySettingsSurviveTheRoundTrip) {
  // One path is rewritten on each pass; file.clear() drops the previous pass's keys so that only
  // one site group is ever present.
  const QString path = dir.filePath(u"written.ini"_s);
  // Each marker holds something QSettings' INI format quotes or escapes: semicolons, commas,
  // equals signs, quotes and backslashes, blanks at the ends, a leading @, a percent sign and
  // brackets.
  const QString markers[] = {
      u"<b>详细信息</b></td>"_s, u".html\" target=\"_blank\">"_s,
      u"a;b,c=d\"e\\f"_s,        u"  blanks kept inside quotes  "_s,
      u"@at the start"_s,        u"%41 and [brackets]"_s,
  };
  for (const QString& marker : markers) {
    SCOPED_TRACE(marker.toStdString());
    {
      QSettings file(path, QSettings::IniFormat);
      file.clear();
      file.setValue(u"Sites"_s, u"written"_s);
      file.beginGroup(u"site.written"_s);
      file.setValue(u"BaseUrl"_s, kBuilt);
      file.setValue(u"DetailsMarker"_s, marker);
      file.setValue(u"LinkOpenMarker"_s, marker);
      file.setValue(u"LinkCloseMarker"_s, u"</a>"_s);
      file.endGroup();
      file.sync();
      // sync() forces the write now, and status() confirms it worked, so a failure here is a
      // failed write, not a failed read.
      ASSERT_EQ(file.status(), QSettings::NoError);
    }
    const SiteDescriptions read = ReadSiteDescriptions(path);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    ASSERT_EQ(read.sites.size(), 1);
    // Both markers are compared with the exact string written, which shows the reader undoes every
    // escape Qt added.
    EXPECT_EQ(DescribedOf(read.sites.first())->reader.markers->Texts().details, marker);
    EXPECT_EQ(DescribedOf(read.sites.first())->reader.markers->Texts().linkOpen, marker);
  }
}

TEST_F(SiteDescriptionsTest, SitesListsTheOrderInEitherSpelling) {
  // Two site groups follow every row's top-level lines, so each row varies only how Sites= is
  // written.
  const QByteArray groups = kMirror +
                            "[site.second]\nBaseUrl=http://b.example/\n"
                            "DetailsMarker=d\nLinkOpenMarker=o\nLinkCloseMarker=c\n";
  const struct {
    const char* name;
    QByteArray sites;  // the top-level lines
    // nullopt stands for no Sites= at all or an empty one, which later means the built-in site
    // alone; a list gives the names in order.
    std::optional<QStringList> order;
  } rows[] = {
      {"none", "", std::nullopt},
      {"empty", "Sites=\n", std::nullopt},
      {"one", "Sites=second\n", QStringList{u"second"_s}},
      {"a bare list", "Sites=second,mirror,builtin\n",
       QStringList{u"second"_s, u"mirror"_s, u"builtin"_s}},
      {"a quoted list with blanks", "Sites=\" mirror , second \"\n",
       QStringList{u"mirror"_s, u"second"_s}},
      {"under [General]", "[General]\nSites=builtin\n", QStringList{u"builtin"_s}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const SiteDescriptions read = ReadSiteDescriptions(Ini(row.sites + groups));
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    EXPECT_EQ(read.order, row.order);
    // Both groups are read whatever Sites= lists, since all [site.*] groups in the file are
    // checked, not only those in force.
    EXPECT_EQ(read.sites.size(), 2);
  }
}

// Each kind of bad description, refused with the file, the group and the key in the message.
// A good group's keys, each once, with `lines` in place of the line of the key they begin with
// (added when the group has no such key).
QByteArray GoodWith(const QByteArray& lines) {
  // The key is the text up to and including the first '='. For "DetailsMarker=\n" it is
  // "DetailsMarker=", so the second good line is swapped out; for "Referer=x\n" no line matches
  // and the row's text is appended after the four good lines.
  const QByteArray key = lines.left(lines.indexOf('=') + 1);
  QByteArray group;
  bool replaced = false;
  for (const QByteArrayView line : {"BaseUrl=http://m.example/s/\n", "DetailsMarker=d\n",
                                    "LinkOpenMarker=o\n", "LinkCloseMarker=c\n"}) {
    // The isEmpty guard makes GoodWith({}) return the four good lines unchanged. startsWith
    // compares case-sensitively, so "charset=GBK" matches nothing and is appended.
    const bool same = !lines.isEmpty() && line.startsWith(key);
    group += same ? lines : line;
    replaced = replaced || same;
  }
  return replaced ? group : group + lines;
}

TEST_F(SiteDescriptionsTest, ABadDescriptionNamesTheFileTheGroupAndTheKey) {
  const QByteArray good = GoodWith({});
  const struct {
    const char* name;
    QByteArray ini;
    // Each listed part must appear in the error as a substring, so the wording of these messages
    // is fixed by this table.
    QStringList mentions;  // besides the file's path
  } rows[] = {
      {"an empty marker",
       "[site.m]\n" + GoodWith("DetailsMarker=\n"),
       {u"DetailsMarker of [site.m]"_s, u"is empty"_s}},
      {"an empty quoted marker",
       "[site.m]\n" + GoodWith("LinkCloseMarker=\"\"\n"),
       {u"LinkCloseMarker of [site.m]"_s, u"is empty"_s}},
      {"an empty not-filed text",
       "[site.m]\n" + GoodWith("NotFiledText=\n"),
       {u"NotFiledText of [site.m]"_s, u"leave the key out"_s}},
      {"a marker with a line break",
       "[site.m]\n" + GoodWith("LinkOpenMarker=\"<td>\\n<a>\"\n"),
       {u"LinkOpenMarker of [site.m]"_s, u"line break"_s}},
      {"a marker with a CR",
       "[site.m]\n" + GoodWith("LinkOpenMarker=\"<td>\\r\"\n"),
       {u"LinkOpenMarker of [site.m]"_s, u"line break"_s}},
      {"another scheme",
       "[site.m]\n" + GoodWith("BaseUrl=ftp://m.example/\n"),
       {u"BaseUrl of [site.m]"_s, u"ftp://m.example/"_s}},
      {"port 0",
       "[site.m]\n" + GoodWith("BaseUrl=http://m.example:0/s/\n"),
       {u"BaseUrl of [site.m]"_s, u"port from 1 to 65535"_s}},
      {"an unknown key",
       "[site.m]\n" + GoodWith("Referer=x\n"),
       {u"[site.m]"_s, u"unknown key Referer"_s, u"BaseUrl, DetailsMarker"_s}},
      {"a key in another case",
       "[site.m]\n" + GoodWith("charset=GBK\n"),
       {u"[site.m]"_s, u"unknown key charset"_s, u"case-sensitive: write Charset"_s}},
      {"a key in a subgroup",
       "[site.m]\n" + GoodWith("Markers/Details=x\n"),
       {u"[site.m]"_s, u"unknown key Markers/Details"_s}},
      {"a missing key",
       "[site.m]\nBaseUrl=http://m.example/\nDetailsMarker=d\nLinkOpenMarker=o\n",
       {u"[site.m]"_s, u"lacks the key LinkCloseMarker"_s}},
      {"an unknown charset",
       "[site.m]\n" + GoodWith("Charset=GB-9999\n"),
       {u"Charset of [site.m]"_s, u"GB-9999"_s}},
      {"a bare double quote",
       "[site.m]\n" + GoodWith("LinkOpenMarker=<td class=\"n\">\n"),
       {u"LinkOpenMarker of [site.m]"_s, u"double quote outside double quotes"_s}},
      {"quotes around unescaped quotes",
       "[site.m]\n" + GoodWith("LinkOpenMarker=\"<td class=\"n\">\"\n"),
       {u"LinkOpenMarker of [site.m]"_s, u"after its closing double quote"_s}},
      {"an unclosed quote",
       "[site.m]\n" + GoodWith("DetailsMarker=\"<b>x\\\"\n[site.n]\n"),
       {u"DetailsMarker of [site.m]"_s, u"does not close"_s}},
      {"a bare semicolon",
       "[site.m]\n" + GoodWith("LinkOpenMarker=<td>&nbsp;\n"),
       {u"LinkOpenMarker of [site.m]"_s, u"starts a comment"_s}},
      {"a bare comma",
       "[site.m]\n" + GoodWith("NotFiledText=a,b\n"),
       {u"NotFiledText of [site.m]"_s, u"comma outside double quotes"_s}},
      {"a final backslash",
       "[site.m]\n" + GoodWith("LinkCloseMarker=c\\\n"),
       {u"LinkCloseMarker of [site.m]"_s, u"backslash"_s}},
      {"a typed value",
       "[site.m]\n" + GoodWith("LinkCloseMarker=@Variant(x)\n"),
       {u"LinkCloseMarker of [site.m]"_s, u"@@"_s}},
      {"a bad name", "[site.a%20b]\n" + good, {u"[site.a b]"_s, u"a site's name"_s}},
      {"the built-in site's name",
       "[site.builtin]\n" + good,
       {u"[site.builtin]"_s, u"the built-in site's name"_s}},
      // Names are compared as written elsewhere, but this one in any case: a [site.BuiltIn]
      // beside the built-in site would be two sites a user cannot tell apart.
      {"the built-in site's name in another case",
       // One blank line more: the settings reader keeps a file it read by its name and size.
       "\n[site.BuiltIn]\n" + good,
       {u"[site.BuiltIn]"_s, u"the built-in site's name"_s}},
      {"a group in another case",
       "[Site.m]\n" + good,
       {u"[Site.m]"_s, u"group names are case-sensitive"_s}},
      {"a group not in force",
       "Sites=builtin\n[site.m]\n" + GoodWith("Foo=1\n"),
       {u"[site.m]"_s, u"unknown key Foo"_s}},
      {"Sites names no group",
       "Sites=m,other\n[site.m]\n" + good,
       {u"Sites in"_s, u"names other"_s, u"[site.other]"_s}},
      {"Sites names one twice", "Sites=m,m\n[site.m]\n" + good, {u"Sites in"_s, u"m twice"_s}},
      {"Sites has an empty name",
       "Sites=m,,builtin\n[site.m]\n" + good,
       {u"Sites in"_s, u"empty name"_s}},
      {"Sites with a bare double quote",
       "Sites=m\"\n[site.m]\n" + good,
       {u"Sites in"_s, u"double quote"_s}},
      // The reader would end the value at the carriage return and take "[未备案]" for a
      // group's header: the not-filed text would be "<span>", which a block page holds too.
      {"a carriage return inside a marker",
       "[site.m]\n" +
           GoodWith("NotFiledText=<span>\r[\xE6\x9C\xAA\xE5\xA4\x87\xE6\xA1\x88]</span>\n"),
       {u"NotFiledText of [site.m]"_s, u"carriage return"_s, u"line 6"_s}},
      {"a carriage return ending a marker",
       "[site.m]\n" + GoodWith("LinkOpenMarker=<td>\r\r\n"),
       {u"LinkOpenMarker of [site.m]"_s, u"carriage return"_s, u"line 4"_s}},
      {"a carriage return inside a quoted marker",
       "[site.m]\n" + GoodWith("DetailsMarker=\"<b>\r</b>\"\n"),
       {u"DetailsMarker of [site.m]"_s, u"carriage return"_s}},
      {"a NUL inside a marker",
       "[site.m]\n" + GoodWith(test::Bytes("DetailsMarker=<b>\0</b>\n")),
       {u"DetailsMarker of [site.m]"_s, u"NUL"_s, u"line 3"_s}},
      {"a NUL in Sites", test::Bytes("Sites=m\0\n[site.m]\n") + good, {u"Sites in"_s, u"NUL"_s}},
      {"a group written twice",
       "[site.m]\n" + good + "[site.n]\n" + good + "[site.m]\nNotFiledText=x\n",
       {u"[site.m] in"_s, u"written twice, on lines 1 and 11"_s}},
      {"a group written twice, once with an escape and blanks",
       "[site.m]\n" + good + "[ site%2Em ]\nNotFiledText=x\n",
       {u"[site.m] in"_s, u"written twice, on lines 1 and 6"_s}},
      {"a key written twice",
       "[site.m]\n" + good + "DetailsMarker=e\n",
       {u"DetailsMarker of [site.m]"_s, u"written twice, on lines 3 and 6"_s}},
      {"a key written twice, once with blanks",
       "[site.m]\n" + good + "  DetailsMarker = e\n",
       {u"DetailsMarker of [site.m]"_s, u"written twice"_s}},
      {"Sites written twice",
       "Sites=m\n[site.m]\n" + good + "[General]\nSites=builtin\n",
       {u"Sites in"_s, u"written twice, on lines 1 and 8"_s}},
      {"a marker a byte over 4 KiB",
       "[site.m]\n" + GoodWith("DetailsMarker=" + QByteArray(4097, 'd') + "\n"),
       {u"DetailsMarker of [site.m]"_s, u"4097 bytes"_s, u"4 KiB"_s}},
      {"a not-filed text over 4 KiB in UTF-8, not in characters",
       "[site.m]\n" + GoodWith("NotFiledText=" + QByteArray("\xE6\x9C\xAA").repeated(1366) + "\n"),
       {u"NotFiledText of [site.m]"_s, u"4098 bytes"_s}},
      {"an address a byte over 8 KiB",
       "[site.m]\n" + GoodWith("BaseUrl=http://m.example/" + QByteArray(8193 - 17, 'a') + "\n"),
       {u"BaseUrl of [site.m]"_s, u"8193 bytes"_s, u"8 KiB"_s}},
  };
  // Every row rewrites corvand.ini through Ini, so one shared path is checked in each message.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QString path = Ini(row.ini);
    const SiteDescriptions read = ReadSiteDescriptions(path);
    EXPECT_FALSE(read.ok());
    // Besides the row's mentions, every refusal must name the file it came from.
    EXPECT_TRUE(read.error.contains(path)) << read.error.toStdString();
    for (const QString& part : row.mentions) {
      EXPECT_TRUE(read.error.contains(part))
          << read.error.toStdString() << " lacks " << part.toStdString();
    }
  }
}

// Lines ended by a carriage return and a line feed, and values at the bounds exactly, are read
// as written.
TEST_F(SiteDescriptionsTest, CrLfLinesAndValuesAtTheirBoundsAreTaken) {
  // The marker is ASCII, so its byte count and its length in characters are both exactly
  // kMostMarkerBytes.
  const QString marker(kMostMarkerBytes, u'd');
  const QString address = u"http://m.example/"_s + QString(kMostAddressBytes - 17, u'a');
  const QByteArray ini = "Sites=m\r\n[site.m]\r\nBaseUrl=" + address.toUtf8() +
                         "\r\nDetailsMarker=" + marker.toUtf8() +
                         "\r\nLinkOpenMarker=o\r\nLinkCloseMarker=c\r\n"
                         "NotFiledText=" +
                         QByteArray("\xE6\x9C\xAA").repeated(kMostMarkerBytes / 3) + "\r\n";
  const SiteDescriptions read = ReadSiteDescriptions(Ini(ini));
  ASSERT_TRUE(read.ok()) << read.error.toStdString();
  ASSERT_EQ(read.sites.size(), 1);
  EXPECT_EQ(DescribedOf(read.sites.first())->reader.markers->Texts().details, marker);
  EXPECT_EQ(DescribedOf(read.sites.first())->reader.markers->Texts().linkClose, u"c"_s);
  EXPECT_EQ(read.sites.first().endpoint.path.size(), kMostAddressBytes - 16);
}

// A settings file is read no further than a byte past its bound: Qt's reader would hold several
// times a big file's size before a word could be said about it.
TEST_F(SiteDescriptionsTest, AFileOverOneMebibyteIsRefusedUnread) {
  const QByteArray description = "Sites=mirror\n" + kMirror;
  // Each comment line is 2 + 77 + 1 = 80 bytes.
  const QByteArray comment = "; " + QByteArray(77, '-') + "\n";
  // Whole 80-byte comment lines are added while they still fit; the last comment then takes the
  // remainder, less the 3 bytes of "; " and the line feed, so the result is exactly `size` bytes
  // and still a valid description.
  auto padded = [&](qsizetype size) {
    QByteArray bytes = description;
    while (bytes.size() + comment.size() <= size) bytes += comment;
    return bytes + "; " + QByteArray(size - bytes.size() - 3, '-') + "\n";
  };
  {
    SCOPED_TRACE("exactly the bound");
    const QByteArray bytes = padded(kMostSettingsFileBytes);
    // This guards the padding arithmetic, so a wrong size fails here rather than passing as an
    // accepted file.
    ASSERT_EQ(bytes.size(), kMostSettingsFileBytes);
    const SiteDescriptions read = ReadSiteDescriptions(Ini(bytes));
    EXPECT_TRUE(read.ok()) << read.error.toStdString();
    EXPECT_EQ(read.sites.size(), 1);
  }
  const struct {
    const char* name;
    // Each row's `make` creates the over-large file at the given path by its own means.
    std::function<void(const QString& path)> make;
  } rows[] = {
      {"a byte over, a good description otherwise",
       [&](const QString& path) {
         const QByteArray bytes = padded(kMostSettingsFileBytes + 1);
         ASSERT_EQ(bytes.size(), kMostSettingsFileBytes + 1);
         // Write takes a name inside the fixture's directory, so only the file name of the path is
         // passed.
         Write(QFileInfo(path).fileName(), bytes);
       }},
      {"sparse, a byte over",
       [&](const QString& path) {
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         // Resizing a new, empty file yields NUL bytes that were never written. The refusal must
         // come from the size alone, before any content could cause an error of its own.
         ASSERT_TRUE(file.resize(kMostSettingsFileBytes + 1));
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QString path = dir.filePath(u"big.ini"_s);
    // The earlier row's file is removed so each row starts from no file.
    QFile::remove(path);
    row.make(path);
    const SiteDescriptions read = ReadSiteDescriptions(path);
    // The whole message is compared, so with an over-large file no other error, such as one about
    // its content, may take its place.
    EXPECT_EQ(read.error, u"the settings file "_s + path +
                              u" is larger than 1 MiB, too large to be a settings file"_s);
    EXPECT_TRUE(read.sites.isEmpty());
  }
}

// The raw lines Qt's reader would take otherwise than written, each at its line, with its group
// and key; and what it reads as written, which is no problem.
TEST(RawLineProblemTest, EachIsFoundWhereTheReaderWouldMeetIt) {
  using Kind = RawLineProblem::Kind;
  const struct {
    const char* name;
    QByteArray ini;
    // Fields are kind, line, firstLine (0 where only one line is involved), group (empty for the
    // top level) and key. A default-constructed value means no problem was found.
    RawLineProblem expected;
  } rows[] = {
      {"line feeds", "Sites=a\n[site.a]\nBaseUrl=x\nDetailsMarker=d\n", {}},
      {"carriage returns and line feeds", "Sites=a\r\n[site.a]\r\nBaseUrl=x\r\n", {}},
      {"no line feed at the end", "[site.a]\nBaseUrl=x", {}},
      {"a carriage return at the very end",
       "[site.a]\nBaseUrl=x\r",
       {Kind::CarriageReturn, 2, 0, u"site.a"_s, u"BaseUrl"_s}},
      {"a carriage return inside a value",
       "[site.a]\nBaseUrl=x\ry\n",
       {Kind::CarriageReturn, 2, 0, u"site.a"_s, u"BaseUrl"_s}},
      {"a carriage return before a carriage return and line feed",
       "Sites=a\r\r\n",
       {Kind::CarriageReturn, 1, 0, {}, u"Sites"_s}},
      {"a carriage return in another group's value", "Proxy=x\ry\n[other]\nKey=1\r2\n", {}},
      {"a carriage return ending a site's header", "[site.a]\rBaseUrl=x\n", {}},
      {"a carriage return in a comment of a site's group", "[site.a]\n; a\rb\n", {}},
      {"a NUL in a value",
       test::Bytes("[site.a]\nBaseUrl=x\n\nDetailsMarker=\0\n"),
       {Kind::Nul, 4, 0, u"site.a"_s, u"DetailsMarker"_s}},
      {"a NUL in a site's header",
       test::Bytes("[site.a\0]\n"),
       {Kind::Nul, 1, 0, QString(u"site.a\0"_s), {}}},
      {"a NUL elsewhere", test::Bytes("; \0\nProxy=\0\n[site.a]\nBaseUrl=x\n"), {}},
      {"a group twice",
       "[site.a]\nBaseUrl=x\n[site.b]\nBaseUrl=y\n[site.a]\n",
       {Kind::GroupTwice, 5, 1, u"site.a"_s, {}}},
      {"a group twice, escaped and with blanks",
       "[site.a]\n[ site%2Ea ]\n",
       {Kind::GroupTwice, 2, 1, u"site.a"_s, {}}},
      {"a group in two cases", "[site.a]\n[site.A]\n", {}},
      {"another group twice", "[other]\n[other]\n", {}},
      {"a key twice",
       "[site.a]\nBaseUrl=x\nDetailsMarker=d\nBaseUrl=y\n",
       {Kind::KeyTwice, 4, 2, u"site.a"_s, u"BaseUrl"_s}},
      {"a key twice, escaped and with blanks",
       "[site.a]\nBaseUrl=x\n Base%55rl =y\n",
       {Kind::KeyTwice, 3, 2, u"site.a"_s, u"BaseUrl"_s}},
      {"one key in two groups", "[site.a]\nBaseUrl=x\n[site.b]\nBaseUrl=y\n", {}},
      {"Sites before a header and under [general]",
       "Sites=a\n[general]\nSites=b\n",
       {Kind::KeyTwice, 3, 1, {}, u"Sites"_s}},
      {"another top-level key twice", "Proxy=a\nProxy=b\n", {}},
      {"a line that goes on a value is no key",
       "[site.a]\nDetailsMarker=x\\\nDetailsMarker=y\n",
       {}},
      {"a line that goes on another key's value is no header",
       "[site.a]\n[other]\nKey=x\\\n[site.a]\n",
       {}},
      {"an escaped backslash does not go on",
       "[site.a]\nDetailsMarker=x\\\\\nDetailsMarker=y\n",
       {Kind::KeyTwice, 3, 2, u"site.a"_s, u"DetailsMarker"_s}},
      {"a header behind a carriage return",
       "Proxy=x\r[site.a]\nBaseUrl=1\n[site.a]\n",
       {Kind::GroupTwice, 3, 1, u"site.a"_s, {}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Only [site.*] groups and the top-level Sites key are checked. Group names are compared after
    // unescaping and trimming but with case kept, except that [general] counts as the top level. A
    // value ending in a single backslash goes on to the next line, which is then neither a key nor
    // a header.
    const RawLineProblem found = FindRawLineProblem(row.ini);
    EXPECT_EQ(found.kind, row.expected.kind);
    EXPECT_EQ(found.line, row.expected.line);
    EXPECT_EQ(found.firstLine, row.expected.firstLine);
    EXPECT_EQ(found.group, row.expected.group);
    EXPECT_EQ(found.key, row.expected.key);
  }
}

TEST_F(SiteDescriptionsTest, NoFileDescribesNoSite) {
  // The file is never written, so a missing settings file counts as describing no site rather than
  // as an error.
  const SiteDescriptions read = ReadSiteDescriptions(dir.filePath(u"none.ini"_s));
  EXPECT_TRUE(read.ok());
  EXPECT_TRUE(read.sites.isEmpty());
  // No file means no Sites= either, which ChooseSites treats as the built-in site alone.
  EXPECT_FALSE(read.order.has_value());
}

TEST(SiteNameTest, LettersDigitsAndAFewMarks) {
  // Non-Latin letters count as letters, inner '-', '_' and '.' are allowed, and 64 characters is
  // still a valid name.
  for (const QString& name : {u"mirror"_s, u"备案2"_s, u"a-b_c.d"_s, u"9"_s, QString(64, u'x')}) {
    EXPECT_TRUE(IsSiteName(name)) << name.toStdString();
  }
  for (const QString& name :
       {u""_s, u"-a"_s, u".a"_s, u"a b"_s, u"a,b"_s, u"a/b"_s, u"a\"b"_s, QString(65, u'x')}) {
    EXPECT_FALSE(IsSiteName(name)) << name.toStdString();
  }
}

// The sites in force: --site, else Sites=, else the built-in site alone, exactly as before.
class ChooseSitesTest : public test::TempDirTest {
 protected:
  // Each call rewrites corvand.ini and sets kBuilt as the build default; every other source is
  // left at its default for the test to fill in.
  SiteSources Sources(const QByteArray& ini) {
    SiteSources sources;
    sources.settingsFile = Write(u"corvand.ini"_s, ini);
    sources.buildDefault = kBuilt;
    return sources;
  }
  // Names come out in the order of choice.sites, so comparisons also check the order of the sites
  // in force.
  static QStringList Names(const SitesChoice& choice) {
    QStringList names;
    for (const LookupSite& site : choice.sites) names.append(site.name);
    return names;
  }
  // A refusal means no sites at all and a non-empty error containing every listed part.
  static void ExpectError(const SitesChoice& choice, const QStringList& mentions) {
    EXPECT_TRUE(choice.sites.isEmpty());
    EXPECT_FALSE(choice.error.isEmpty());
    for (const QString& part : mentions) {
      EXPECT_TRUE(choice.error.contains(part))
          << choice.error.toStdString() << " lacks " << part.toStdString();
    }
  }
};

TEST_F(ChooseSitesTest, WithoutSitesTheBuiltInSiteAloneAsBefore) {
  // The four cases: no content, only LookupBaseUrl, a description without Sites=, and an empty
  // Sites=. Without a usable Sites= the described group is ignored.
  for (const QByteArray& ini :
       {QByteArray(), QByteArray("[General]\nLookupBaseUrl=http://f.example/s/\n"), kMirror,
        "Sites=\n" + kMirror}) {
    SCOPED_TRACE(ini.toStdString());
    const SitesChoice choice = ChooseSites(Sources(ini));
    ASSERT_TRUE(choice.error.isEmpty()) << choice.error.toStdString();
    EXPECT_FALSE(choice.described);
    ASSERT_EQ(Names(choice), QStringList{u"builtin"_s});
    EXPECT_TRUE(choice.sites.first().BuiltIn());
    // LookupBaseUrl, when present, replaces the build default's host; otherwise the host comes
    // from kBuilt.
    EXPECT_EQ(choice.sites.first().endpoint.host,
              ini.contains("f.example") ? QByteArray("f.example") : QByteArray("127.0.0.1"));
  }
}

TEST_F(ChooseSitesTest, SitesGivesTheOrderAndTheProxyReachesEverySite) {
  SiteSources sources = Sources(
      "[General]\nSites=mirror,builtin\nLookupBaseUrl=http://b.example/"
      "s/\nProxy=socks5h://127.0.0.1:1080\n" +
      kMirror);
  const SitesChoice choice = ChooseSites(sources);
  ASSERT_TRUE(choice.error.isEmpty()) << choice.error.toStdString();
  EXPECT_TRUE(choice.described);
  ASSERT_EQ(Names(choice), (QStringList{u"mirror"_s, u"builtin"_s}));
  EXPECT_FALSE(choice.sites[0].BuiltIn());
  EXPECT_EQ(choice.sites[0].endpoint.host, "icp.example.net");
  EXPECT_EQ(choice.sites[1].endpoint.host, "b.example");
  // The built-in site's source names LookupBaseUrl and the settings file, because that key gave
  // its address.
  EXPECT_TRUE(choice.sites[1].source.contains(u"LookupBaseUrl in "_s + sources.settingsFile));
  for (const LookupSite& site : choice.sites) {
    // Proxy is written once under [General] but reaches the described site as well as the built-in
    // one.
    EXPECT_EQ(site.endpoint.proxy, "socks5h://127.0.0.1:1080");
  }

  sources.siteOptions = {u"builtin"_s};
  // --site replaces the order from Sites= entirely.
  EXPECT_EQ(Names(ChooseSites(sources)), QStringList{u"builtin"_s});
  sources.siteOptions = {u"mirror"_s};
  const SitesChoice picked = ChooseSites(sources);
  EXPECT_EQ(Names(picked), QStringList{u"mirror"_s});
  // `described` is set whenever a described site is in force, whether Sites= or --site chose it.
  EXPECT_TRUE(picked.described);
}

TEST_F(ChooseSitesTest, SitesFromAnotherFile) {
  SiteSources sources = Sources("Sites=builtin\n");
  // Sites= in the sites file wins over the settings file's Sites=builtin, and the groups are read
  // from the sites file.
  sources.sitesFile = Write(u"sites.ini"_s, "Sites=mirror\n" + kMirror);
  const SitesChoice choice = ChooseSites(sources);
  ASSERT_TRUE(choice.error.isEmpty()) << choice.error.toStdString();
  EXPECT_EQ(Names(choice), QStringList{u"mirror"_s});
  EXPECT_EQ(choice.sites.first().source, u"[site.mirror] in "_s + *sources.sitesFile);
}

TEST_F(ChooseSitesTest, WhatCannotBeUsedIsRefused) {
  {
    SCOPED_TRACE("--site names no group");
    SiteSources sources = Sources(kMirror);
    sources.siteOptions = {u"mirror"_s, u"other"_s};
    // The error names both the option and the settings file, since that is where a [site.other]
    // group would have been looked for.
    ExpectError(ChooseSites(sources), {u"--site other"_s, sources.settingsFile});
  }
  {
    SCOPED_TRACE("--site twice");
    SiteSources sources = Sources(kMirror);
    sources.siteOptions = {u"mirror"_s, u"mirror"_s};
    ExpectError(ChooseSites(sources), {u"--site mirror"_s, u"twice"_s});
  }
  {
    SCOPED_TRACE("--sites-file that is not there");
    SiteSources sources = Sources({});
    sources.sitesFile = dir.filePath(u"missing.ini"_s);
    // Unlike a missing settings file, a named sites file that is not there is refused.
    ExpectError(ChooseSites(sources), {u"--sites-file"_s, *sources.sitesFile});
  }
  {
    SCOPED_TRACE("--sites-file over the bound");
    SiteSources sources = Sources({});
    sources.sitesFile = dir.filePath(u"sites.ini"_s);
    QFile file(*sources.sitesFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The same sparse, over-bound file as in the settings-file test, now refused through
    // --sites-file.
    ASSERT_TRUE(file.resize(kMostSettingsFileBytes + 1));
    file.close();
    ExpectError(ChooseSites(sources), {*sources.sitesFile, u"larger than 1 MiB"_s});
  }
  {
    SCOPED_TRACE("--sites-file without Sites= or --site");
    SiteSources sources = Sources({});
    sources.sitesFile = Write(u"sites.ini"_s, kMirror);
    // A sites file must choose its sites, through Sites= or --site. Only the settings file falls
    // back to the built-in site.
    ExpectError(ChooseSites(sources), {*sources.sitesFile, u"Sites="_s, u"--site"_s});
  }
  {
    SCOPED_TRACE("--base-url with the built-in site not in force");
    SiteSources sources = Sources("Sites=mirror\n" + kMirror);
    sources.baseUrlOption = kBuilt;
    // --base-url only sets the built-in site's address, so it is refused when Sites= leaves that
    // site out.
    ExpectError(ChooseSites(sources), {u"--base-url"_s, u"mirror"_s});
  }
  {
    SCOPED_TRACE("a bad description not in force");
    // Extra=1 is appended after kMirror's lines, so it lands in [site.mirror]. The group is
    // refused even though --site builtin leaves it out of force.
    SiteSources sources = Sources(kMirror + "Extra=1\n");
    sources.siteOptions = {u"builtin"_s};
    ExpectError(ChooseSites(sources), {u"[site.mirror]"_s, u"Extra"_s});
  }
  {
    SCOPED_TRACE("a bad built-in address");
    // A scheme other than http in LookupBaseUrl is refused, as for a described site's BaseUrl.
    ExpectError(ChooseSites(Sources("LookupBaseUrl=ftp://x/\n")), {u"LookupBaseUrl"_s});
  }
}

}  // namespace
}  // namespace corvand
