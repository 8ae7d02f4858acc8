// Sites of other kinds, from their descriptions: the request each kind sends (a POST's body, a
// name in its place and encoded as that place needs, headers, a first request), how each kind's
// reply is read (JSON by paths, JSONP and document.write unwrapped, a regular expression, markers
// that do not fit), the site's own words for what is no answer, and the descriptions refused.
#include "sites/described_kind.h"
#include "sites/request_template.h"
#include "sites/site_descriptions.h"
#include "text/json_path.h"
#include "text/script_text.h"

#include "temp_files.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvand {
namespace {

using namespace Qt::StringLiterals;
using Kind = SiteReading::Kind;

// Paths are dotted names with bracketed indices. Each case gives the text JsonScalarText makes of
// what In finds, or nullopt when In finds nothing. A JSON null is found and reads as "null",
// unlike a missing key. A name applied to a list (data.list.icp) finds nothing rather than
// reaching into its elements, and an index past the end, even of an empty list, is missing.
TEST(JsonPathTest, PathsWalkObjectsAndLists) {
  const QJsonValue root =
      QJsonDocument::fromJson(R"({"data":{"list":[{"icp":"A"},{"icp":7}],"n":null},"e":[]})")
          .object();
  struct Case {
    const char* path;
    std::optional<QString> text;  // nullopt: missing
  };
  const Case cases[] = {
      {"data.list[0].icp", u"A"_s},   {"data.list[1].icp", u"7"_s},
      {"data.n", u"null"_s},          {"data.list[2].icp", std::nullopt},
      {"data.nothing", std::nullopt}, {"data.list.icp", std::nullopt},  // a name into a list
      {"e[0]", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<JsonPath> path = JsonPath::Parse(QString::fromUtf8(c.path));
    ASSERT_TRUE(path);
    const std::optional<QJsonValue> found = path->In(root);
    // Both a missing value and a found one with no scalar text end up as nullopt here, so this
    // line compares them alike.
    EXPECT_EQ(found ? JsonScalarText(*found) : std::nullopt, c.text);
  }
  // A path may begin with an index, for a root that is itself a list.
  const QJsonValue list = QJsonDocument::fromJson(R"([{"icp":"X"}])").array();
  EXPECT_EQ(JsonScalarText(*JsonPath::Parse(u"[0].icp")->In(list)), u"X"_s);
  // The empty text parses to an empty path rather than being refused.
  EXPECT_TRUE(JsonPath::Parse(u"")->Empty());
  // These are refused: empty segments, a leading or trailing dot, an unclosed or empty bracket, a
  // non-digit or negative index, text straight after a bracket, and a space.
  for (const QStringView bad :
       {u"a..b", u".a", u"a.", u"a[", u"a[]", u"a[x]", u"a[0]b", u"a b", u"a[-1]"}) {
    EXPECT_FALSE(JsonPath::Parse(bad)) << bad.toString().toStdString();
  }
}

// JsonpInner returns the bytes between a callback's outer parentheses. It skips a leading comment
// and whitespace and drops the trailing semicolon. It does not end early at parentheses inside a
// string, as "(x)" shows. Plain JSON, or a bare name with no call, gives nullopt.
TEST(ScriptTextTest, JsonpAndDocumentWriteAreUnwrapped) {
  EXPECT_EQ(JsonpInner(" /**/ jQuery_1.cb({\"a\":\"(x)\"});\n"), QByteArrayView("{\"a\":\"(x)\"}"));
  EXPECT_EQ(JsonpInner("{\"a\":1}"), std::nullopt);
  EXPECT_EQ(JsonpInner("cb"), std::nullopt);

  struct Case {
    QStringView script;
    std::optional<QString> text;
  };
  const Case cases[] = {
      {u"document.write('<div class=\"icp\">京ICP备1号<\\/div>');",
       u"<div class=\"icp\">京ICP备1号</div>"_s},
      {u"  document.write(\"it\\'s \\\"q\\\" \\\\ \\u4eac\\x41\");", u"it's \"q\" \\ 京A"_s},
      {u"document.write('<a>' + '</a>');\ndocument.writeln('b');", u"<a></a>b"_s},
      {u"document.write('\\u{1F600}')", u"\U0001F600"_s},
      {u"<html>document.write('x')", std::nullopt},
      {u"document.write('unclosed);", std::nullopt},
      {u"document.write(x)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.toString().toStdString());
    EXPECT_EQ(DocumentWriteText(c.script), c.text);
  }
}

std::optional<QString> Environment(const QString& name) {
  if (name == u"API_KEY") return u"s3cr\"et"_s;
  return std::nullopt;
}

// Fill encodes by place. In Address, {name} as is percent-encodes the space and the UTF-8 bytes of
// ü (%C3%BC) but keeps & and ". The :url form also encodes & and ". In Address, :base64's '='
// becomes %3D. FormBody encodes like :url, env values too. JsonBody escapes only the quote, and
// Header leaves text as it is.
TEST(RequestTemplateTest, EachPlaceEncodesWhatFillsIt) {
  struct Case {
    const char* name;
    QStringView text;
    TemplatePlace place;
    QByteArray filled;
  };
  // The name "a b&c\"ü", the token "t/k", the key s3cr"et.
  const Case cases[] = {
      {"address as is", u"/q/{name}", TemplatePlace::Address, "/q/a%20b&c\"%C3%BC"},
      {"address url", u"/q?d={name:url}", TemplatePlace::Address, "/q?d=a%20b%26c%22%C3%BC"},
      {"address base64", u"/q/{name:base64}", TemplatePlace::Address, "/q/YSBiJmMiw7w%3D"},
      {"form", u"d={name}&k={env:API_KEY}", TemplatePlace::FormBody,
       "d=a%20b%26c%22%C3%BC&k=s3cr%22et"},
      {"json", uR"({"d":"{name}","t":"{token}"})", TemplatePlace::JsonBody,
       R"({"d":"a b&c\"ü","t":"t/k"})"},
      {"json base64", uR"({"d":"{name:base64}"})", TemplatePlace::JsonBody,
       R"({"d":"YSBiJmMiw7w="})"},
      {"header", u"Bearer {token}", TemplatePlace::Header, "Bearer t/k"},
      {"braces of a body stay", u"{}{\"x\":{ }}", TemplatePlace::JsonBody, "{}{\"x\":{ }}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString error;
    // Fill takes only the place, name and token, so any {env:...} is resolved here, when Parse
    // runs.
    const std::optional<RequestTemplate> made = RequestTemplate::Parse(c.text, Environment, &error);
    ASSERT_TRUE(made) << error.toStdString();
    EXPECT_EQ(made->Fill(c.place, u"a b&c\"ü", u"t/k"), c.filled);
  }
  // A control character never reaches a header or a request line as itself.
  const auto header = RequestTemplate::Parse(u"{token}", Environment, nullptr);
  // CR and LF in a header become %0D%0A, so a filled value cannot start a new header line. The ":
  // " stays as it is.
  EXPECT_EQ(header->Fill(TemplatePlace::Header, {}, u"a\r\nX: y"), "a%0D%0AX: y");
  // In an address, CR, LF, the space and '#' are all percent-encoded; a raw '#' would otherwise
  // start a URL fragment.
  EXPECT_EQ(EncodedFor(TemplatePlace::Address, u"a\r\n b#"), "a%0D%0A%20b%23");

  struct Bad {
    QStringView text;
    QString says;
  };
  // Each error names the placeholder it refuses. An unknown name or form, an unset variable and an
  // unclosed brace are all refused.
  const Bad bad[] = {
      {u"/q/{nmae}", u"{nmae}, which this program does not know"_s},
      {u"/q/{name:hex}", u"{name:hex}"_s},
      {u"{env:NOT_SET_HERE}", u"NOT_SET_HERE, which is not set"_s},
      {u"/q/{name", u"does not close it"_s},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text.toString().toStdString());
    QString error;
    EXPECT_FALSE(RequestTemplate::Parse(b.text, Environment, &error));
    EXPECT_TRUE(error.contains(b.says)) << error.toStdString();
    // No error may quote the value of an environment variable.
    EXPECT_FALSE(error.contains(u"s3cr"_s));
  }
}

// Each test writes a one-group corvand.ini into the temporary directory. The group header [site.s]
// is why the reasons below speak of "site s".
class SiteKindsTest : public test::TempDirTest {
 protected:
  // The one site a group describes; fails the test when it is refused.
  LookupSite Site(const QByteArray& group) {
    const SiteDescriptions read = Read(group);
    EXPECT_TRUE(read.ok()) << read.error.toStdString();
    // When the group is refused, an empty LookupSite comes back, so the test goes on after the
    // failed expectation instead of stopping.
    return read.sites.isEmpty() ? LookupSite{} : read.sites.first();
  }
  SiteDescriptions Read(const QByteArray& group) {
    return ReadSiteDescriptions(Write(u"corvand.ini"_s, "[site.s]\n" + group));
  }
  // Builds a successful HTTP 200 page around the body and hands it to the site's kind, together
  // with the site's configured charset. The Content-Type defaults to JSON.
  static SiteReading ReadReply(const LookupSite& site, const QByteArray& body,
                               const QByteArray& type = "application/json") {
    FetchedPage page;
    page.ok = true;
    page.httpStatus = 200;
    page.body = body;
    page.contentType = type;
    return site.Kind().Read(page, site.charset);
  }
};

// Each case pins the exact bytes of a request. Accept follows the reply kind: HTML markers ask for
// pages, Reply=json asks for JSON. Header.User-Agent replaces the default in its own slot.
// Content-Length counts the filled body: {"domain":" is 11 bytes, alpha.example is 13 and "} is 2,
// giving 26. The form body type=icp&d=alpha.example is 8+1+2+13 = 24 bytes. Base64 of the name
// ends in ==, sent as %3D%3D, and "post" is accepted in lower case.
TEST_F(SiteKindsTest, RequestsAreSentAsDescribed) {
  // Set in the real process environment, because reading a description resolves {env:...} from it.
  qputenv("CORVAND_TEST_KEY", "k-123");
  struct Case {
    const char* name;
    QByteArray group;
    QByteArray bytes;  // for the name "alpha.example" and the token "T0K"
  };
  const Case cases[] = {
      {"a name appended, as always",
       "BaseUrl=http://h.test/search/\nDetailsMarker=d\nLinkOpenMarker=o\nLinkCloseMarker=c\n",
       "GET /search/alpha.example HTTP/1.1\r\nHost: h.test\r\n"
       "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
       "Accept-Encoding: identity\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n"},
      {"a JSON relay, the name in its query",
       "BaseUrl=http://h.test:81/api/icp?domain={name:url}&k={env:CORVAND_TEST_KEY}\n"
       "Reply=json\nRecordPath=data\nNumberField=icp\n",
       "GET /api/icp?domain=alpha.example&k=k-123 HTTP/1.1\r\nHost: h.test:81\r\n"
       "Accept: application/json,text/javascript,*/*;q=0.8\r\n"
       "Accept-Encoding: identity\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n"},
      {"a POST of JSON with headers",
       "BaseUrl=http://h.test/v1/icp/query\nMethod=post\n"
       "Body=\"{\\\"domain\\\":\\\"{name}\\\"}\"\nBodyType=json\n"
       "Header.Referer=http://h.test/\nHeader.User-Agent=corvand-test\n"
       "Header.X-Api-Key={env:CORVAND_TEST_KEY}\n"
       "Reply=json\nRecordPath=result.list\nNumberField=serviceLicence\n",
       "POST /v1/icp/query HTTP/1.1\r\nHost: h.test\r\n"
       "Accept: application/json,text/javascript,*/*;q=0.8\r\n"
       "Accept-Encoding: identity\r\nUser-Agent: corvand-test\r\n"
       "Content-Type: application/json; charset=utf-8\r\nReferer: http://h.test/\r\n"
       "X-Api-Key: k-123\r\nContent-Length: 26\r\n\r\n{\"domain\":\"alpha.example\"}"},
      {"a form POST",
       "BaseUrl=http://h.test/q\nMethod=POST\nBody=\"type=icp&d={name}\"\n"
       "DetailsMarker=d\nLinkOpenMarker=o\nLinkCloseMarker=c\n",
       "POST /q HTTP/1.1\r\nHost: h.test\r\n"
       "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
       "Accept-Encoding: identity\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
       "Content-Type: application/x-www-form-urlencoded; charset=utf-8\r\n"
       "Content-Length: 24\r\n\r\ntype=icp&d=alpha.example"},
      {"a token in a header, the name in Base64",
       "BaseUrl=http://h.test/api/v2/icp/{name:base64}\nFirstUrl=http://h.test/auth\n"
       "FirstMethod=POST\nTokenPath=token\nHeader.Authorization=Bearer {token}\n"
       "Reply=json\nRecordPath=data.record\nNumberField=licence\n",
       "GET /api/v2/icp/YWxwaGEuZXhhbXBsZQ%3D%3D HTTP/1.1\r\nHost: h.test\r\n"
       "Accept: application/json,text/javascript,*/*;q=0.8\r\n"
       "Accept-Encoding: identity\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
       "Authorization: Bearer T0K\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LookupSite site = Site(c.group);
    EXPECT_EQ(RequestBytes(site.Kind().Request(site.endpoint, u"alpha.example", u"T0K")), c.bytes);
  }
  // The first request: no token yet, so no header that needs one; a POST with an empty body.
  const LookupSite token = Site(cases[4].group);
  // The first request is built from FirstUrl and FirstMethod. The Authorization header is left out
  // because it needs {token}. A POST with no Body is still sent as a form, with Content-Length 0.
  const std::optional<LookupRequest> first = token.Kind().FirstRequest(token.endpoint);
  ASSERT_TRUE(first);
  EXPECT_EQ(RequestBytes(*first),
            "POST /auth HTTP/1.1\r\nHost: h.test\r\n"
            "Accept: application/json,text/javascript,*/*;q=0.8\r\n"
            "Accept-Encoding: identity\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
            "Content-Type: application/x-www-form-urlencoded; charset=utf-8\r\n"
            "Content-Length: 0\r\n\r\n");
  FetchedPage reply;
  reply.ok = true;
  reply.body = R"({"token":"abc","expires_in":600})";
  // ReadFirst takes the token found at TokenPath and ignores other fields such as expires_in.
  EXPECT_EQ(token.Kind().ReadFirst(reply, {}).token, u"abc"_s);
  reply.body = R"({"error":"bad key"})";
  const FirstReading none = token.Kind().ReadFirst(reply, {});
  EXPECT_FALSE(none.ok);
  // Without the token, the reading is not ok and its reason names the TokenPath key and path.
  EXPECT_TRUE(none.reason.contains(u"TokenPath \"token\""_s)) << none.reason.toStdString();
  // The built-in site's request is the one its own tests fix.
  LookupSite builtIn;
  builtIn.endpoint = *ParseLookupBaseUrl(u"http://h.test/search/");
  EXPECT_EQ(RequestBytes(builtIn.Kind().Request(builtIn.endpoint, u"alpha.example", {})),
            RequestBytes(BuildLookupRequest(builtIn.endpoint, u"alpha.example")));
}

// With Reply=json, the record sits at RecordPath and the number at NumberField inside it. A list
// record gives its first element, and a JSONP body is unwrapped first. In every Filed case the
// value is trimmed and carries one leading space: " 京ICP备1号 " reads as " 京ICP备1号", and 12345 reads
// as " 12345".
TEST_F(SiteKindsTest, JsonRepliesAreReadByTheirPaths) {
  const LookupSite relay = Site(
      "BaseUrl=http://h.test/api?d={name:url}\nReply=json\nRecordPath=data\nNumberField=icp\n"
      "SlowDownWhen=code=429|430\nBlockedWhen=code=403\nInvalidWhen=code=400\n"
      "NotFiledWhen=msg=未备案\n");
  struct Case {
    const char* name;
    QByteArray body;
    Kind kind;
    QString valueOrReason;
  };
  // The conditions take PATH=VALUE, with | between alternatives, as in code=429|430. A met
  // NotFiledWhen gives NotFiled even though the record lacks the field, and a met InvalidWhen
  // gives NoDetails even when a number is present. A body that is not JSON gives NoDetails, but
  // JSON missing RecordPath or NumberField is a Misfit whose reason names the key.
  const Case cases[] = {
      {"filed", R"({"code":200,"data":{"icp":" 京ICP备1号 "}})", Kind::Filed, u" 京ICP备1号"_s},
      {"filed, a number's field", R"({"code":200,"data":{"icp":12345}})", Kind::Filed, u" 12345"_s},
      {"a list's first record", R"({"data":[{"icp":"A"},{"icp":"B"}]})", Kind::Filed, u" A"_s},
      {"JSONP", R"(cb({"data":{"icp":"A"}});)", Kind::Filed, u" A"_s},
      {"null record", R"({"code":200,"data":null})", Kind::NotFiled, {}},
      {"empty list", R"({"code":200,"data":[]})", Kind::NotFiled, {}},
      {"empty number", R"({"data":{"icp":""}})", Kind::NotFiled, {}},
      {"the site's words", R"({"msg":"未备案","data":{"x":1}})", Kind::NotFiled, {}},
      {"too many, in words", R"({"code":430,"msg":"请求过于频繁"})", Kind::SlowDown,
       u"SlowDownWhen"_s},
      {"blocked", R"({"code":403})", Kind::NoDetails, {}},
      {"invalid name", R"({"code":400,"data":{"icp":"X"}})", Kind::NoDetails, {}},
      {"no JSON: a page in front of the site", "<html>blocked</html>", Kind::NoDetails, {}},
      {"record missing", R"({"code":200,"result":{}})", Kind::Misfit,
       u"site s does not fit its description: RecordPath \"data\" is not in it"_s},
      {"field missing", R"({"data":{"licence":"A"}})", Kind::Misfit, u"NumberField \"icp\""_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SiteReading read = ReadReply(relay, c.body);
    EXPECT_EQ(read.kind, c.kind);
    if (c.kind == Kind::Filed) {
      EXPECT_EQ(read.value, c.valueOrReason);
    } else {
      EXPECT_TRUE(read.reason.contains(c.valueOrReason)) << read.reason.toStdString();
    }
  }
  // A reply in another charset than UTF-8 is read as its Content-Type says.
  EXPECT_EQ(
      ReadReply(relay, "{\"data\":{\"icp\":\"\xBE\xA9\"}}", "application/json; charset=GBK").value,
      u" 京"_s);
}

// The docwrite site unwraps document.write, so <\/div> becomes </div>, and then takes
// NumberPattern's single group as the number. The NotFiledText, SlowDownText and BlockedText words
// are checked in the same text. The labelled site instead cuts the number between LinkOpenMarker
// and LinkCloseMarker after DetailsMarker.
TEST_F(SiteKindsTest, PagesAreReadByPatternMarkersAndWords) {
  const LookupSite docwrite = Site(
      "BaseUrl=http://h.test/js/query.js?d={name:url}\n"
      "NumberPattern=\"<div class=\\\"icp\\\">([^<]*)</div>\"\nNotFiledText=未备案\n"
      "SlowDownText=查询太频繁\nBlockedText=IP已被封禁\n");
  const LookupSite labelled = Site(
      "BaseUrl=http://h.test/q/\nDetailsMarker=<table>\nLinkOpenMarker=\"备案号：</span>\"\n"
      "LinkCloseMarker=</span>\n");
  struct Case {
    const char* name;
    // A reference member; it stays valid because both sites outlive the cases array.
    const LookupSite& site;
    QByteArray body;
    Kind kind;
    QString valueOrReason;
  };
  const Case cases[] = {
      {"written by a script", docwrite,
       "document.write('<div class=\"icp\">\xE4\xBA\xAC"
       "ICP\xE5\xA4\x87"
       "1\xE5\x8F\xB7<\\/div>');",
       Kind::Filed, u" 京ICP备1号"_s},
      {"not filed",
       docwrite,
       "document.write('<div class=\"icp\">\xE6\x9C\xAA\xE5\xA4\x87\xE6\xA1\x88</div>');",
       Kind::NotFiled,
       {}},
      {"too many, in words", docwrite,
       "document.write('<div class=\"err\">\xE6\x9F\xA5\xE8\xAF\xA2\xE5\xA4\xAA\xE9\xA2\x91"
       "\xE7\xB9\x81</div>');",
       Kind::SlowDown, u"SlowDownText"_s},
      {"blocked",
       docwrite,
       "<p>IP\xE5\xB7\xB2\xE8\xA2\xAB\xE5\xB0\x81\xE7\xA6\x81</p>",
       Kind::NoDetails,
       {}},
      {"no number, no words", docwrite, "<p>?</p>", Kind::NoDetails, {}},
      // The close marker is part of the open one: once "not filed" for every filed name.
      {"markers that do not fit", labelled,
       "<table><span>\xE5\xA4\x87\xE6\xA1\x88\xE5\x8F\xB7\xEF\xBC\x9A</span>A1</span>",
       Kind::Misfit, u"LinkCloseMarker stands before the end of LinkOpenMarker"_s},
      {"markers: no link is not filed", labelled, "<table><span>none</span>", Kind::NotFiled, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each page is served as UTF-8 HTML, so only the site description differs between cases.
    const SiteReading read = ReadReply(c.site, c.body, "text/html; charset=utf-8");
    EXPECT_EQ(read.kind, c.kind);
    if (c.kind == Kind::Filed) {
      EXPECT_EQ(read.value, c.valueOrReason);
    } else {
      EXPECT_TRUE(read.reason.contains(c.valueOrReason)) << read.reason.toStdString();
    }
  }
}

// Every refusal names the key, usually together with its group as "of [site.s]". The rules shown:
// Body only with POST, a method only GET or POST, {token} only with TokenPath or TokenPattern, and
// TokenPath only with a first request. Content-Length is not settable, header names are checked,
// and NumberPattern needs one group plus a way to say not filed. Markers are refused for JSON,
// JSON needs NumberField, SessionLifetimeS may not be 0, and an HTML site needs all three markers.
TEST_F(SiteKindsTest, BadDescriptionsAreRefusedNamingTheKey) {
  // This value is resolved from the environment before the bad placeholder in the last case is
  // reached. The last line of the loop checks that it never leaks into an error.
  qputenv("CORVAND_TEST_SECRET", "hunter2");
  // These fragments complete a valid HTML or JSON kind, so each refusal comes only from the key
  // under test.
  const QByteArray markers = "DetailsMarker=d\nLinkOpenMarker=o\nLinkCloseMarker=c\n";
  const QByteArray json = "Reply=json\nNumberField=icp\n";
  struct Case {
    const char* name;
    QByteArray group;
    QString says;
  };
  const Case cases[] = {
      {"an unknown place", "BaseUrl=http://h.test/q/{domain}\n" + markers,
       u"BaseUrl of [site.s] in"_s},
      {"an unset variable", "BaseUrl=http://h.test/q?k={env:CORVAND_NOT_SET}\n" + markers,
       u"CORVAND_NOT_SET, which is not set"_s},
      {"a body without POST", "BaseUrl=http://h.test/q\nBody=d={name}\n" + markers,
       u"Body of [site.s]"_s},
      {"a method", "BaseUrl=http://h.test/q\nMethod=PUT\n" + markers, u"a method is GET or POST"_s},
      {"a token from nowhere",
       "BaseUrl=http://h.test/q\nHeader.Authorization=Bearer {token}\n" + markers,
       u"uses {token}, but no TokenPath or TokenPattern"_s},
      {"a token path without a first request", "BaseUrl=http://h.test/q\nTokenPath=t\n" + markers,
       u"TokenPath of [site.s]"_s},
      {"a header the exchange makes",
       "BaseUrl=http://h.test/q\nHeader.Content-Length=3\n" + markers,
       u"Header.Content-Length of [site.s]"_s},
      {"a header's name", "BaseUrl=http://h.test/q\nHeader.A@B=3\n" + markers,
       u"does not name a header"_s},
      {"a pattern without a group", "BaseUrl=http://h.test/q\nNumberPattern=ICP\nNotFiledText=x\n",
       u"one group around the number"_s},
      {"a pattern that cannot say not filed", "BaseUrl=http://h.test/q\nNumberPattern=(ICP.*)\n",
       u"neither DetailsMarker nor NotFiledText"_s},
      {"markers for JSON", "BaseUrl=http://h.test/q\n" + json + "DetailsMarker=d\n",
       u"DetailsMarker of [site.s]"_s},
      {"JSON without its number", "BaseUrl=http://h.test/q\nReply=json\n",
       u"lacks the key NumberField"_s},
      {"a JSON path", "BaseUrl=http://h.test/q\n" + json + "RecordPath=a..b\n",
       u"RecordPath of [site.s]"_s},
      {"a condition", "BaseUrl=http://h.test/q\n" + json + "SlowDownWhen=code\n", u"PATH=VALUE"_s},
      {"a reply format", "BaseUrl=http://h.test/q\nReply=xml\n" + markers,
       u"a reply is html or json"_s},
      {"a lifetime",
       "BaseUrl=http://h.test/q\nFirstUrl=http://h.test/\nSessionLifetimeS=0\n" + markers,
       u"SessionLifetimeS of [site.s]"_s},
      {"still the markers of an HTML site", "BaseUrl=http://h.test/q\nDetailsMarker=d\n",
       u"lacks the key LinkOpenMarker"_s},
      {"a secret in a refused value is not said",
       "BaseUrl=http://h.test/q?k={env:CORVAND_TEST_SECRET}&x={bad}\n" + markers, u"{bad}"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SiteDescriptions read = Read(c.group);
    EXPECT_FALSE(read.ok());
    EXPECT_TRUE(read.error.contains(c.says)) << read.error.toStdString();
    EXPECT_FALSE(read.error.contains(u"hunter2"_s));
  }
}

}  // namespace
}  // namespace corvand
