// The stand-in site as each kind of lookup site, through the built program: the answers for
// the filings, the hostile answers in each kind's words, the cookie and token gates, and what
// each kind refuses. The answers' escaping is tried on the pure builders.
#include "filings.h"
#include "kinds.h"
#include "pages.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <cctype>
#include <functional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

using standin::Filing;

// A stand-in site started with `arguments` on a free port; the banner it printed is kept.
class Site {
 public:
  // Starts the site on port 0 ahead of the row's own arguments, then reads the port it chose as
  // the first line of its standard output and its banner as the first line of its standard error;
  // failing to start within 5 s, or printing a port of 0 or less, throws, so the test ends before
  // any request is sent.
  explicit Site(const QStringList& arguments) {
    process_.setProgram(QStringLiteral(CORVAND_STANDIN_PROGRAM));
    process_.setArguments(QStringList{u"--port"_s, u"0"_s} + arguments);
    process_.start();
    if (!process_.waitForStarted(5000)) throw std::runtime_error("the site did not start");
    // toInt gives 0 for a line that is not a number, which the next check turns into an exception.
    port_ = QString::fromLatin1(ReadLine(QProcess::StandardOutput)).toInt();
    if (port_ <= 0) throw std::runtime_error("the site printed no port");
    banner_ = QString::fromUtf8(ReadLine(QProcess::StandardError));
  }
  // Asks the site to end, kills it if it has not ended within 5 s, and then waits once more so the
  // process has exited before the QProcess is destroyed.
  ~Site() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(5000);
  }

  // Each call gives a new client, so connections are not shared between callers; cookies and
  // tokens are carried by hand in the helpers below, never by the client.
  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", port_);
    // The tests write the targets byte for byte, the percent-encoding too.
    client.set_url_encode(false);
    // Ten seconds for a read; a reply that never comes gives an empty result, which Of turns into
    // status 0.
    client.set_read_timeout(10, 0);
    return client;
  }
  int Port() const { return port_; }
  const QString& Banner() const { return banner_; }

 private:
  // Switches channel before waiting, because canReadLine and readLine work on the current read
  // channel. Any 5 s wait that brings nothing throws; a line split over several reads keeps the
  // loop going until its end arrives.
  QByteArray ReadLine(QProcess::ProcessChannel channel) {
    process_.setReadChannel(channel);
    while (!process_.canReadLine()) {
      if (!process_.waitForReadyRead(5000)) throw std::runtime_error("the site said nothing");
    }
    return process_.readLine().trimmed();
  }

  QProcess process_;
  int port_ = 0;
  QString banner_;
};

// What the site answered, or status 0 when it did not.
struct Reply {
  // Stays 0 only when httplib got no response at all, as Of returns a default Reply for an empty
  // result.
  int status = 0;
  std::string body;
  std::string contentType;
  std::string retryAfter;
  std::string setCookie;
};

// A header the reply lacks comes back from get_header_value as an empty string, so tests compare
// missing headers against "".
Reply Of(const httplib::Result& result) {
  if (!result) return {};
  return {result->status, result->body, result->get_header_value("Content-Type"),
          result->get_header_value("Retry-After"), result->get_header_value("Set-Cookie")};
}

// Encodes the UTF-8 bytes and keeps only unreserved characters, so a space becomes %20, '+'
// becomes %2B, and '&' and '=' are escaped too; the site's decoding, not the query syntax,
// therefore decides what the name is.
std::string Percent(const QString& text) {
  return QUrl::toPercentEncoding(text).toStdString();
}

// Padded Base64 of the UTF-8 bytes: "alpha.example" is 13 bytes, one more than a multiple of
// three, so the text ends in two '='.
std::string Base64(const QString& name) {
  return name.toUtf8().toBase64().toStdString();
}

// The session a gated kind hands out, as the lookups present it: "sid=..." or the token.
std::string CookieSession(httplib::Client& client) {
  // Keeps the Set-Cookie value up to its first ';', the "sid=..." pair without Path or HttpOnly;
  // with no Set-Cookie this gives an empty string, and with no ';' the whole value.
  const std::string setCookie = Of(client.Get("/")).setCookie;
  return setCookie.substr(0, setCookie.find(';'));
}
// Posts the key to /auth and pulls the 32-hex-digit token out of the JSON; a refused key or any
// other body leaves no match and an empty token. The pattern is static, so it is compiled only
// once.
std::string TokenSession(httplib::Client& client, const std::string& key = "standin-key") {
  static const QRegularExpression token(u"\"token\":\"([0-9a-f]{32})\""_s);
  const Reply reply = Of(client.Post("/auth", {{"X-Api-Key", key}}, "", ""));
  return token.match(QString::fromStdString(reply.body)).captured(1).toStdString();
}

Reply CookieLookup(httplib::Client& client, const std::string& cookie, const QString& name) {
  httplib::Headers headers;
  // An empty cookie sends no Cookie header at all, which is how the gate test presents "no
  // session".
  if (!cookie.empty()) headers.emplace("Cookie", cookie);
  return Of(client.Get("/query?domain=" + Percent(name), headers));
}
Reply TokenLookup(httplib::Client& client, const std::string& token, const QString& name,
                  const std::string& key = "standin-key") {
  // The API key goes with every lookup; Authorization is added only for a non-empty token, so an
  // empty token tests the missing header.
  httplib::Headers headers{{"X-Api-Key", key}};
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  return Of(client.Get("/api/v2/icp/" + Base64(name), headers));
}

// Asks each kind as a client of that kind does; the gated kinds fetch their session once,
// before their first lookup.
class Asker {
 public:
  // Holds a single client and the session of its kind, so the gated kinds fetch their session on
  // the first Ask and reuse it for the rest.
  Asker(const Site& site, const std::string& kind) : client_(site.Client()), kind_(kind) {}

  // Builds each kind's request from the name: a percent-encoded path or query for the URL kinds, a
  // JSON body for post-json, Base64 in the path for token-json.
  Reply Ask(const QString& name) {
    if (kind_ == "classic") return Of(client_.Get("/search/" + Percent(name)));
    if (kind_ == "relay") return Of(client_.Get("/api/icp?domain=" + Percent(name)));
    if (kind_ == "post-json") {
      const std::string body = u"{\"domain\":\"%1\"}"_s.arg(name).toStdString();
      return Of(client_.Post("/v1/icp/query", body, "application/json"));
    }
    if (kind_ == "cookie-html") {
      // The session is fetched again only while it is still empty, so a failed fetch is retried on
      // the next Ask.
      if (session_.empty()) session_ = CookieSession(client_);
      return CookieLookup(client_, session_, name);
    }
    if (kind_ == "token-json") {
      if (session_.empty()) session_ = TokenSession(client_);
      return TokenLookup(client_, session_, name);
    }
    if (kind_ == "jsonp") return Of(client_.Get("/jsonp?name=" + Percent(name)));
    if (kind_ == "docwrite") return Of(client_.Get("/js/query.js?d=" + Percent(name)));
    // An unknown kind throws, which gtest reports as a failure of the current test.
    throw std::logic_error("no such kind: " + kind_);
  }

 private:
  httplib::Client client_;
  std::string kind_;
  std::string session_;
};

struct Expected {
  std::string body;
  std::string contentType;
};

struct KindRow {
  std::string kind;
  QStringList args;    // besides --kind
  std::string banner;  // the lookup address after the port
  // The session request counts toward the site's --block-from number, so the hostile test shifts
  // its threshold by this flag.
  bool gated = false;  // one request for a session before the first lookup
  Expected filed;      // alpha.example
  Expected notFiled;   // gamma.example
  Expected noDetails;  // epsilon.example, a no-details row in GBK
  Expected unknown;    // nobody.test
  // The 200 answer for --say-slow-down-names, and the body of the 429 for every kind except
  // classic.
  Expected tooMany;
  // The answer once --block-from has been reached.
  Expected blocked;
};

// Joins the kind and its extra arguments and drops everything but letters and digits, since gtest
// wants parameter names of that kind and each row's must differ: "classic" with "--markup modern"
// gives "classicmarkupmodern", "post-json" gives "postjson".
std::string TestName(const KindRow& row) {
  std::string name = (row.kind + row.args.join(QString()).toStdString());
  std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
  return name;
}

// gtest calls this to name a failing parameter, instead of dumping the row's bytes.
void PrintTo(const KindRow& row, std::ostream* os) {
  *os << TestName(row);
}

// The three filings asked about by name: alpha is filed with a number, gamma is not filed, and
// epsilon has no details and is GBK.
const Filing kAlpha{Filing::Kind::Filed, u"京ICP备00000001号-1"_s, "utf-8"};
const Filing kGamma{Filing::Kind::NotFiled, {}, "utf-8"};
const Filing kEpsilon{Filing::Kind::NoDetails, {}, "gbk"};

// Builds the expected HTML page with the pure page builder, passing 0 as its third argument, and
// turns its body and content type into std::string for comparing with httplib replies.
Expected PageOf(const QString& domain, const std::optional<Filing>& filing,
                standin::Markup markup) {
  const standin::Page page = standin::ResultPage(domain, filing, 0, markup);
  return {page.body.toStdString(), page.contentType.toStdString()};
}

// One row for each kind, with classic listed twice, once for each markup; for the kinds that are
// not HTML, the no-details domain and the unknown one get the same "invalid" answer.
std::vector<KindRow> KindRows() {
  const std::string json = "application/json; charset=utf-8";
  const std::string script = "application/javascript; charset=utf-8";
  const std::string html = "text/html; charset=utf-8";
  // Lets the rows pass domains as plain literals.
  const auto page = [](const char* domain, const std::optional<Filing>& filing,
                       standin::Markup markup) {
    return PageOf(QString::fromLatin1(domain), filing, markup);
  };
  // The too-many page is the same for every HTML kind, classic and cookie-html alike.
  const std::string tooManyPage = "<html><body><p>访问过于频繁，请稍后再试</p></body></html>";
  using standin::Markup;
  return {
      {"classic",
       {},
       "/search/",
       false,
       page("alpha.example", kAlpha, Markup::Classic),
       page("gamma.example", kGamma, Markup::Classic),
       page("epsilon.example", kEpsilon, Markup::Classic),
       page("nobody.test", std::nullopt, Markup::Classic),
       {tooManyPage, html},
       // Its block page: the page of a domain it does not know.
       page("alpha.example", std::nullopt, Markup::Classic)},
      // The same in the other markup: its block page too.
      {"classic",
       {u"--markup"_s, u"modern"_s},
       "/search/",
       false,
       page("alpha.example", kAlpha, Markup::Modern),
       page("gamma.example", kGamma, Markup::Modern),
       page("epsilon.example", kEpsilon, Markup::Modern),
       page("nobody.test", std::nullopt, Markup::Modern),
       {tooManyPage, html},
       page("alpha.example", std::nullopt, Markup::Modern)},
      {"relay",
       {},
       "/api/icp?domain= (relay)",
       false,
       {R"({"code":200,"msg":"ok","data":{"domain":"alpha.example","icp":"京ICP备00000001号-1"}})",
        json},
       {R"({"code":200,"msg":"ok","data":null})", json},
       {R"({"code":400,"msg":"域名格式错误"})", json},
       {R"({"code":400,"msg":"域名格式错误"})", json},
       {R"({"code":429,"msg":"请求过于频繁"})", json},
       {R"({"code":403,"msg":"访问被拒绝"})", json}},
      {"post-json",
       {},
       "/v1/icp/query (post-json)",
       false,
       {R"({"success":true,"result":{"list":[{"serviceLicence":"京ICP备00000001号-1","domain":"alpha.example"}]}})",
        json},
       {R"({"success":true,"result":{"list":[]}})", json},
       {R"({"success":false,"error":"INVALID_DOMAIN"})", json},
       {R"({"success":false,"error":"INVALID_DOMAIN"})", json},
       {R"({"success":false,"error":"RATE_LIMITED"})", json},
       {R"({"success":false,"error":"BLOCKED"})", json}},
      {"cookie-html",
       {},
       "/query?domain= (cookie-html)",
       true,
       page("alpha.example", kAlpha, Markup::Modern),
       page("gamma.example", kGamma, Markup::Modern),
       page("epsilon.example", kEpsilon, Markup::Modern),
       page("nobody.test", std::nullopt, Markup::Modern),
       {tooManyPage, html},
       {"<html><body><p>您的访问已被拦截</p></body></html>", html}},
      {"token-json",
       {},
       "/api/v2/icp/ (token-json)",
       true,
       {R"({"status":"ok","data":{"record":{"licence":"京ICP备00000001号-1"}}})", json},
       {R"({"status":"ok","data":{"record":null}})", json},
       {R"({"status":"invalid","message":"bad domain"})", json},
       {R"({"status":"invalid","message":"bad domain"})", json},
       {R"({"status":"limit","message":"quota exceeded"})", json},
       {R"({"status":"denied","message":"blocked"})", json}},
      {"jsonp",
       {},
       "/jsonp?callback=callback&name= (jsonp)",
       false,
       {R"(callback({"icp":"京ICP备00000001号-1"});)", script},
       {R"(callback({"icp":""});)", script},
       {R"(callback({"error":"invalid"});)", script},
       {R"(callback({"error":"invalid"});)", script},
       {R"(callback({"error":"too many requests"});)", script},
       {R"(callback({"error":"blocked"});)", script}},
      {"docwrite",
       {},
       "/js/query.js?d= (docwrite)",
       false,
       {R"(document.write('<div class="icp">京ICP备00000001号-1</div>');)", script},
       {R"(document.write('<div class="icp">未备案</div>');)", script},
       {R"(document.write('<div class="err">域名无效</div>');)", script},
       {R"(document.write('<div class="err">域名无效</div>');)", script},
       {R"(document.write('<div class="err">查询太频繁</div>');)", script},
       {R"(document.write('<div class="err">IP已被封禁</div>');)", script}},
  };
}

// Uses EXPECT rather than ASSERT, so status, body and type are all reported when more than one
// differs.
void ExpectAnswer(const Reply& reply, int status, const Expected& expected) {
  EXPECT_EQ(reply.status, status);
  EXPECT_EQ(reply.body, expected.body);
  EXPECT_EQ(reply.contentType, expected.contentType);
}

class StandinKindsTest : public ::testing::TestWithParam<KindRow> {
 protected:
  // The kind comes first, then any extra arguments of the row.
  QStringList KindArgs() const {
    return QStringList{u"--kind"_s, QString::fromStdString(GetParam().kind)} + GetParam().args;
  }
};

// Checks the banner, with the site's port and the row's lookup address, and then asks for four
// names in a fixed order. Each answer is a 200, even for unknown and invalid names, so the body
// alone tells them apart.
TEST_P(StandinKindsTest, AnswersEachFilingInItsOwnWords) {
  const KindRow& row = GetParam();
  Site site(KindArgs());
  EXPECT_EQ(site.Banner(),
            u"corvand-standin-site: serving 12 filings on http://127.0.0.1:%1%2"_s.arg(site.Port())
                .arg(QString::fromStdString(row.banner)));
  Asker asker(site, row.kind);
  {
    SCOPED_TRACE("filed");
    ExpectAnswer(asker.Ask(u"alpha.example"_s), 200, row.filed);
  }
  {
    SCOPED_TRACE("not filed");
    ExpectAnswer(asker.Ask(u"gamma.example"_s), 200, row.notFiled);
  }
  {
    SCOPED_TRACE("no details");
    ExpectAnswer(asker.Ask(u"epsilon.example"_s), 200, row.noDetails);
  }
  {
    SCOPED_TRACE("unknown");
    ExpectAnswer(asker.Ask(u"nobody.test"_s), 200, row.unknown);
  }
  // Any kind but classic must not serve the classic path; the trace covers only this check.
  if (row.kind != "classic") {
    SCOPED_TRACE("the classic site's path");
    EXPECT_EQ(Of(site.Client().Get("/search/alpha.example")).status, 404);
  }
}

// Every hostile option in the kind's words, the rules judging the name as the kind decodes it
// (URL-decoding, Base64, JSON): a name with blanks, '+', '&', '=' and Chinese is told "too
// many" in words only when the rule sees it whole.
TEST_P(StandinKindsTest, HostileOptionsAnswerInTheKindsWords) {
  // Five lookups come before the block: beta, zeta, kappa, the Chinese name and the first alpha.
  const KindRow& row = GetParam();
  const int lookupsBeforeTheBlock = 5;
  // --block-from counts every request, the session fetch included, and blocks from that one on:
  // classic gets 5 + 0 + 1 = 6, so its second alpha is the first blocked request; cookie-html gets
  // 7, one more for the session fetch.
  Site site(KindArgs() + QStringList{u"--fail-names"_s, u"beta.*:503"_s, u"--slow-down-names"_s,
                                     u"zeta.test:7"_s, u"--say-slow-down-names"_s, u"kappa.*"_s,
                                     u"--say-slow-down-names"_s, u"名 +&=.测试"_s,
                                     u"--block-from"_s,
                                     QString::number(lookupsBeforeTheBlock + row.gated + 1)});
  Asker asker(site, row.kind);
  {
    SCOPED_TRACE("--fail-names");
    const Reply reply = asker.Ask(u"beta.example"_s);
    // "beta.*:503" refuses any name that matches with that status and an empty body.
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(reply.body, "");
  }
  {
    SCOPED_TRACE("--slow-down-names");
    const Reply reply = asker.Ask(u"zeta.test"_s);
    EXPECT_EQ(reply.status, 429);
    // The number after the colon in "zeta.test:7" comes back as Retry-After.
    EXPECT_EQ(reply.retryAfter, "7");
    // The classic site's 429 has always been empty.
    EXPECT_EQ(reply.body, row.kind == "classic" ? "" : row.tooMany.body);
  }
  {
    SCOPED_TRACE("--say-slow-down-names");
    ExpectAnswer(asker.Ask(u"kappa.test"_s), 200, row.tooMany);
    // The name holds a blank, '+', '&', '=' and Chinese, so it matches the rule only when the kind
    // decodes it whole.
    EXPECT_EQ(asker.Ask(u"名 +&=.测试"_s).body, row.tooMany.body) << "the name decoded";
  }
  {
    SCOPED_TRACE("before the block");
    ExpectAnswer(asker.Ask(u"alpha.example"_s), 200, row.filed);
  }
  {
    SCOPED_TRACE("--block-from");
    // This is the sixth lookup, the first at or after the block number.
    ExpectAnswer(asker.Ask(u"alpha.example"_s), 200, row.blocked);
    // The classic block page names the domain asked.
    EXPECT_EQ(asker.Ask(u"gamma.example"_s).body,
              row.kind == "classic"
                  ? PageOf(u"gamma.example"_s, std::nullopt,
                           row.args.isEmpty() ? standin::Markup::Classic : standin::Markup::Modern)
                        .body
                  : row.blocked.body);
    // The block does not replace the --fail-names refusal, which still gives its own status.
    EXPECT_EQ(asker.Ask(u"beta.example"_s).status, 503) << "a refused name stays refused";
  }
}

// Runs the two tests above once for each row of KindRows, named with TestName.
INSTANTIATE_TEST_SUITE_P(Kinds, StandinKindsTest, ::testing::ValuesIn(KindRows()),
                         [](const ::testing::TestParamInfo<KindRow>& kind) {
                           return TestName(kind.param);
                         });

// The two gates: no lookup without a session, a session from the site serves, and with
// --session-lifetime it serves that many lookups and no more, while a new one serves again.
struct GateRow {
  const char* kind;
  // Fetches a new session from the site: the sid cookie pair, or the token.
  std::function<std::string(httplib::Client&)> session;
  std::function<Reply(httplib::Client&, const std::string&)> lookup;  // of alpha.example
  // Status and body of a refusal, given both for a missing or unknown session and for a spent one.
  int refusedStatus;
  std::string refusedBody;
};

TEST(StandinGatesTest, LookupsNeedASessionThatLastsItsLifetime) {
  const GateRow rows[] = {
      {"cookie-html", [](httplib::Client& client) { return CookieSession(client); },
       [](httplib::Client& client, const std::string& session) {
         return CookieLookup(client, session, u"alpha.example"_s);
       },
       403, "<html><body><p>请先访问首页</p></body></html>"},
      {"token-json", [](httplib::Client& client) { return TokenSession(client); },
       [](httplib::Client& client, const std::string& session) {
         return TokenLookup(client, session, u"alpha.example"_s);
       },
       401, R"({"error":"token expired"})"},
  };
  // An empty session sends no header; the other two are well formed but were never handed out by
  // the site.
  const std::string bogus[] = {"", "sid=0123456789abcdef0123456789abcdef",
                               "0123456789abcdef0123456789abcdef"};
  for (const GateRow& row : rows) {
    SCOPED_TRACE(row.kind);
    // A lifetime of 2, so the third lookup with one session must be refused.
    Site site({u"--kind"_s, QString::fromLatin1(row.kind), u"--session-lifetime"_s, u"2"_s});
    httplib::Client client = site.Client();
    for (const std::string& session : bogus) {
      SCOPED_TRACE("session '" + session + "'");
      const Reply refused = row.lookup(client, session);
      EXPECT_EQ(refused.status, row.refusedStatus);
      EXPECT_EQ(refused.body, row.refusedBody);
    }
    // Two sessions are fetched before either is used, so the final lookup checks that spending the
    // first leaves the second untouched.
    const std::string first = row.session(client);
    const std::string second = row.session(client);
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second) << "a new session each time";
    EXPECT_EQ(row.lookup(client, first).status, 200);
    EXPECT_EQ(row.lookup(client, first).status, 200);
    const Reply spent = row.lookup(client, first);
    EXPECT_EQ(spent.status, row.refusedStatus) << "the third lookup of a lifetime of two";
    EXPECT_EQ(spent.body, row.refusedBody);
    EXPECT_EQ(row.lookup(client, second).status, 200) << "each session counts its own";
  }
}

// The Set-Cookie must be exactly a 32-hex-digit sid with Path=/ and HttpOnly, and nothing else.
TEST(StandinGatesTest, TheHomePageSetsAFreshSidCookie) {
  Site site({u"--kind"_s, u"cookie-html"_s});
  httplib::Client client = site.Client();
  const Reply home = Of(client.Get("/"));
  EXPECT_EQ(home.status, 200);
  EXPECT_EQ(home.contentType, "text/html; charset=utf-8");
  EXPECT_TRUE(QRegularExpression(u"^sid=[0-9a-f]{32}; Path=/; HttpOnly$"_s)
                  .match(QString::fromStdString(home.setCookie))
                  .hasMatch())
      << home.setCookie;
  // Among other cookies, as a browser sends them.
  const std::string sid = home.setCookie.substr(0, home.setCookie.find(';'));
  // The sid must be found between other cookies, with "; " separators on both sides.
  EXPECT_EQ(CookieLookup(client, "lang=zh; " + sid + "; theme=dark", u"gamma.example"_s).status,
            200);
}

TEST(StandinGatesTest, TokensNeedTheApiKey) {
  // With --api-key the site accepts only that key, so the default "standin-key" used elsewhere is
  // refused too.
  Site site({u"--kind"_s, u"token-json"_s, u"--api-key"_s, u"k-2"_s});
  httplib::Client client = site.Client();
  const std::string badKey = R"({"error":"bad key"})";
  // A missing key and the default key both get the same 401 at /auth.
  for (const httplib::Headers& headers :
       {httplib::Headers{}, httplib::Headers{{"X-Api-Key", "standin-key"}}}) {
    const Reply refused = Of(client.Post("/auth", headers, "", ""));
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body, badKey);
  }
  const Reply auth = Of(client.Post("/auth", {{"X-Api-Key", "k-2"}}, "", ""));
  EXPECT_EQ(auth.status, 200);
  EXPECT_EQ(auth.contentType, "application/json; charset=utf-8");
  // The whole auth body is matched: the token, then expires_in of 600, and no other field.
  EXPECT_TRUE(QRegularExpression(u"^\\{\"token\":\"[0-9a-f]{32}\",\"expires_in\":600\\}$"_s)
                  .match(QString::fromStdString(auth.body))
                  .hasMatch())
      << auth.body;
  const std::string token = TokenSession(client, "k-2");
  // A valid token does not stand in for the key: the lookup with the wrong key gets the same "bad
  // key" 401 as /auth.
  const Reply wrongKey = TokenLookup(client, token, u"alpha.example"_s, "standin-key");
  EXPECT_EQ(wrongKey.status, 401);
  EXPECT_EQ(wrongKey.body, badKey);
  EXPECT_EQ(TokenLookup(client, token, u"alpha.example"_s, "k-2").status, 200);
}

// The name in a token-json path: Base64 as it is or percent-encoded; what is not padded
// Base64 of UTF-8 is an invalid name.
TEST(StandinGatesTest, TokenLookupsDecodeTheBase64Name) {
  // Each row below sends a raw path and expects a 200, since an invalid name is answered in the
  // body, not in the status.
  Site site({u"--kind"_s, u"token-json"_s});
  httplib::Client client = site.Client();
  const std::string token = TokenSession(client);
  const std::string filed =
      R"({"status":"ok","data":{"record":{"licence":"京ICP备00000001号-1"}}})";
  const std::string invalid = R"({"status":"invalid","message":"bad domain"})";
  const struct {
    const char* name;
    std::string path;
    std::string body;
  } rows[] = {
      {"plain", Base64(u"alpha.example"_s), filed},
      {"percent-encoded", Percent(QString::fromStdString(Base64(u"alpha.example"_s))), filed},
      {"not padded", "YWxwaGEuZXhhbXBsZQ", invalid},
      {"not Base64", "alpha.example", invalid},
      {"not UTF-8", "/w==", invalid},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Reply reply =
        Of(client.Get("/api/v2/icp/" + row.path,
                      {{"X-Api-Key", "standin-key"}, {"Authorization", "Bearer " + token}}));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, row.body);
  }
}

// Only a JSON media type is accepted, compared without regard to case and with parameters allowed;
// other types get 415 with an empty body, and a JSON body without a string domain gets 400.
TEST(StandinRefusalsTest, PostJsonWantsAJsonBodyWithAStringDomain) {
  Site site({u"--kind"_s, u"post-json"_s});
  httplib::Client client = site.Client();
  const std::string invalid = R"({"success":false,"error":"INVALID_DOMAIN"})";
  const struct {
    const char* name;
    std::string contentType;
    std::string body;
    int status;
    std::string answer;  // "" where any filed answer is fine
  } rows[] = {
      {"no Content-Type", "", R"({"domain":"alpha.example"})", 415, ""},
      {"a form", "application/x-www-form-urlencoded", "domain=alpha.example", 415, ""},
      {"text", "text/plain", R"({"domain":"alpha.example"})", 415, ""},
      {"JSON with a charset", "Application/JSON; charset=utf-8", R"({"domain":"alpha.example"})",
       200, "filed"},
      {"not JSON", "application/json", "domain=alpha.example", 400, invalid},
      {"no domain", "application/json", R"({"name":"alpha.example"})", 400, invalid},
      {"a number", "application/json", R"({"domain":5})", 400, invalid},
      {"an array", "application/json", R"(["alpha.example"])", 400, invalid},
      {"escaped in JSON", "application/json", R"({"domain":"\u0061lpha.example"})", 200, "filed"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    httplib::Headers headers;
    if (!row.contentType.empty()) headers.emplace("Content-Type", row.contentType);
    const Reply reply = Of(client.Post("/v1/icp/query", headers, row.body, ""));
    EXPECT_EQ(reply.status, row.status);
    if (row.answer == "filed") {
      EXPECT_NE(reply.body.find("京ICP备00000001号-1"), std::string::npos) << reply.body;
    } else {
      EXPECT_EQ(reply.body, row.answer);
    }
  }
  // A GET on the lookup path is refused with 405.
  const Reply get = Of(client.Get("/v1/icp/query"));
  EXPECT_EQ(get.status, 405);
}

// With no callback parameter the callback is named "callback"; dots and '$' are allowed in it,
// while an empty name, parentheses with ';', a blank or non-ASCII get 400 with an empty body.
TEST(StandinRefusalsTest, JsonpCallbacksAreNamesOnly) {
  Site site({u"--kind"_s, u"jsonp"_s});
  httplib::Client client = site.Client();
  const struct {
    const char* query;
    int status;
    std::string body;
  } rows[] = {
      {"name=gamma.example", 200, R"(callback({"icp":""});)"},
      {"callback=jQuery_1.$cb2&name=gamma.example", 200, R"(jQuery_1.$cb2({"icp":""});)"},
      {"callback=&name=gamma.example", 400, ""},
      {"callback=alert(1)%3B&name=gamma.example", 400, ""},
      {"callback=a%20b&name=gamma.example", 400, ""},
      {"callback=%E5%90%8D&name=gamma.example", 400, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.query);
    const Reply reply = Of(client.Get(std::string("/jsonp?") + row.query));
    EXPECT_EQ(reply.status, row.status);
    EXPECT_EQ(reply.body, row.body);
  }
}

// A number holding the characters each kind must escape stays one string of the answer.
TEST(StandinKindAnswersTest, NumbersAreEscapedForTheirKind) {
  // The number holds an apostrophe, "</", a double quote, a backslash and a newline, to test the
  // escaping of each kind.
  const Filing filing{Filing::Kind::Filed, u"a'b</c\"d\\e\nf"_s, "utf-8"};
  // The JSON kinds escape only the double quote, the backslash and the newline; docwrite, whose
  // text sits in a single-quoted script string inside HTML, escapes the apostrophe and the '/' of
  // "</" and leaves the double quote.
  const struct {
    standin::Kind kind;
    QByteArray body;
  } rows[] = {
      {standin::Kind::Relay,
       R"({"code":200,"msg":"ok","data":{"domain":"x.example","icp":"a'b</c\"d\\e\nf"}})"},
      {standin::Kind::PostJson,
       R"({"success":true,"result":{"list":[{"serviceLicence":"a'b</c\"d\\e\nf","domain":"x.example"}]}})"},
      {standin::Kind::TokenJson,
       R"({"status":"ok","data":{"record":{"licence":"a'b</c\"d\\e\nf"}}})"},
      {standin::Kind::Jsonp, R"(callback({"icp":"a'b</c\"d\\e\nf"});)"},
      {standin::Kind::Docwrite, R"(document.write('<div class="icp">a\'b<\/c"d\\e\nf</div>');)"},
  };
  // Calls the answer builder directly, so this test needs no site process.
  for (const auto& row : rows) {
    SCOPED_TRACE(standin::KindName(row.kind));
    EXPECT_EQ(standin::KindAnswer(row.kind, standin::Answer::Filed, u"x.example"_s, filing).body,
              row.body);
  }
}

}  // namespace
}  // namespace corvand
