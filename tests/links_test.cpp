// The publisher links' addresses, and which of them reach the desktop through a URL unchanged.
#include "links.h"

#include <corvand/config.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

// Each address is the base URL followed directly by the tag and then the version. For example,
// PublisherHomeUrl() with "ICP" and "1.01.20140828" ends in "/?qq=ICP1.01.20140828".
TEST(LinksTest, AddressesRunSettingTagAndVersionTogether) {
  const QString publisher = QString::fromUtf8(config::kPublisherWebAddress);
  const QString sister = QString::fromUtf8(config::kSisterSiteHost);
  EXPECT_EQ(LinkAddress(PublisherHomeUrl(), u"ICP", u"1.01.20140828"),
            u"http://"_s + publisher + u"/?qq=ICP1.01.20140828"_s);
  EXPECT_EQ(LinkAddress(PublisherToolsUrl(), u"ICP", u"1.01.20140828"),
            u"http://"_s + publisher + u"/XiaZai/?cls=12&ICP1.01.20140828"_s);
  EXPECT_EQ(LinkAddress(SisterSiteUrl(), u"ICP", u"1.01.20140828"),
            u"http://"_s + sister + u"/?qq=ICP1.01.20140828"_s);
  // Nothing is escaped or added, whatever the pieces hold.
  EXPECT_EQ(LinkAddress(u"http://h/?q=", u"", u"a b&c"), u"http://h/?q=a b&c"_s);
}

// kept says whether UrlKeepingAddress is expected to return a URL for the address.
struct KeepRow {
  const char* name;
  QString address;
  bool kept;
};

TEST(LinksTest, OnlyAddressesAUrlCarriesUnchangedGoThroughOne) {
  const KeepRow rows[] = {
      {"home page", LinkAddress(PublisherHomeUrl(), u"ICP", u"1.01.20140828"), true},
      {"tools page, last query item without =",
       LinkAddress(PublisherToolsUrl(), u"ICP", u"1.01.20140828"), true},
      {"sister site", LinkAddress(SisterSiteUrl(), u"ICP", u"1.01.20140828"), true},
      {"blank would be encoded", u"http://h/?q=a b"_s, false},
      {"non-ASCII would be encoded", u"http://h/?q=中"_s, false},
      {"escape of an unreserved character would be decoded", u"http://h/%41"_s, false},
  };
  // A URL comes back only when its encoded form equals the address's Latin-1 bytes. A blank, a
  // non-ASCII character and the escape %41 would each be rewritten by QUrl, so those addresses get
  // none.
  for (const KeepRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<QUrl> url = UrlKeepingAddress(row.address);
    EXPECT_EQ(url.has_value(), row.kept);
    if (url) {
      EXPECT_EQ(url->toEncoded(), row.address.toLatin1());
    }
  }
}

}  // namespace
}  // namespace corvand
