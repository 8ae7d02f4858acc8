// The notices on the wire, byte for byte: the webhook's JSON, the robots' messages and their
// signatures (checked against values computed elsewhere), the mail, the Atom file; and the
// [notify.NAME] descriptions, whose errors name the file, the group and the key and never a
// secret.
#include "notify/notice_format.h"
#include "notify/notice_sinks.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace corvand {
namespace {

using namespace Qt::Literals::StringLiterals;
using Clock = std::chrono::system_clock;

// 2023-11-14T22:13:20Z
const Clock::time_point kNow = Clock::time_point(std::chrono::milliseconds(1'700'000'000'000));

// One message with two changes of different kinds, both stamped kNow. The seven values go in
// NoticeChange's member order: an id, the domain, the site name, the kind, the old and the new
// text, and the time. kText and the webhook JSON below are written for exactly these values.
NoticeMessage Message() {
  NoticeMessage message;
  message.id = u"0f8fad5b-d9cb-469f-a165-70867728950e"_s;
  message.made = kNow;
  message.changes = {
      {u"7c9e6679-7425-40de-944b-e07fc1f90ae7"_s, u"a.example"_s, u"builtin"_s,
       u"no-longer-filed"_s, u"京ICP备11111111号"_s, u"not-filed"_s, kNow},
      {u"6ecd8c99-4036-403d-bf84-cf8400f67836"_s, u"b.example"_s, u"builtin"_s, u"newly-filed"_s,
       u"not-filed"_s, u"沪ICP备22222222号-3"_s, kNow},
  };
  return message;
}

// A sink named "ops" with a fixed title; url and secret are moved in. The default empty secret
// gives the unsigned form, as the unsigned DingTalk and Feishu rows show.
NoticeSink Sink(NoticeKind kind, QByteArray url, QByteArray secret = {}) {
  NoticeSink sink;
  sink.name = u"ops"_s;
  sink.kind = kind;
  sink.title = u"Corvand: filing changes"_s;
  sink.url = std::move(url);
  sink.secret = std::move(secret);
  return sink;
}

// The plain text every robot kind carries: the title, a count line, one line per change as "kind:
// domain: old -> new (site name)", and the message id last, with no final break.
const QString kText =
    u"Corvand: filing changes\n"
    u"2 changes:\n"
    u"no-longer-filed: a.example: 京ICP备11111111号 -> not-filed (site builtin)\n"
    u"newly-filed: b.example: not-filed -> 沪ICP备22222222号-3 (site builtin)\n"
    u"notice 0f8fad5b-d9cb-469f-a165-70867728950e"_s;

// Escapes only the line breaks, enough for kText, which holds no quotes or backslashes; the
// Chinese stays raw UTF-8, so the expected bodies require the formatter to write it unescaped.
QByteArray Escaped(const QString& text) {
  QByteArray json = text.toUtf8();
  json.replace("\n", "\\n");
  return json;
}

TEST(NoticeSignatureTest, DingTalkAndFeishuSignaturesMatchTheirDocumentedRecipes) {
  // Computed with Python's hmac: base64(hmac(secret, "ts\nsecret")) for DingTalk (ms), and
  // base64(hmac("ts\nsecret", "")) for Feishu (s).
  EXPECT_EQ(DingTalkSignature("SEC000secret", 1'700'000'000'000),
            "tTfOwY6eBcGZXnIEbxsq+Nl6fWOBelRgIv5rn6hl3fg=");
  // Both timestamps are the instant of kNow: DingTalk takes it in milliseconds, Feishu in seconds,
  // the same number divided by 1000.
  EXPECT_EQ(FeishuSignature("SEC000secret", 1'700'000'000),
            "iMNSwkEXsumQFuw3+PzIr5c8iW2UGddkaXmyE4s/bgU=");
}

TEST(NoticeFormatTest, EachKindSendsItsServicesLayoutByteForByte) {
  // In the signed DingTalk row the signature from the test above goes into the query after the
  // millisecond timestamp, with '+' and '=' percent-encoded; Feishu leaves the address alone and
  // puts the seconds timestamp, as a string, and the signature into the body. The webhook body
  // orders keys alphabetically at every level and writes times in UTC with a Z.
  const struct {
    const char* name;
    NoticeSink sink;
    QByteArray url;
    QByteArray body;
  } rows[] = {
      {"dingtalk signed",
       Sink(NoticeKind::DingTalk, "https://oapi.dingtalk.com/robot/send?access_token=T",
            "SEC000secret"),
       "https://oapi.dingtalk.com/robot/send?access_token=T&timestamp=1700000000000"
       "&sign=tTfOwY6eBcGZXnIEbxsq%2BNl6fWOBelRgIv5rn6hl3fg%3D",
       "{\"msgtype\":\"text\",\"text\":{\"content\":\"" + Escaped(kText) + "\"}}"},
      {"dingtalk unsigned",
       Sink(NoticeKind::DingTalk, "https://oapi.dingtalk.com/robot/send?access_token=T"),
       "https://oapi.dingtalk.com/robot/send?access_token=T",
       "{\"msgtype\":\"text\",\"text\":{\"content\":\"" + Escaped(kText) + "\"}}"},
      {"wecom", Sink(NoticeKind::WeCom, "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=K"),
       "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=K",
       "{\"msgtype\":\"text\",\"text\":{\"content\":\"" + Escaped(kText) + "\"}}"},
      {"feishu signed",
       Sink(NoticeKind::Feishu, "https://open.feishu.cn/open-apis/bot/v2/hook/H", "SEC000secret"),
       "https://open.feishu.cn/open-apis/bot/v2/hook/H",
       "{\"content\":{\"text\":\"" + Escaped(kText) +
           "\"},\"msg_type\":\"text\","
           "\"sign\":\"iMNSwkEXsumQFuw3+PzIr5c8iW2UGddkaXmyE4s/bgU=\","
           "\"timestamp\":\"1700000000\"}"},
      {"feishu unsigned",
       Sink(NoticeKind::Feishu, "https://open.feishu.cn/open-apis/bot/v2/hook/H"),
       "https://open.feishu.cn/open-apis/bot/v2/hook/H",
       "{\"content\":{\"text\":\"" + Escaped(kText) + "\"},\"msg_type\":\"text\"}"},
      {"webhook", Sink(NoticeKind::Webhook, "https://hooks.example/corvand"),
       "https://hooks.example/corvand",
       "{\"changes\":["
       "{\"domain\":\"a.example\",\"id\":\"7c9e6679-7425-40de-944b-e07fc1f90ae7\","
       "\"kind\":\"no-longer-filed\",\"new\":\"not-filed\",\"old\":\"京ICP备11111111号\","
       "\"site\":\"builtin\",\"time\":\"2023-11-14T22:13:20Z\"},"
       "{\"domain\":\"b.example\",\"id\":\"6ecd8c99-4036-403d-bf84-cf8400f67836\","
       "\"kind\":\"newly-filed\",\"new\":\"沪ICP备22222222号-3\",\"old\":\"not-filed\","
       "\"site\":\"builtin\",\"time\":\"2023-11-14T22:13:20Z\"}],"
       "\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\","
       "\"run\":{\"changes\":2,\"time\":\"2023-11-14T22:13:20Z\"}}"_ba},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const HttpNotice request = NoticeRequest(row.sink, Message(), kNow);
    EXPECT_EQ(request.url, row.url);
    // Bodies are compared as QString so a failure prints readable text rather than bytes.
    EXPECT_EQ(QString::fromUtf8(request.body), QString::fromUtf8(row.body));
    // Guards the call to first() below, which must not be made on an empty list.
    ASSERT_FALSE(request.headers.isEmpty());
    EXPECT_EQ(request.headers.first(),
              std::pair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
  }
}

TEST(NoticeFormatTest, TheWebhookCarriesTheMessageIdAndTheUsersHeaders) {
  NoticeSink sink = Sink(NoticeKind::Webhook, "https://hooks.example/corvand");
  sink.headers = {{"Authorization", "Bearer x"}};
  const HttpNotice request = NoticeRequest(sink, Message(), kNow);
  // The order is fixed: the content type, then an Idempotency-Key equal to the message id, then
  // the user's headers as given.
  const QList<std::pair<QByteArray, QByteArray>> expected{
      {"Content-Type", "application/json; charset=utf-8"},
      {"Idempotency-Key", "0f8fad5b-d9cb-469f-a165-70867728950e"},
      {"Authorization", "Bearer x"}};
  EXPECT_EQ(request.headers, expected);
}

TEST(NoticeFormatTest, RepliesAreJudgedInEachServicesOwnWords) {
  const struct {
    const char* name;
    NoticeKind kind;
    long status;
    QByteArray body;
    // value_or below turns a nullopt into the empty string, so an empty problem here means the
    // reply counts as accepted.
    QString problem;  // empty: taken
  } rows[] = {
      {"webhook 204", NoticeKind::Webhook, 204, "", {}},
      {"webhook 403", NoticeKind::Webhook, 403, "no", u"HTTP 403"_s},
      {"dingtalk ok", NoticeKind::DingTalk, 200, R"({"errcode":0,"errmsg":"ok"})", {}},
      {"dingtalk bad sign", NoticeKind::DingTalk, 200,
       R"({"errcode":310000,"errmsg":"sign not match"})", u"errcode 310000: sign not match"_s},
      {"wecom bad key", NoticeKind::WeCom, 200,
       R"({"errcode":93000,"errmsg":"invalid webhook url"})",
       u"errcode 93000: invalid webhook url"_s},
      {"feishu ok", NoticeKind::Feishu, 200, R"({"code":0,"data":{},"msg":"success"})", {}},
      {"feishu old ok",
       NoticeKind::Feishu,
       200,
       R"({"StatusCode":0,"StatusMessage":"success"})",
       {}},
      {"feishu bad sign", NoticeKind::Feishu, 200, R"({"code":19021,"msg":"sign match fail"})",
       u"code 19021: sign match fail"_s},
      {"a proxy's page", NoticeKind::WeCom, 200, "<html>login</html>",
       u"the reply is not the robot's: \"<html>login</html>\""_s},
      {"robot 502", NoticeKind::DingTalk, 502, "", u"HTTP 502"_s},
  };
  // A failing HTTP status is reported as "HTTP" and its number, without quoting the body. A 200
  // from a robot is judged by its JSON: errcode and errmsg for DingTalk and WeCom, code and msg or
  // the older StatusCode for Feishu. A body that is not the robot's JSON is quoted in the problem.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(NoticeReplyProblem(row.kind, row.status, row.body).value_or(QString()), row.problem);
  }
}

// Change i gets uid "uid-i", a number from 10'000'000 + i so each is distinct and eight digits
// long, and a time i seconds after kNow: i = 599 gives "uid-599" and 10000599, which the Atom test
// looks for.
NoticeChange ChangeNumbered(int i, const QString& domain) {
  return {u"uid-"_s + QString::number(i),
          domain,
          u"builtin"_s,
          u"newly-filed"_s,
          u"not-filed"_s,
          u"京ICP备"_s + QString::number(10'000'000 + i) + u"号"_s,
          kNow + std::chrono::seconds(i)};
}

TEST(NoticeFormatTest, ARobotsLimitSplitsTheChangesInOrderAndOtherSinksTakeThemWhole) {
  QList<NoticeChange> changes;
  // 200 changes with distinct domains, more than WeCom's limit fits in one message, as the check
  // at the end of the loop shows.
  for (int i = 0; i < 200; ++i) changes.append(ChangeNumbered(i, u"d%1.example"_s.arg(i)));
  for (const NoticeKind kind : {NoticeKind::WeCom, NoticeKind::DingTalk, NoticeKind::Feishu}) {
    SCOPED_TRACE(NoticeKindName(kind).toStdString());
    const QList<QList<NoticeChange>> parts = SplitNotice(kind, u"Corvand"_s, changes);
    QList<NoticeChange> joined;
    for (const QList<NoticeChange>& part : parts) {
      // Each part is rendered as a message of its own to check that its UTF-8 text, title
      // included, stays within the kind's byte limit.
      NoticeMessage message{u"0f8fad5b-d9cb-469f-a165-70867728950e"_s, kNow, part, false};
      EXPECT_LE(NoticeText(u"Corvand"_s, message).toUtf8().size(), NoticeTextLimit(kind));
      joined += part;
    }
    ASSERT_EQ(joined.size(), changes.size());
    // Joining the parts in order must give back every change once, in the original order: nothing
    // is lost, doubled or reordered at a cut.
    for (qsizetype i = 0; i < joined.size(); ++i) EXPECT_EQ(joined[i].uid, changes[i].uid);
    if (kind == NoticeKind::WeCom) {
      EXPECT_GT(parts.size(), 5) << "2048 bytes hold few lines";
    }
  }
  // Webhook, mail and Atom take all 200 changes as a single part.
  for (const NoticeKind kind : {NoticeKind::Webhook, NoticeKind::Mail, NoticeKind::Atom}) {
    EXPECT_EQ(SplitNotice(kind, u"Corvand"_s, changes).size(), 1);
  }
}

TEST(NoticeFormatTest, TheMailIsUtf8ThroughoutWithTheChineseNumbersIntact) {
  NoticeSink sink = Sink(NoticeKind::Mail, {});
  sink.from = u"corvand@example.com"_s;
  sink.to = {u"a@example.com"_s, u"b@example.com"_s};
  sink.title = u"备案变化"_s;
  const QByteArray mail = MailNotice(sink, Message());
  // The head ends at the first empty line; split + 4 skips the CR LF CR LF to reach the base64
  // body.
  const qsizetype split = mail.indexOf("\r\n\r\n");
  ASSERT_GT(split, 0);
  // The subject is the title with the change count in parentheses, sent as one UTF-8 base64
  // encoded word; Date is kNow in UTC, and Message-ID puts the message id under the reserved
  // .invalid domain.
  const QByteArray head =
      "From: corvand@example.com\r\n"
      "To: a@example.com, b@example.com\r\n"
      "Subject: =?UTF-8?B?"_ba +
      u"备案变化 (2)"_s.toUtf8().toBase64() +
      "?=\r\n"
      "Date: 14 Nov 2023 22:13:20 +0000\r\n"
      "Message-ID: <0f8fad5b-d9cb-469f-a165-70867728950e@corvand.invalid>\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: text/plain; charset=UTF-8\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n";
  EXPECT_EQ(mail.left(split + 4).toStdString(), head.toStdString());
  const QByteArray body = mail.mid(split + 4);
  // Splitting at LF leaves each line's CR on it, so 77 allows 76 base64 characters plus the CR.
  for (const QByteArray& line : body.split('\n')) EXPECT_LE(line.size(), 77);
  const QString text = QString::fromUtf8(QByteArray::fromBase64(body));
  QString expected = kText;
  // The body is kText with the sink's title in place of the default one and every break as CR LF.
  expected.replace(u"Corvand: filing changes"_s, u"备案变化"_s);
  expected.replace(u"\n"_s, u"\r\n"_s);
  EXPECT_EQ(text, expected);
}

TEST(NoticeFormatTest, TheAtomFileKeepsTheNewest500OnceEachAndRefusesAFileOfAnothers) {
  NoticeSink sink = Sink(NoticeKind::Atom, {});
  sink.file = u"/tmp/feed.xml"_s;
  QString error;
  QByteArray feed;
  // Six batches of 100 changes, 600 in all, under message ids m0 to m5; keeping the newest 500
  // drops uid-0 to uid-99.
  for (int batch = 0; batch < 6; ++batch) {
    NoticeMessage message{u"m"_s + QString::number(batch), kNow, {}, false};
    for (int i = 0; i < 100; ++i) {
      const int n = batch * 100 + i;
      message.changes.append(ChangeNumbered(n, u"d%1.example"_s.arg(n)));
    }
    const auto next = AtomWithNotice(feed, sink, message, error);
    ASSERT_TRUE(next.has_value()) << error.toStdString();
    feed = *next;
    // The same message again (a sender that could not record it sent it): nothing doubles.
    const auto again = AtomWithNotice(feed, sink, message, error);
    ASSERT_TRUE(again.has_value());
    // A repeat of a message already in the feed must return the feed byte for byte unchanged.
    EXPECT_EQ(*again, feed);
  }
  EXPECT_EQ(feed.count("<entry>"), 500);
  EXPECT_TRUE(feed.contains("<id>urn:uuid:uid-599</id>"));
  EXPECT_FALSE(feed.contains("<id>urn:uuid:uid-99</id>")) << "the oldest went";
  EXPECT_LT(feed.indexOf("uid-599"), feed.indexOf("uid-598")) << "newest first";
  // The entry text escapes '>' of the arrow as &gt;.
  EXPECT_TRUE(feed.contains(u"not-filed -&gt; 京ICP备10000599号 (site builtin)"_s.toUtf8()));
  EXPECT_TRUE(
      feed.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed xmlns="
                      "\"http://www.w3.org/2005/Atom\">"));

  // Neither an RSS document nor a bare "<feed" is taken for an Atom file: the call refuses and the
  // error says so.
  for (const QByteArray& foreign : {"<rss version=\"2.0\"><channel/></rss>"_ba, "<feed"_ba}) {
    EXPECT_FALSE(AtomWithNotice(foreign, sink, Message(), error).has_value());
    EXPECT_TRUE(error.contains(u"Atom feed"_s)) << error.toStdString();
  }
}

TEST(NoticeFormatTest, OutsideTextReachesARobotWithoutControlCharacters) {
  NoticeMessage message = Message();
  // The domain holds an escape control sequence and a break that would forge a second change line.
  message.changes[0].domain = u"evil\x1b[2J.example\nnewly-filed: fake"_s;
  const QString text = NoticeText(u"Corvand"_s, message);
  // Four breaks is the count with nothing injected: title, count line, two change lines and the id
  // make five lines. The injected break shows as backslash-n and the escape as \x1b.
  EXPECT_EQ(text.count(u'\n'), 4) << text.toStdString();
  EXPECT_TRUE(text.contains(u"evil\\x1b[2J.example\\nnewly-filed: fake"_s));
}

class NoticeSinksTest : public test::TempDirTest {
 protected:
  // Writes the INI as corvand.ini in the temporary folder and reads the groups named in wanted.
  NoticeSinks Read(const QByteArray& ini, const QStringList& wanted) {
    return ReadNoticeSinks(Write(u"corvand.ini"_s, ini), wanted);
  }
  // Both variables are cleared so one test's environment does not reach the next.
  void TearDown() override {
    qunsetenv("CORVAND_TEST_SECRET");
    qunsetenv("CORVAND_TEST_TOKEN");
  }
};

TEST_F(NoticeSinksTest, EveryKindIsReadWithItsSecretsFromTheEnvironment) {
  qputenv("CORVAND_TEST_SECRET", "s3cr3t");
  qputenv("CORVAND_TEST_TOKEN", "t0k3n");
  // {env:NAME} in Url and a header is replaced by the variable's value; SecretVariable,
  // UserVariable and PasswordVariable name variables whose values become the secret, user and
  // password.
  const NoticeSinks read = Read(
      "[notify.ding]\nKind=dingtalk\n"
      "Url=\"https://oapi.dingtalk.com/robot/send?access_token={env:CORVAND_TEST_TOKEN}\"\n"
      "SecretVariable=CORVAND_TEST_SECRET\nTitle=备案\n"
      "[notify.hook]\nKind=webhook\nUrl=http://127.0.0.1:9/h\n"
      "Header.Authorization=\"Bearer {env:CORVAND_TEST_TOKEN}\"\n"
      "[notify.mail]\nKind=mail\nServer=smtps://smtp.example.com\nFrom=c@example.com\n"
      "To=a@example.com, b@example.com\nUserVariable=CORVAND_TEST_TOKEN\n"
      "PasswordVariable=CORVAND_TEST_SECRET\n"
      "[notify.feed]\nKind=atom\nFile=/tmp/x.xml\n",
      {u"ding"_s, u"hook"_s, u"mail"_s, u"feed"_s});
  ASSERT_TRUE(read.ok()) << read.error.toStdString();
  // The sinks come back in the order the names were asked for.
  ASSERT_EQ(read.sinks.size(), 4);
  const NoticeSink& ding = read.sinks[0];
  EXPECT_EQ(ding.kind, NoticeKind::DingTalk);
  EXPECT_EQ(ding.url, "https://oapi.dingtalk.com/robot/send?access_token=t0k3n");
  // shownUrl keeps only scheme and host, so the access token in the query never appears where the
  // address is shown.
  EXPECT_EQ(ding.shownUrl, u"https://oapi.dingtalk.com"_s) << "no token where it is shown";
  EXPECT_EQ(ding.secret, "s3cr3t");
  EXPECT_EQ(ding.title, u"备案"_s);
  EXPECT_EQ(read.sinks[1].headers,
            (QList<std::pair<QByteArray, QByteArray>>{{"Authorization", "Bearer t0k3n"}}));
  const NoticeSink& mail = read.sinks[2];
  EXPECT_EQ(mail.to, (QStringList{u"a@example.com"_s, u"b@example.com"_s}));
  EXPECT_EQ(mail.user, "t0k3n");
  EXPECT_EQ(mail.password, "s3cr3t");
  // No StartTls key is given, and for this smtps server startTls comes out true.
  EXPECT_TRUE(mail.startTls);
  EXPECT_EQ(read.sinks[3].file, u"/tmp/x.xml"_s);
  // Each entry is split at commas and trimmed; empty names and repeats are dropped, first seen
  // first: " a, b", "a" and "," give a and b.
  EXPECT_EQ(NoticeSinkNames({u" a, b"_s, u"a"_s, u","_s}), (QStringList{u"a"_s, u"b"_s}));
}

TEST_F(NoticeSinksTest, ABadDescriptionNamesTheFileTheGroupAndTheKeyAndNeverASecret) {
  qputenv("CORVAND_TEST_SECRET", "s3cr3t");
  const struct {
    const char* name;
    QByteArray ini;
    // Each expected error writes PATH where the file's path goes; the loop substitutes the real
    // path before comparing.
    QString error;  // after the file's path
  } rows[] = {
      {"no group", "[notify.other]\nKind=atom\nFile=/tmp/f\n",
       u"there is no [notify.ops] group in PATH"_s},
      {"no kind", "[notify.ops]\nUrl=https://x.example/\n",
       u"[notify.ops] in PATH lacks the key Kind (webhook, dingtalk, wecom, feishu, mail, atom)"_s},
      {"unknown kind", "[notify.ops]\nKind=slack\n",
       u"Kind of [notify.ops] in PATH is one of webhook, dingtalk, wecom, feishu, mail, atom, not "
       u"\"slack\""_s},
      {"a key of another kind",
       "[notify.ops]\nKind=wecom\nUrl=https://x.example/\nSecretVariable=X\n",
       u"[notify.ops] in PATH has the key SecretVariable, which a wecom sink does not take; it "
       u"takes Kind, Url, Title"_s},
      {"missing key", "[notify.ops]\nKind=mail\nServer=smtp://m.example\nFrom=a@example.com\n",
       u"[notify.ops] in PATH lacks the key To"_s},
      {"a secret in the file",
       "[notify.ops]\nKind=feishu\nUrl=https://x.example/\n"
       "SecretVariable=abc-real-secret\n",
       u"SecretVariable of [notify.ops] in PATH takes the name of an environment variable "
       u"(letters, digits and \"_\"), which holds the secret; the secret itself never stands in "
       u"the file"_s},
      {"not a header", "[notify.ops]\nKind=webhook\nUrl=https://x.example/\nHeader.A%20B=c\n",
       u"Header.A B of [notify.ops] in PATH does not name an HTTP header"_s},
      {"variable not set",
       "[notify.ops]\nKind=dingtalk\nUrl=https://x.example/\n"
       "SecretVariable=CORVAND_TEST_UNSET\n",
       u"SecretVariable of [notify.ops] in PATH names the environment variable "
       u"CORVAND_TEST_UNSET, which is not set"_s},
      {"placeholder not set",
       "[notify.ops]\nKind=webhook\nUrl=\"https://x.example/?k={env:CORVAND_TEST_UNSET}\"\n",
       u"Url of [notify.ops] in PATH takes the environment variable CORVAND_TEST_UNSET, which is "
       u"not set"_s},
      {"not an address", "[notify.ops]\nKind=webhook\nUrl=ftp://x.example/\n",
       u"Url of [notify.ops] in PATH takes an address beginning with https:// or http://"_s},
      {"password alone",
       "[notify.ops]\nKind=mail\nServer=smtp://m.example\nFrom=a@example.com\n"
       "To=b@example.com\nPasswordVariable=CORVAND_TEST_SECRET\n",
       u"[notify.ops] in PATH names a user or a password alone; give both UserVariable and "
       u"PasswordVariable, or neither"_s},
      {"start tls",
       "[notify.ops]\nKind=mail\nServer=smtp://m.example\nFrom=a@example.com\n"
       "To=b@example.com\nStartTls=maybe\n",
       u"StartTls of [notify.ops] in PATH is on or off, not \"maybe\""_s},
      {"a bad group not asked for", "[notify.ops]\nKind=atom\nFile=/tmp/f\n[notify.x]\nKind=irc\n",
       u"Kind of [notify.x] in PATH is one of webhook, dingtalk, wecom, feishu, mail, atom, not "
       u"\"irc\""_s},
  };
  // The rows show that every [notify.*] group is checked, also one not asked for, and that a
  // SecretVariable holding something other than a variable name is refused without quoting it.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QString path = Write(u"corvand.ini"_s, row.ini);
    const NoticeSinks read = ReadNoticeSinks(path, {u"ops"_s});
    EXPECT_EQ(read.error, QString(row.error).replace(u"PATH"_s, path));
    // On any error no sinks are returned, not even the groups that read well.
    EXPECT_TRUE(read.sinks.isEmpty());
    // Neither the environment's secret nor the value put in the file may appear in the error.
    EXPECT_FALSE(read.error.contains(u"s3cr3t"_s));
    EXPECT_FALSE(read.error.contains(u"real-secret"_s));
  }
}

}  // namespace
}  // namespace corvand
