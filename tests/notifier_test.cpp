// Sending the queued changes to real receivers on 127.0.0.1: the stand-in webhook and robots,
// which check each request byte for byte and its signature, and the small SMTP server. One
// message a sink, retries with their back-off on an injected sleeper, a failure reported and
// the changes left for the next run, a mail in UTF-8.
#include "notify/notifier.h"
#include "history/history_store.h"
#include "notice_receiver.h"
#include "smtp_sink.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <QFile>
#include <thread>

namespace corvand {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

const QString kSite = u"http://site.example/search/"_s;
// The filing text the tests look for in every message and mail body, so each change must carry its
// new answer's text.
const Answer kFiled{AnswerStatus::Filed, u"京ICP备11111111号"_s};
// Recorded first, so the later Observe of kFiled counts as a change from not-filed to filed.
const Answer kNotFiled{AnswerStatus::NotFiled, {}};

// The secrets the receiver checks signatures against; a sink given any other secret is refused, as
// the wrong-secret test shows.
test::NoticeReceiver::Secrets Signed() {
  test::NoticeReceiver::Secrets secrets;
  secrets.dingTalkSecret = "SECding";
  secrets.feishuSecret = "SECfeishu";
  return secrets;
}

// Each test sends through SendNotices against one history file in the temporary directory, so
// changes left unsent in one Send are still queued for the next.
class NotifierTest : public test::TempDirTest {
 protected:
  // Changes and Send both open this same path, which is how queued changes reach the notifier.
  QString History() const { return dir.filePath(u"history.sqlite"_s); }

  // `count` domains newly filed, queued for `sinks`.
  void Changes(const QStringList& sinks, int count, int first = 0) {
    // Only sinks named here get the changes queued, so these names must equal the NoticeSink names
    // passed to Send.
    HistoryOptions options;
    options.noticeSinks = sinks;
    auto store = HistoryStore::Open(History(), options);
    // Changes(names, 3) makes d0 to d2, and Changes(names, 1, 10) makes only d10, which keeps
    // later runs' domains apart from earlier ones.
    for (int i = first; i < first + count; ++i) {
      const QString domain = u"d%1.example"_s.arg(i);
      store->Record(domain, kSite, kNotFiled);
      store->Observe(domain, kSite, {kFiled, false}, u"builtin"_s);
    }
  }

  // The name comes from the kind, so a problem reads "notice to dingtalk (dingtalk, ...)";
  // problems show shownUrl, not the receiver's real URL.
  NoticeSink Robot(NoticeKind kind, const QString& url, QByteArray secret = {}) {
    NoticeSink sink;
    sink.name = NoticeKindName(kind);
    sink.kind = kind;
    sink.title = u"Corvand: filing changes"_s;
    sink.url = url.toUtf8();
    sink.shownUrl = u"http://127.0.0.1"_s;
    sink.secret = std::move(secret);
    return sink;
  }

  NotifyResult Send(const QList<NoticeSink>& sinks) {
    NotifySettings settings;
    settings.historyPath = History();
    settings.sinks = sinks;
    settings.timeout = 10s;
    // Pauses are recorded, not waited out, so back-off is checked exactly and the test stays fast.
    settings.sleep = [this](std::chrono::milliseconds pause) { sleeps.append(pause.count()); };
    return SendNotices(settings);
  }

  QList<qint64> sleeps;
};

TEST_F(NotifierTest, EachKindSendsOneMessageTheReceiverFindsRightAndSigned) {
  test::NoticeReceiver receiver(Signed());
  const QList<NoticeSink> sinks{
      Robot(NoticeKind::Webhook, receiver.Url(u"webhook"_s)),
      Robot(NoticeKind::DingTalk, receiver.Url(u"dingtalk"_s), "SECding"),
      Robot(NoticeKind::WeCom, receiver.Url(u"wecom"_s)),
      Robot(NoticeKind::Feishu, receiver.Url(u"feishu"_s), "SECfeishu"),
  };
  QStringList names;
  for (const NoticeSink& sink : sinks) names.append(sink.name);
  Changes(names, 3);

  // Four sinks with three changes each: four messages and 4 × 3 = 12 changes sent.
  const NotifyResult result = Send(sinks);
  EXPECT_TRUE(result.problems.isEmpty()) << result.problems.join(u'\n').toStdString();
  EXPECT_EQ(result.messagesSent, 4);
  EXPECT_EQ(result.changesSent, 12);
  const QList<test::ReceivedNotice> received = receiver.Received();
  ASSERT_EQ(received.size(), 4);
  for (const test::ReceivedNotice& notice : received) {
    SCOPED_TRACE(notice.kind.toStdString());
    EXPECT_EQ(notice.problem, QString()) << notice.body.toStdString();
    EXPECT_FALSE(notice.messageId.isEmpty());
    EXPECT_TRUE(notice.text.contains(u"京ICP备11111111号"_s));
    EXPECT_TRUE(notice.text.contains(u"d2.example"_s));
  }

  // A second run finds nothing queued, so the receiver's count stays at four.
  EXPECT_TRUE(Send(sinks).problems.isEmpty());
  EXPECT_EQ(receiver.Received().size(), 4) << "nothing is sent twice";
}

TEST_F(NotifierTest, AWrongSecretIsRefusedByTheReceiverAndReportedWithoutTheSecret) {
  test::NoticeReceiver receiver(Signed());
  const QList<NoticeSink> sinks{
      Robot(NoticeKind::DingTalk, receiver.Url(u"dingtalk"_s), "SECwrong-ding"),
      Robot(NoticeKind::Feishu, receiver.Url(u"feishu"_s), "SECwrong-feishu"),
  };
  Changes({u"dingtalk"_s, u"feishu"_s}, 1);
  const NotifyResult result = Send(sinks);
  // One problem per sink; each quotes the receiver's error code, and the DingTalk one also gives
  // the try count.
  ASSERT_EQ(result.problems.size(), 2);
  EXPECT_EQ(result.problems[0],
            u"notice to dingtalk (dingtalk, http://127.0.0.1) not sent: errcode 310000: sign not "
            "match, after 4 tries; its change waits for the next run"_s);
  EXPECT_TRUE(
      result.problems[1].startsWith(u"notice to feishu (feishu, http://127.0.0.1) not "
                                    "sent: code 19021: sign"_s))
      << result.problems[1].toStdString();
  // Both wrong secrets begin with "SEC", so no problem may contain that text.
  for (const QString& problem : result.problems) EXPECT_FALSE(problem.contains(u"SEC"_s));
}

TEST_F(NotifierTest, ASendThatFailsIsTriedThreeTimesMoreWithBackOffThenWaitsForTheNextRun) {
  test::NoticeReceiver receiver({});
  const NoticeSink hook = Robot(NoticeKind::Webhook, receiver.Url(u"webhook"_s));
  Changes({hook.name}, 2);

  // The first two requests get 503 and the third succeeds: two pauses doubling from 1000 ms, and
  // no problem is reported.
  receiver.Refuse(2, 503);
  NotifyResult result = Send({hook});
  EXPECT_TRUE(result.problems.isEmpty());
  EXPECT_EQ(sleeps, (QList<qint64>{1000, 2000}));
  EXPECT_EQ(receiver.Distinct().size(), 1);

  Changes({hook.name}, 1, 10);
  sleeps.clear();
  // Every request fails, so four tries give three pauses, 1000, 2000 and 4000 ms, and then a
  // problem.
  receiver.Refuse(100, 500);
  result = Send({hook});
  EXPECT_EQ(sleeps, (QList<qint64>{1000, 2000, 4000}));
  ASSERT_EQ(result.problems.size(), 1);
  EXPECT_EQ(result.problems[0],
            u"notice to webhook (webhook, http://127.0.0.1) not sent: HTTP 500, after 4 tries; its "
            "change waits for the next run"_s);
  // The three requests of the first run plus the four tries of this one.
  EXPECT_EQ(receiver.Received().size(), 3 + 4);

  // With no refusals left, the d10 change still queued goes out at once, with no pause.
  receiver.Refuse(0);
  sleeps.clear();
  result = Send({hook});
  EXPECT_TRUE(result.problems.isEmpty());
  EXPECT_TRUE(sleeps.isEmpty());
  const QList<test::ReceivedNotice> distinct = receiver.Distinct();
  ASSERT_EQ(distinct.size(), 2);
  // The second distinct message holds only d10; d0 went out in the first run and is not sent
  // again.
  EXPECT_TRUE(distinct[1].text.contains(u"d10.example"_s));
  EXPECT_FALSE(distinct[1].text.contains(u"d0.example"_s)) << "a change sent is not sent again";

  // A request the receiver calls wrong is not tried again: it would be just as wrong.
  Changes({hook.name}, 1, 20);
  sleeps.clear();
  // A 403 is not retried: no pauses, and the problem has no "after N tries".
  receiver.Refuse(1, 403);
  result = Send({hook});
  ASSERT_EQ(result.problems.size(), 1);
  EXPECT_EQ(result.problems[0],
            u"notice to webhook (webhook, http://127.0.0.1) not sent: HTTP 403; its change waits "
            "for the next run"_s);
  EXPECT_TRUE(sleeps.isEmpty());
}

TEST_F(NotifierTest, TwoProgramsSendingFromOneHistorySendEachMessageOnce) {
  test::NoticeReceiver receiver({});
  const NoticeSink hook = Robot(NoticeKind::Webhook, receiver.Url(u"webhook"_s));
  Changes({hook.name}, 5);
  // The first holds the receiver's reply: the second, meanwhile, must not take its claimed
  // message for one a dead program left.
  receiver.HoldNextReply();
  // The first run's reply is held by the receiver; meanwhile the second run starts on the same
  // history.
  std::thread first([&] { Send({hook}); });
  ASSERT_TRUE(receiver.WaitUntilHeld(10s));
  std::thread second([&] { Send({hook}); });
  // Gives the second run time to act while the first still waits on its reply.
  std::this_thread::sleep_for(300ms);
  receiver.Release();
  first.join();
  second.join();
  // The two runs together deliver the five changes in a single message.
  EXPECT_EQ(receiver.Received().size(), 1);
}

TEST_F(NotifierTest, AWeComMessageOverItsLimitGoesInSeveralEachTaken) {
  test::NoticeReceiver receiver({});
  const NoticeSink wecom = Robot(NoticeKind::WeCom, receiver.Url(u"wecom"_s));
  // Sixty changes are too many for one WeCom message, so they are split over several.
  Changes({wecom.name}, 60);
  const NotifyResult result = Send({wecom});
  EXPECT_TRUE(result.problems.isEmpty()) << result.problems.join(u'\n').toStdString();
  EXPECT_EQ(result.changesSent, 60);
  const QList<test::ReceivedNotice> received = receiver.Received();
  EXPECT_GT(received.size(), 1);
  int lines = 0;
  for (const test::ReceivedNotice& notice : received) {
    EXPECT_EQ(notice.problem, QString());
    // Each change is one "newly-filed: " line, so a total of 60 means every change is in exactly
    // one message.
    lines += static_cast<int>(notice.text.count(u"newly-filed: "_s));
  }
  EXPECT_EQ(lines, 60);
  // n messages have n − 1 pauses of 3000 ms between them.
  EXPECT_EQ(sleeps, QList<qint64>(received.size() - 1, 3000))
      << "a robot takes about 20 messages a minute";
}

TEST_F(NotifierTest, OneMailARunInUtf8WithTheLoginFromTheEnvironment) {
  test::SmtpSink smtp;
  NoticeSink mail;
  mail.name = u"team"_s;
  mail.kind = NoticeKind::Mail;
  mail.title = u"备案变化"_s;
  // The SMTP sink listens on a free local port, which is put into the server URL.
  mail.server = "smtp://127.0.0.1:" + QByteArray::number(smtp.Port());
  // Plain text is allowed here because the sink offers no STARTTLS.
  mail.startTls = false;
  mail.from = u"corvand@example.com"_s;
  mail.to = {u"a@example.com"_s, u"b@example.com"_s};
  mail.user = "watcher";
  mail.password = "pa55";
  Changes({mail.name}, 3);

  NotifyResult result = Send({mail});
  EXPECT_TRUE(result.problems.isEmpty()) << result.problems.join(u'\n').toStdString();
  const QList<test::ReceivedMail> mails = smtp.Mails();
  ASSERT_EQ(mails.size(), 1);
  EXPECT_EQ(mails[0].user, "watcher");
  EXPECT_EQ(mails[0].password, "pa55");
  EXPECT_EQ(mails[0].from, u"corvand@example.com"_s);
  EXPECT_EQ(mails[0].to, mail.to);
  const QByteArray data = mails[0].data;
  // The subject is a UTF-8 Base64 encoded-word holding the title and the count of changes, here 3.
  EXPECT_TRUE(data.contains("Subject: =?UTF-8?B?" + u"备案变化 (3)"_s.toUtf8().toBase64() + "?="));
  // Everything from the first blank line after the headers is decoded as Base64 to get the body.
  const QString body =
      QString::fromUtf8(QByteArray::fromBase64(data.mid(data.indexOf("\r\n\r\n"))));
  EXPECT_EQ(body.count(u"not-filed -> 京ICP备11111111号 (site builtin)"_s), 3)
      << body.toStdString();

  // A server that offers no STARTTLS is refused unless the description allows plain text.
  mail.startTls = true;
  // With STARTTLS now required, the sink's lack of it makes the send fail; no mail is sent and the
  // password stays out of the problem.
  Changes({mail.name}, 1, 10);
  result = Send({mail});
  ASSERT_EQ(result.problems.size(), 1);
  EXPECT_TRUE(result.problems[0].contains(u"STARTTLS"_s)) << result.problems[0].toStdString();
  EXPECT_FALSE(result.problems[0].contains(u"pa55"_s));
  EXPECT_EQ(smtp.Mails().size(), 1);
}

TEST_F(NotifierTest, TheAtomFileIsWrittenWholeAndAFileOfAnothersIsLeftAsItIs) {
  NoticeSink atom;
  atom.name = u"feed"_s;
  atom.kind = NoticeKind::Atom;
  atom.title = u"Filings"_s;
  atom.file = dir.filePath(u"changes.atom"_s);
  Changes({atom.name}, 3);
  EXPECT_TRUE(Send({atom}).problems.isEmpty());
  QFile file(atom.file);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Three changes give three entries in the written feed.
  EXPECT_EQ(file.readAll().count("<entry>"), 3);
  file.close();

  const QByteArray other = "<rss version=\"2.0\"/>";
  // A file that is not an Atom feed replaces the feed at the same path.
  Write(u"changes.atom"_s, other);
  Changes({atom.name}, 1, 10);
  // The notifier refuses to overwrite it, reports this, and keeps the d10 change queued.
  const NotifyResult result = Send({atom});
  ASSERT_EQ(result.problems.size(), 1);
  EXPECT_EQ(result.problems[0], u"notice to feed (atom, "_s + atom.file +
                                    u") not sent: it is not an Atom feed; it is left as it is; its "
                                    "change waits for the next run"_s);
  // This refusal is not retried, so no pause is recorded.
  EXPECT_TRUE(sleeps.isEmpty());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The foreign file still holds exactly what was written.
  EXPECT_EQ(file.readAll(), other);
}

}  // namespace
}  // namespace corvand
