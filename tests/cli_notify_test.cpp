// corvand-cli --notify end to end: the built program against a scripted site, the stand-in
// receivers and the SMTP server. k changes make one message for each sink and none come
// without a change; a program killed with kill -9 between its send and its record sends the
// same message again, which the receiver tells for a repeat, and loses nothing; a notice that
// fails leaves the exit status as the lookups made it.
#include "cli_fixture.h"
#include "notice_receiver.h"
#include "smtp_sink.h"

#include <gtest/gtest.h>

#include <csignal>

namespace corvand {
namespace {

// A page with a details section and a filing link; the program reports it as filed under the
// link's text, as the mail body checked below shows.
const QByteArray kFiled =
    u"<html><body><b>详细信息</b></td><td><a href=\"/icp/1.html\" "
    u"target=\"_blank\">京ICP备11111111号</a></td></body></html>"_s.toUtf8();
// The same page with "-" where the link was, which the program reports as not-filed.
const QByteArray kNotFiled = u"<html><body><b>详细信息</b></td><td>-</td></body></html>"_s.toUtf8();

// These are the values StartWatch puts in the environment; the settings file names only the
// variables or {env:…} placeholders, so a sink can carry them only when the program reads the
// environment.
test::NoticeReceiver::Secrets Secrets() {
  test::NoticeReceiver::Secrets secrets;
  secrets.dingTalkSecret = "SECding-secret";
  secrets.feishuSecret = "SECfeishu-secret";
  secrets.weComKey = "wecom-key-from-env";
  secrets.webhookHeader = "Authorization: Bearer hook-token";
  return secrets;
}

class CliNotifyTest : public CliTest {
 protected:
  // receiver_ and smtp_ are members, built before SetUp runs, so their URLs and port are known
  // here. The file goes under config/corvand, the folder StartWatch sets as XDG_CONFIG_HOME, and
  // defines the six groups the tests name with --notify.
  void SetUp() override {
    const QString folder = dir_.filePath(u"config/corvand"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile ini(folder + u"/corvand.ini"_s);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The receiver's URL for this kind holds the key itself; swapping in {env:WECOM_KEY} keeps the
    // key out of the file, so the program must fill it in from WECOM_KEY.
    const QByteArray wecom =
        receiver_.Url(u"wecom"_s).toUtf8().replace("wecom-key-from-env", "{env:WECOM_KEY}");
    // The header's value is quoted because it holds a blank; its token comes from HOOK_TOKEN at
    // run time, never from the file.
    ini.write("[notify.hook]\nKind=webhook\nUrl=" + receiver_.Url(u"webhook"_s).toUtf8() +
              "\nHeader.Authorization=\"Bearer {env:HOOK_TOKEN}\"\n"
              "[notify.ding]\nKind=dingtalk\nUrl=\"" +
              receiver_.Url(u"dingtalk"_s).toUtf8() +
              "\"\nSecretVariable=DING_SECRET\n"
              "[notify.wecom]\nKind=wecom\nUrl=\"" +
              wecom +
              "\"\n"
              "[notify.feishu]\nKind=feishu\nUrl=" +
              receiver_.Url(u"feishu"_s).toUtf8() +
              "\nSecretVariable=FEISHU_SECRET\n"
              "[notify.feed]\nKind=atom\nFile=" +
              Feed().toUtf8() +
              "\n"
              "[notify.mail]\nKind=mail\nServer=smtp://127.0.0.1:" +
              QByteArray::number(smtp_.Port()) +
              "\nStartTls=off\nFrom=corvand@example.com\nTo=ops@example.com\n"
              "Title=备案变化\n");
  }

  QString Feed() const { return dir_.filePath(u"changes.atom"_s); }

  // Starts the program without waiting for it, which the kill and Ctrl+C tests need in order to
  // signal it while a reply is held. Closing the write channel gives it an empty standard input at
  // once.
  void StartWatch(QProcess& process, QStringList args) {
    args << u"--base-url"_s << site_.BaseUrl();
    process.setProgram(QString::fromUtf8(CORVAND_CLI_PATH));
    process.setArguments(args);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_DATA_HOME"_s, DataHome());
    env.insert(u"XDG_CONFIG_HOME"_s, dir_.filePath(u"config"_s));
    env.insert(u"DING_SECRET"_s, u"SECding-secret"_s);
    env.insert(u"FEISHU_SECRET"_s, u"SECfeishu-secret"_s);
    env.insert(u"WECOM_KEY"_s, u"wecom-key-from-env"_s);
    env.insert(u"HOOK_TOKEN"_s, u"hook-token"_s);
    process.setProcessEnvironment(env);
    process.start();
    ASSERT_TRUE(process.waitForStarted(kGuardMs));
    process.closeWriteChannel();
  }

  Finished Watch(QStringList args) {
    QProcess process;
    StartWatch(process, std::move(args));
    return Wait(process);
  }

  // A missing feed counts as no entries, which is what the first run must leave, since it writes
  // no feed at all.
  int FeedEntries() const {
    QFile file(Feed());
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return static_cast<int>(file.readAll().count("<entry>"));
  }

  test::NoticeReceiver receiver_{Secrets()};
  test::SmtpSink smtp_;
};

// Each Serve list is answered in order, one page a run: a goes from filed to not filed, b the
// other way, and c stays filed. The first run has no earlier state to compare against, so it can
// report no change.
TEST_F(CliNotifyTest, ChangesMakeOneMessageForEachSinkAndARunWithoutNoneAtAll) {
  site_.Serve(u"a.example"_s, {Ok(kFiled), Ok(kNotFiled)});
  site_.Serve(u"b.example"_s, {Ok(kNotFiled), Ok(kFiled)});
  site_.Serve(u"c.example"_s, {Ok(kFiled)});
  const QString list = WriteList(u"l.txt"_s, "a.example\nb.example\nc.example\n");
  // Two --notify options, each a comma list; together they name all six groups written in SetUp.
  const QStringList notify{u"--quiet"_s,  u"--notify"_s,         u"hook,ding,wecom"_s,
                           u"--notify"_s, u"feishu,feed,mail"_s, list};

  const Finished first = Watch(notify);
  EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
  EXPECT_EQ(first.err.toStdString(), "") << "a quiet run without changes says nothing";
  EXPECT_TRUE(receiver_.Received().isEmpty());
  EXPECT_TRUE(smtp_.Mails().isEmpty());
  EXPECT_FALSE(QFile::exists(Feed()));

  const Finished second = Watch(notify);
  EXPECT_EQ(second.exitCode, 0) << "the exit status stays the lookups': "
                                << second.err.toStdString();
  EXPECT_EQ(second.err, QByteArray());
  const QList<test::ReceivedNotice> received = receiver_.Received();
  // Only the four HTTP kinds reach the receiver; the feed goes to a file and the mail to the SMTP
  // sink.
  ASSERT_EQ(received.size(), 4) << "one message for each of the four";
  QStringList kinds;
  for (const test::ReceivedNotice& notice : received) {
    SCOPED_TRACE(notice.kind.toStdString());
    kinds.append(notice.kind);
    EXPECT_EQ(notice.problem, QString()) << notice.target.toStdString() << "\n"
                                         << notice.body.toStdString();
    EXPECT_TRUE(notice.text.contains(u"a.example"_s)) << notice.text.toStdString();
    EXPECT_TRUE(notice.text.contains(u"no-longer-filed"_s));
    EXPECT_TRUE(notice.text.contains(u"b.example"_s));
    EXPECT_FALSE(notice.text.contains(u"c.example"_s));
  }
  kinds.sort();
  EXPECT_EQ(kinds, (QStringList{u"dingtalk"_s, u"feishu"_s, u"webhook"_s, u"wecom"_s}));
  ASSERT_EQ(smtp_.Mails().size(), 1);
  const QByteArray mail = smtp_.Mails()[0].data;
  // The mail's body is what follows the first empty line (CRLF CRLF) and is read as base64; the
  // checks below expect one line per change, old state -> new state.
  const QString body =
      QString::fromUtf8(QByteArray::fromBase64(mail.mid(mail.indexOf("\r\n\r\n"))));
  EXPECT_TRUE(body.contains(u"no-longer-filed: a.example: 京ICP备11111111号 -> not-filed"_s))
      << body.toStdString();
  EXPECT_TRUE(body.contains(u"newly-filed: b.example: not-filed -> 京ICP备11111111号"_s));
  // One feed entry for each of the two changes.
  EXPECT_EQ(FeedEntries(), 2);

  // A third run finds no further change, so every count stays where the second run left it.
  const Finished third = Watch(notify);
  EXPECT_EQ(third.exitCode, 0);
  EXPECT_EQ(receiver_.Received().size(), 4) << "no change, no message";
  EXPECT_EQ(smtp_.Mails().size(), 1);
  EXPECT_EQ(FeedEntries(), 2);
}

// x changes on the second run; y changes only on the third, which is the run that follows the
// killed one.
TEST_F(CliNotifyTest, KilledBetweenSendAndRecordTheNextRunSendsTheSameMessageAndLosesNone) {
  site_.Serve(u"x.example"_s, {Ok(kNotFiled), Ok(kFiled)});
  site_.Serve(u"y.example"_s, {Ok(kNotFiled), Ok(kNotFiled), Ok(kFiled)});
  const QString list = WriteList(u"l.txt"_s, "x.example\ny.example\n");
  const QStringList notify{u"--quiet"_s, u"--notify"_s, u"hook"_s, list};
  ASSERT_EQ(Watch(notify).exitCode, 0);

  // The receiver takes the message and holds its reply: the sender cannot know it arrived.
  receiver_.HoldNextReply();
  QProcess killed;
  StartWatch(killed, notify);
  // Waits until the receiver holds the message, so the kill lands after the send and before the
  // program can record it.
  ASSERT_TRUE(receiver_.WaitUntilHeld(std::chrono::seconds(30)));
  killed.kill();  // SIGKILL, between the send and its record
  ASSERT_TRUE(killed.waitForFinished(kGuardMs));
  // The held reply is released only after the process is gone, so the sent message is never
  // recorded as sent.
  receiver_.Release();
  ASSERT_EQ(receiver_.Received().size(), 1);
  const QString id = receiver_.Received()[0].messageId;

  // y.example changes in this run: a new change, a new message; x.example's goes again as it was.
  const Finished again = Watch(notify);
  EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
  const QList<test::ReceivedNotice> received = receiver_.Received();
  // In order: the killed run's message, that message sent again, and a new one for y's change.
  ASSERT_EQ(received.size(), 3);
  EXPECT_EQ(received[1].messageId, id) << "sent again under the same id";
  EXPECT_EQ(received[1].body, received[0].body) << "and the same changes";
  EXPECT_NE(received[2].messageId, id);
  // Distinct counts the resent message once, so two messages remain, each naming its domain
  // exactly once.
  const QList<test::ReceivedNotice> distinct = receiver_.Distinct();
  ASSERT_EQ(distinct.size(), 2);
  EXPECT_EQ(distinct[0].text.count(u"\"domain\":\"x.example\""_s), 1);
  EXPECT_EQ(distinct[0].text.count(u"\"domain\":\"y.example\""_s), 0);
  EXPECT_EQ(distinct[1].text.count(u"\"domain\":\"y.example\""_s), 1);
  EXPECT_EQ(distinct[1].text.count(u"\"domain\":\"x.example\""_s), 0) << "no change sent twice";

  // Everything has been recorded as sent, so a further run sends nothing.
  EXPECT_EQ(Watch(notify).exitCode, 0);
  EXPECT_EQ(receiver_.Received().size(), 3);
}

TEST_F(CliNotifyTest, CtrlCWhileAReceiverKeepsTheProgramWaitingEndsItAndTheNextRunSends) {
  site_.Serve(u"x.example"_s, {Ok(kNotFiled), Ok(kFiled)});
  const QString list = WriteList(u"l.txt"_s, "x.example\n");
  const QStringList notify{u"--quiet"_s, u"--notify"_s, u"hook"_s, list};
  ASSERT_EQ(Watch(notify).exitCode, 0);
  receiver_.HoldNextReply();
  QProcess interrupted;
  StartWatch(interrupted, notify);
  ASSERT_TRUE(receiver_.WaitUntilHeld(std::chrono::seconds(30)));
  ::kill(static_cast<pid_t>(interrupted.processId()), SIGINT);
  EXPECT_TRUE(interrupted.waitForFinished(5'000)) << "one Ctrl+C is enough";
  // CrashExit means the process was ended by the signal rather than exiting with a status.
  EXPECT_EQ(interrupted.exitStatus(), QProcess::CrashExit);
  receiver_.Release();
  EXPECT_EQ(Watch(notify).exitCode, 0);
  ASSERT_EQ(receiver_.Received().size(), 2);
  // The next run sends the interrupted run's change again under the same id, and Distinct counts
  // it once.
  EXPECT_EQ(receiver_.Received()[1].messageId, receiver_.Received()[0].messageId);
  EXPECT_EQ(receiver_.Distinct().size(), 1);
}

TEST_F(CliNotifyTest, ANoticeThatFailsIsReportedTheExitStatusStaysAndTheNextRunSendsIt) {
  site_.Serve(u"x.example"_s, {Ok(kNotFiled), Ok(kFiled)});
  const QString list = WriteList(u"l.txt"_s, "x.example\n");
  ASSERT_EQ(Watch({u"--notify"_s, u"hook"_s, list}).exitCode, 0);
  // The receiver refuses with HTTP 403.
  receiver_.Refuse(1, 403);
  const Finished failed = Watch({u"--quiet"_s, u"--changes"_s, u"--notify"_s, u"hook"_s, list});
  EXPECT_EQ(failed.exitCode, 4) << "changed, no lookup failed: the notice does not count";
  EXPECT_TRUE(failed.err.contains("corvand-cli: notice to hook (webhook, http://127.0.0.1:" +
                                  QByteArray::number(receiver_.Port()) +
                                  ") not sent: HTTP 403; its change waits for the next run\n"))
      << failed.err.toStdString();
  // The error names the sink, its kind and its URL, but never the token taken from HOOK_TOKEN.
  EXPECT_FALSE(failed.err.contains("hook-token"));
  EXPECT_TRUE(receiver_.Distinct().isEmpty());

  // The refused change is still waiting, so this run sends it even though the site shows nothing
  // new.
  EXPECT_EQ(Watch({u"--quiet"_s, u"--notify"_s, u"hook"_s, list}).exitCode, 0);
  ASSERT_EQ(receiver_.Distinct().size(), 1);
  EXPECT_TRUE(receiver_.Distinct()[0].text.contains(u"x.example"_s));
}

// With no list, --show-settings prints one tab-separated line per named sink: notify, its name,
// its kind and target, and the group and file it came from.
TEST_F(CliNotifyTest, ShowSettingsNamesEachSinkAndNoSecret) {
  const Finished shown =
      Watch({u"--notify"_s, u"hook,ding,wecom,feed,mail"_s, u"--show-settings"_s});
  EXPECT_EQ(shown.exitCode, 0) << shown.err.toStdString();
  const QByteArray ini = dir_.filePath(u"config/corvand/corvand.ini"_s).toUtf8();
  const QByteArray host = "http://127.0.0.1:" + QByteArray::number(receiver_.Port());
  EXPECT_TRUE(
      shown.out.contains("notify\thook\twebhook, " + host + "\t[notify.hook] in " + ini + "\n"))
      << shown.out.toStdString();
  EXPECT_TRUE(shown.out.contains("notify\tding\tdingtalk, " + host + "\t"));
  EXPECT_TRUE(shown.out.contains("notify\tfeed\tatom, " + Feed().toUtf8() + "\t"));
  EXPECT_TRUE(shown.out.contains("notify\tmail\tmail, smtp://127.0.0.1:"));
  for (const QByteArray& secret :
       {"SECding-secret"_ba, "wecom-key-from-env"_ba, "hook-token"_ba, "ding-token"_ba}) {
    EXPECT_FALSE(shown.out.contains(secret)) << secret.toStdString();
  }
}

// Each bad row must exit with status 2 before any lookup; the site's request count is checked over
// all the rows together.
TEST_F(CliNotifyTest, ANoticeSinkThatCannotBeUsedStopsTheRunBeforeAnyLookup) {
  site_.Serve(u"x.example"_s, {Ok(kFiled)});
  const QString list = WriteList(u"l.txt"_s, "x.example\n");
  const struct {
    const char* name;
    QStringList args;
    QByteArray error;
  } rows[] = {
      {"no such sink", {u"--notify"_s, u"pager"_s}, "there is no [notify.pager] group in "},
      {"no history",
       {u"--no-history"_s, u"--notify"_s, u"hook"_s},
       "--notify needs the history, which --no-history turns off"},
      {"empty", {u"--notify"_s, u","_s}, "--notify takes the names of notice sinks"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Finished run = Watch(row.args + QStringList{list});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(row.error)) << run.err.toStdString();
  }
  EXPECT_EQ(site_.Requests(), 0);

  // The process is built here instead of through StartWatch so that DING_SECRET can be removed
  // from its environment.
  QProcess process;
  process.setProgram(QString::fromUtf8(CORVAND_CLI_PATH));
  process.setArguments({u"--notify"_s, u"ding"_s, u"--base-url"_s, site_.BaseUrl(), list});
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(u"XDG_DATA_HOME"_s, DataHome());
  env.insert(u"XDG_CONFIG_HOME"_s, dir_.filePath(u"config"_s));
  env.remove(u"DING_SECRET"_s);
  process.setProcessEnvironment(env);
  process.start();
  const Finished unset = Wait(process);
  // An unset secret variable is found before any lookup: exit status 2 and no request to the site.
  EXPECT_EQ(unset.exitCode, 2);
  EXPECT_TRUE(unset.err.contains("SecretVariable of [notify.ding] in ")) << unset.err.toStdString();
  EXPECT_TRUE(unset.err.contains("names the environment variable DING_SECRET, which is not set"));
  EXPECT_EQ(site_.Requests(), 0);
}

}  // namespace
}  // namespace corvand
