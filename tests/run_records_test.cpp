// The last run's records as the window keeps them, the words for failed lookups, and the
// export: its four formats read back, and a write that fails leaving nothing behind.
#include "run_records.h"
#include "change_text.h"
#include "export_results.h"
#include "failure_text.h"
#include "records/record_reader.h"
#include "run/messages.h"
#include "settings_text.h"
#include "sites/site_descriptions.h"
#include "sites/site_settings.h"
#include "temp_files.h"
#include "xlsx_reader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

using Status = LookupOutcome::Status;

LookupOutcome Outcome(Status status, const QString& domain, const QString& detail = {},
                      FetchFailureKind kind = FetchFailureKind::None) {
  LookupOutcome outcome;
  outcome.status = status;
  outcome.domain = domain;
  if (status == Status::Filed) outcome.value = u" "_s + detail;
  if (status == Status::Failed) {
    outcome.failureReason = detail;
    outcome.failureKind = kind;
  }
  return outcome;
}

// Five lines in the pane's own form (blocks separated by U+2029): filed, failed, not filed,
// failed, and one a stopped run never reached.
RunRecords MixedRun() {
  RunRecords records;
  records.Begin(5, u"a.example\u2029b.example\u2029c.example\u2029d,\"x\"\u2029e.example"_s);
  records.Record(
      3, Outcome(Status::Failed, u"d,\"x\""_s, u"HTTP 404"_s, FetchFailureKind::HttpStatus));
  records.Record(0, Outcome(Status::Filed, u"a.example"_s, u"京ICP备1号"_s));
  records.Record(
      1, Outcome(Status::Failed, u"b.example"_s, u"connection reset"_s, FetchFailureKind::Reset));
  records.Record(2, Outcome(Status::NotFiled, u"c.example"_s));
  return records;
}

TEST(RunRecordsTest, KeepsOneRecordPerLineWithTheDomainAsStartFoundIt) {
  const RunRecords records = MixedRun();
  ASSERT_EQ(records.LineCount(), 5);
  EXPECT_EQ(records.FailedCount(), 2);
  EXPECT_EQ(records.FailedLines(), (QList<int>{1, 3}));
  EXPECT_EQ(records.FailedDomains(), (QStringList{u"b.example"_s, u"d,\"x\""_s}));

  const LineRecord filed = records.At(0);
  EXPECT_EQ(filed.lineNumber, 1);
  EXPECT_EQ(filed.status, Status::Filed);
  EXPECT_EQ(filed.number, u"京ICP备1号"_s);
  const LineRecord never = records.At(4);
  EXPECT_EQ(never.lineNumber, 5);
  EXPECT_EQ(never.domain, u"e.example"_s);
  EXPECT_EQ(never.status, Status::Skipped);
  EXPECT_FALSE(never.reason.isEmpty());
}

TEST(RunRecordsTest, LinesAreTheRunsEvenWhenTheListChangedUnderIt) {
  RunRecords records;
  const QString longLine(5000, u'x');
  records.Begin(3, u"a.example\n"_s + longLine + u"\nc.example"_s);
  // A line edited before its lookup: the record says what was looked up.
  records.Record(0, Outcome(Status::Failed, u"edited.example"_s, u"HTTP 500"_s));
  // The worker reads a bounded stretch of a long line; the record keeps the whole line.
  records.Record(1, Outcome(Status::Failed, longLine.left(4096), u"HTTP 414"_s));
  // A line appended during the run and handed out too.
  records.Record(4, Outcome(Status::Failed, u"late.example"_s, u"HTTP 500"_s));
  // A second outcome for a line replaces the first, and the count follows.
  records.Record(0, Outcome(Status::Filed, u"edited.example"_s, u"N-1"_s));

  EXPECT_EQ(records.LineCount(), 5);
  EXPECT_EQ(records.At(0).domain, u"edited.example"_s);
  EXPECT_EQ(records.At(1).domain, longLine);
  EXPECT_EQ(records.At(4).domain, u"late.example"_s);
  EXPECT_EQ(records.At(3).status, Status::Skipped);
  EXPECT_EQ(records.FailedLines(), (QList<int>{1, 4}));

  records.Record(-1, Outcome(Status::Failed, u"x"_s, u"HTTP 500"_s));
  EXPECT_EQ(records.FailedCount(), 2);
  records.Begin(1, u"z.example"_s);  // the next run replaces the records
  EXPECT_EQ(records.LineCount(), 1);
  EXPECT_EQ(records.FailedCount(), 0);
}

// A re-query of the failed lines: what it answers replaces the failure, a line it never
// reached (the re-query was stopped) keeps the failure, every other line keeps its answer.
TEST(RunRecordsTest, ALaterOutcomeReplacesAnEarlierOneButASkipNeverDoes) {
  RunRecords records = MixedRun();
  records.Record(1, Outcome(Status::Filed, u"b.example"_s, u"B-2"_s));
  records.Record(3, Outcome(Status::Skipped, u"d,\"x\""_s));
  records.Record(4, Outcome(Status::Skipped, u"e.example"_s));

  EXPECT_EQ(records.FailedLines(), QList<int>{3});
  EXPECT_EQ(records.At(1).status, Status::Filed);
  EXPECT_EQ(records.At(1).number, u"B-2"_s);
  EXPECT_EQ(records.At(3).status, Status::Failed);
  EXPECT_EQ(records.At(3).reason, u"HTTP 404"_s);
  EXPECT_EQ(records.FailureKindAt(3), FetchFailureKind::HttpStatus);
  EXPECT_EQ(records.FailureKindAt(1), FetchFailureKind::None);
  EXPECT_EQ(records.At(0).number, u"京ICP备1号"_s);
  EXPECT_EQ(records.At(4).status, Status::Skipped);
}

// Every way a fetch fails has its Chinese words, chosen by what came of the fetch rather than
// by how its reason is worded (a proxy that refuses is not the site refusing), and what the
// reason adds in Chinese too, its figures kept: no English word of the engine's reaches the
// window.
TEST(FailureReasonTextTest, EveryReasonIsSaidInChineseWithItsFigures) {
  using Kind = FetchFailureKind;
  using std::chrono::seconds;
  const struct {
    Kind kind;
    QString reason;
    QString text;
  } rows[] = {
      {Kind::NameNotFound, u"could not resolve host"_s, u"找不到查询网站的地址"_s},
      {Kind::Refused, u"connection refused"_s, u"无法连接查询网站（连接被拒绝）"_s},
      {Kind::Unreachable, u"host unreachable"_s, u"无法到达查询网站"_s},
      {Kind::Unreachable, u"could not connect"_s, u"无法到达查询网站"_s},
      {Kind::TimedOut, u"timed out connecting after 10 s"_s,
       u"查询网站响应超时（连接10秒后超时）"_s},
      {Kind::TimedOut, u"timed out after 250 ms"_s, u"查询网站响应超时（250毫秒后超时）"_s},
      {Kind::TimedOut, u"timed out: no data for 30 s"_s, u"查询网站响应超时（30秒没有收到数据）"_s},
      {Kind::Reset, u"connection reset"_s, u"连接被查询网站中断"_s},
      {Kind::NoReply, u"connection closed without a reply"_s, u"查询网站没有答复"_s},
      {Kind::CutShort, u"reply cut short"_s, u"查询网站的答复不完整"_s},
      {Kind::HttpStatus, u"HTTP 503"_s, u"查询网站返回错误（状态码 503）"_s},
      {Kind::HttpStatus, u"interim reply 102"_s, u"查询网站返回错误（临时答复 102）"_s},
      {Kind::OverCap, u"reply over 4 MiB"_s, u"查询网站的答复过大（超过 4 MiB）"_s},
      {Kind::OverCap, u"reply over 17 bytes"_s, u"查询网站的答复过大（超过 17 字节）"_s},
      {Kind::Malformed, u"malformed reply"_s, u"查询网站的答复无法识别"_s},
      {Kind::Malformed, u"reply header too long"_s, u"查询网站的答复无法识别（答复头过长）"_s},
      {Kind::Malformed, u"receive failed"_s, u"查询网站的答复无法识别（接收数据失败）"_s},
      {Kind::Malformed, u"Weird server reply"_s, u"查询网站的答复无法识别"_s},
      {Kind::Proxy, u"connection refused"_s, u"代理服务器连接失败（连接被拒绝）"_s},
      {Kind::Proxy, u"proxy: timed out connecting after 10 s"_s,
       u"代理服务器连接失败（连接10秒后超时）"_s},
      {Kind::Proxy, u"proxy: Received HTTP code 407 from proxy after CONNECT"_s,
       u"代理服务器连接失败"_s},
      {Kind::Tls, u"secure connection failed: bad certificate"_s, u"安全连接失败"_s},
      {Kind::Local, u"out of memory"_s, u"本机无法完成查询（内存不足）"_s},
      {Kind::Local, u"HTTP client unavailable: no curl"_s, u"本机无法完成查询（网络组件不可用）"_s},
      {Kind::None, u"lookup failed: bad_alloc"_s, u"查询失败"_s},
      {Kind::None, u"something new"_s, u"查询失败"_s},
      {Kind::None, {}, u"查询失败"_s},
      // The fetch policy's reasons, for lookups it never sent or failed whatever the fetch came
      // to: its words outrank the fetch's kind.
      {Kind::None, kStoppedReason.toString(), u"查询已停止（未查询）"_s},
      {Kind::None, kNeverAnsweredReason.toString(), u"查询网站无法访问（未查询）"_s},
      {Kind::None, StoppedAnsweringReason(seconds(45)),
       u"查询网站无法访问（45秒没有答复，未查询）"_s},
      {Kind::None, kBlockingGiveUpReason.toString(), u"查询网站可能在拦截（未查询）"_s},
      {Kind::HttpStatus, kBlockingReason.toString(),
       u"查询网站可能在拦截（对照域名没有查到备案号）"_s},
      {Kind::None, ControlNotFiledReason(u"c.example"_s, u"no details"_s),
       u"对照域名没有查到备案号（对照域名 c.example：无详细信息，未查询）"_s},
      {Kind::HttpStatus, WaitTooLongReason(seconds(400), seconds(300)),
       u"查询网站要求等待的时间过长（要求等待400秒，最长等待300秒）"_s},
      {Kind::HttpStatus, WaitTooLongReason(seconds(400LL * 24 * 3600), seconds(300)),
       u"查询网站要求等待的时间过长（要求等待一年以上，最长等待300秒）"_s},
      {Kind::HttpStatus, KeptAskingToWaitReason(5), u"查询网站一再要求等待（5次）"_s},
      {Kind::None, SiteChangedReason(u"a.example"_s),
       u"查询网站的页面已变化（a.example 之前已备案，这次没有查到备案号）"_s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reason.toStdString());
    const QString text = FailureReasonText(row.kind, row.reason);
    EXPECT_EQ(text, row.text);
    QString words = text;
    words.remove(QRegularExpression(u"[a-z]\\.example"_s));
    EXPECT_FALSE(words.contains(QRegularExpression(u"[A-Za-z]{4,}"_s))) << "English";
  }
}

struct Failure {
  QString reason;  // empty: the line was filed
  FetchFailureKind kind = FetchFailureKind::None;
};

struct EndTextRow {
  const char* name;
  QList<Failure> lines;
  QString text;    // panel 0
  QString detail;  // its tooltip
};

TEST(RunEndTextTest, ThePanelHoldsTheExactCountAndTheTooltipTheReasonMostShare) {
  using Kind = FetchFailureKind;
  const Failure filed;
  const Failure refused{u"connection refused"_s, Kind::Refused};
  const Failure notFound{u"HTTP 404"_s, Kind::HttpStatus};
  const Failure timedOut{u"timed out after 30 s"_s, Kind::TimedOut};
  const Failure reset{u"connection reset"_s, Kind::Reset};
  const EndTextRow rows[] = {
      {"no failure", {filed, filed}, {}, {}},
      {"all refused",
       {refused, refused, refused},
       u"查询完成，3个网址查询失败"_s,
       u"查询完成，全部3个网址查询失败：无法连接查询网站（连接被拒绝）"_s},
      {"some fail alike",
       {filed, notFound, filed, notFound},
       u"查询完成，2个网址查询失败"_s,
       u"查询完成，2个网址查询失败：查询网站返回错误（状态码 404）"_s},
      {"most fail alike",
       {timedOut, timedOut, reset, filed},
       u"查询完成，3个网址查询失败"_s,
       u"查询完成，3个网址查询失败，其中2个：查询网站响应超时（30秒后超时）"_s},
      {"a scatter of reasons",
       {notFound, reset, filed},
       u"查询完成，2个网址查询失败"_s,
       u"查询完成，2个网址查询失败"_s},
  };
  for (const EndTextRow& row : rows) {
    SCOPED_TRACE(row.name);
    RunRecords records;
    records.Begin(static_cast<int>(row.lines.size()), {});
    for (int i = 0; i < row.lines.size(); ++i) {
      const Failure& line = row.lines.at(i);
      records.Record(i, line.reason.isEmpty()
                            ? Outcome(Status::Filed, u"x"_s, u"N"_s)
                            : Outcome(Status::Failed, u"x"_s, line.reason, line.kind));
    }
    EXPECT_EQ(RunEndText(records), row.text);
    EXPECT_EQ(RunEndDetail(records), row.detail);
  }
}

// A run the site made end early: the lines without an answer count with the failures, so
// their marks and the failed lines' actions take them in, while their records stay skipped
// with the reason; a later outcome of a line (an outcome in doubt settled) replaces the first.
TEST(RunRecordsTest, ARunGivenUpCountsItsUnansweredLinesWithTheFailures) {
  RunRecords records = MixedRun();
  records.Record(1, Outcome(Status::Filed, u"b.example"_s, u"B-2"_s));
  EXPECT_EQ(records.FailedCount(), 1) << "the failure was settled as an answer";
  LookupOutcome skipped = Outcome(Status::Skipped, u"e.example"_s);
  skipped.failureReason = u"not looked up: the site never answered"_s;
  records.Record(4, skipped);
  EXPECT_FALSE(records.IsFailed(4));
  records.GiveUp(u"not looked up: the site never answered"_s);
  EXPECT_EQ(records.FailedCount(), 2);
  EXPECT_EQ(records.UnreachedCount(), 1);
  EXPECT_TRUE(records.IsFailed(4));
  EXPECT_EQ(records.FailedDomains(), (QStringList{u"d,\"x\""_s, u"e.example"_s}));
  EXPECT_EQ(records.At(4).status, Status::Skipped);
  EXPECT_EQ(records.At(4).reason, u"not looked up: the site never answered"_s);
  EXPECT_EQ(GiveUpEndText(records, records.At(4).reason),
            u"查询完成，1个网址查询失败，1个网址未查询：查询网站无法访问"_s);

  RunRecords none;
  none.Begin(3, u"a\nb\nc"_s);
  none.Record(0, Outcome(Status::NoDetails, u"a"_s));
  EXPECT_TRUE(none.IsNoDetails(0));
  EXPECT_FALSE(none.IsFailed(0));
  none.GiveUp(StoppedAnsweringReason(std::chrono::seconds(600)));
  EXPECT_EQ(GiveUpEndText(none, none.At(1).reason), u"查询完成，2个网址未查询：查询网站无法访问"_s);
}

// Why a site was passed over comes as its reason alone, without its kind: the window reads the
// kind from the words, and says it in Chinese whatever the reason, libcurl's own words too.
TEST(FailureReasonTextTest, APassedOverSitesReasonIsSaidInChineseToo) {
  const struct {
    QString reason;
    QString text;
  } cases[] = {
      {u"connection refused"_s, u"无法连接查询网站（连接被拒绝）"_s},
      {u"timed out after 30 s"_s, u"查询网站响应超时（30秒后超时）"_s},
      {u"HTTP 500"_s, u"查询网站返回错误（状态码 500）"_s},
      {u"proxy: connection refused"_s, u"代理服务器连接失败（连接被拒绝）"_s},
      {kNeverAnsweredReason.toString(), u"查询网站无法访问（未查询）"_s},
      {KeptAskingToWaitReason(5), u"查询网站一再要求等待（5次）"_s},
      {SiteChangedReason(u"a.example"_s),
       u"查询网站的页面已变化（a.example 之前已备案，这次没有查到备案号）"_s},
      {u"Maximum (50) redirects followed"_s, u"查询失败"_s},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.reason.toStdString());
    EXPECT_EQ(PassedOverReasonText(row.reason), row.text);
  }
}

// The end text's phrase for each site after the first that answered: the count in the panel,
// and the reasons in its tooltip only.
TEST(RunEndTextTest, EachOtherSiteThatAnsweredHasItsPhrase) {
  const QList<FallbackAnswers> fallbacks{
      {u"b"_s, 3, {{u"a"_s, u"connection refused"_s}}},
      {u"c"_s, 1, {{u"b"_s, u"HTTP 404"_s}, {u"x"_s, u"odd"_s}}},
      {u"d"_s, 2, {}},
  };
  EXPECT_EQ(FallbackEndText(fallbacks),
            u"，3个网址由查询网站 b 答复，1个网址由查询网站 c 答复，2个网址由查询网站 d 答复"_s);
  EXPECT_EQ(FallbackEndDetail(fallbacks),
            u"，3个网址由查询网站 b 答复（查询网站 a：无法连接查询网站（连接被拒绝））"
            u"，1个网址由查询网站 c 答复（查询网站 b：查询网站返回错误（状态码 404）；查询网站 "
            u"x：查询失败）"
            u"，2个网址由查询网站 d 答复"_s);
  EXPECT_EQ(FallbackEndText({}), QString());
  EXPECT_EQ(FallbackEndDetail({}), QString());
}

TEST(FailedLinesDescriptionTest, NamesEachFailedLineUpToALimit) {
  const RunRecords records = MixedRun();
  EXPECT_EQ(FailedLineText(records, 1), u"第2行 b.example：连接被查询网站中断"_s);
  EXPECT_EQ(FailedLinesDescription(records),
            u"2个网址查询失败；第2行 b.example：连接被查询网站中断；"
            u"第4行 d,\"x\"：查询网站返回错误（状态码 404）"_s);
  EXPECT_EQ(FailedLinesDescription(records, 1),
            u"2个网址查询失败；第2行 b.example：连接被查询网站中断；另有1个"_s);
}

// Where to change the address: the variable when that is where it came from, since it goes
// before the file; the stand-in site's command when the address is its.
TEST(NoReplyAdviceTest, NamesTheAddressAndWhereToChangeIt) {
  const QString file = u"/home/u/.config/corvand/corvand.ini"_s;
  const struct {
    const char* name;
    LookupAddressOrigin origin;
    QStringList has;
    QStringList hasNot;
  } rows[] = {
      {"the built-in stand-in address",
       {u"http://127.0.0.1:8964/search/"_s, SettingSource::Build, file},
       {u"2个网址都没有得到查询网站的任何答复。"_s,
        u"查询网站地址：http://127.0.0.1:8964/search/"_s, u"corvand-standin-site --port 8964"_s,
        u"请在设置文件 "_s + file + u" 中写入 LookupBaseUrl=地址"_s},
       {u"CORVAND_LOOKUP_BASE_URL"_s}},
      {"an address from the file",
       {u"https://icp.example/q?d="_s, SettingSource::SettingsFile, file},
       {u"查询网站地址：https://icp.example/q?d="_s, u"设置文件 "_s + file},
       {u"corvand-standin-site"_s}},
      {"an address from the variable",
       {u"http://icp.example/s/"_s, SettingSource::Environment, file},
       {u"请修改环境变量 CORVAND_LOOKUP_BASE_URL（它优先于设置文件 "_s + file + u"）"_s},
       {u"LookupBaseUrl=地址"_s}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QString text = NoReplyAdviceText(2, row.origin);
    for (const QString& part : row.has) EXPECT_TRUE(text.contains(part)) << text.toStdString();
    for (const QString& part : row.hasNot) EXPECT_FALSE(text.contains(part)) << text.toStdString();
  }
}

TEST(StartupErrorTextTest, SaysInChineseWhichValueIsWrongAndWhereItStands) {
  const QString file = u"/home/u/.config/corvand/corvand.ini"_s;
  auto choice = [&](SiteProblem problem, SettingSource source, const QString& key,
                    const QString& value) {
    SiteChoice refused;
    refused.problem = problem;
    refused.source = source;
    refused.key = key;
    refused.value = value;
    refused.settingsFile = file;
    return refused;
  };
  const struct {
    const char* name;
    SiteChoice choice;
    QString first;  // the first line
  } rows[] = {
      {"the file's address",
       choice(SiteProblem::BadBaseUrl, SettingSource::SettingsFile, u"LookupBaseUrl"_s,
              u"ftp://x/"_s),
       u"无法使用查询网站地址：设置文件 "_s + file + u" 中的 LookupBaseUrl 是“ftp://x/”。"_s},
      {"an empty variable",
       choice(SiteProblem::BadBaseUrl, SettingSource::Environment, u"LookupBaseUrl"_s, {}),
       u"无法使用查询网站地址：环境变量 CORVAND_LOOKUP_BASE_URL 是空的。"_s},
      {"the built-in address",
       choice(SiteProblem::BadBaseUrl, SettingSource::Build, u"LookupBaseUrl"_s, u"x"_s),
       u"无法使用查询网站地址：程序内置的查询网站地址是“x”。"_s},
      {"the proxy",
       choice(SiteProblem::BadProxy, SettingSource::SettingsFile, u"Proxy"_s,
              u"http://me:***@p.example:1"_s),
       u"无法使用代理服务器地址：设置文件 "_s + file +
           u" 中的 Proxy 是“http://me:***@p.example:1”。"_s},
      {"an unreadable file",
       choice(SiteProblem::UnreadableFile, SettingSource::SettingsFile, {}, {}),
       u"无法读取设置文件 "_s + file + u"。"_s},
      {"not an INI file", choice(SiteProblem::NotIniFile, SettingSource::SettingsFile, {}, {}),
       u"设置文件 "_s + file + u" 不是有效的 INI 文件。"_s},
      {"a list",
       choice(SiteProblem::NotOneValue, SettingSource::SettingsFile, u"LookupBaseUrl"_s, {}),
       u"设置文件 "_s + file + u" 中的 LookupBaseUrl 不是一个地址：含有逗号的值要写在双引号中。"_s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QString text = StartupErrorText(row.choice);
    EXPECT_EQ(text.section(u'\n', 0, 0), row.first);
    EXPECT_TRUE(text.endsWith(u"\n\n请改正后重新启动 Corvand。"_s)) << text.toStdString();
  }
}

struct FormatRow {
  const char* name;
  QString path;
  QString filter;
  ExportFormat format;
};

// The box for a setting that cannot be used says what is wrong in Chinese, naming the file, the
// group, the key and the value as they are written; the readers' own details (which standard
// error keeps) are what it is given.
class SettingErrorTextTest : public test::TempDirTest {};

TEST_F(SettingErrorTextTest, TheBoxGivesTheReadersDetailsInChinese) {
  const struct {
    const char* name;
    QByteArray ini;
    QString (*error)(const QString& path);  // the reader's detail
    QString (*box)(const QString& detail);
    QString says;  // %F: the file
  } rows[] = {
      {"a number out of range", "[General]\nRetries=99\n",
       [](const QString& path) { return ReadPolicySettings(path).error; }, &PolicySettingErrorText,
       u"设置文件 %F 中的 Retries 是 \"99\"，不是 0 到 "_s},
      {"a number that is a list", "[General]\nDelayMs=1,2\n",
       [](const QString& path) { return ReadPolicySettings(path).error; }, &PolicySettingErrorText,
       u"设置文件 %F 中的 DelayMs 不是单个值：请把整个值写在双引号中"_s},
      {"no domain", "[General]\nControlDomain=\"a b\"\n",
       [](const QString& path) { return ReadPolicySettings(path).error; }, &PolicySettingErrorText,
       u"设置文件 %F 中的 ControlDomain 是 \"a b\"，不是一个域名"_s},
      {"history neither on nor off", "[General]\nHistory=yes\n",
       [](const QString& path) { return ReadWindowHistorySettings(path).error; },
       &HistorySettingErrorText, u"设置文件 %F 中的 History 是 \"yes\"，只能是 on 或 off"_s},
      {"a maximum age without the history", "[General]\nMaxAge=7d\n",
       [](const QString& path) { return ReadWindowHistorySettings(path).error; },
       &HistorySettingErrorText,
       u"设置文件 %F 中的 MaxAge 要从历史记录中取答复，需要同时写上 History=on"_s},
      {"a maximum age that is no duration", "[General]\nHistory=on\nMaxAge=soon\n",
       [](const QString& path) { return ReadWindowHistorySettings(path).error; },
       &HistorySettingErrorText, u"设置文件 %F 中的 MaxAge 不是有效的时长"_s},
      {"a site without its key", "[site.mirror]\nBaseUrl=http://a.example/q?d=\n",
       [](const QString& path) { return ReadSiteDescriptions(path).error; },
       &SiteDescriptionErrorText, u"设置文件 %F 中的 [site.mirror] 缺少键 "_s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QString path = Write(u"corvand.ini"_s, row.ini);
    const QString detail = row.error(path);
    ASSERT_FALSE(detail.isEmpty());
    const QString box = row.box(detail);
    QString says = row.says;
    says.replace(u"%F"_s, path);
    EXPECT_TRUE(box.contains(says)) << box.toStdString();
    QString words = box;
    words.remove(path);
    words.remove(
        QRegularExpression(u"\"[^\"]*\"|\\[[^]]*\\]|[A-Z][A-Za-z]+(=on)?|\\bon\\b|\\boff\\b|"
                           u"\\b(INI|[smhdw])\\b"_s));
    EXPECT_FALSE(words.contains(QRegularExpression(u"[a-z]{3,}"_s))) << words.toStdString();
  }
}

TEST(ExportFormatTest, TheSuffixDecidesThenTheChosenFilter) {
  const QStringList filters = ExportNameFilters();
  ASSERT_EQ(filters.size(), 4);
  const FormatRow rows[] = {
      {"xlsx suffix", u"/x/out.xlsx"_s, filters[0], ExportFormat::Xlsx},
      {"no suffix, xlsx filter", u"/x/out"_s, filters[3], ExportFormat::Xlsx},
      {"csv suffix", u"/x/out.csv"_s, filters[2], ExportFormat::Csv},
      {"tsv suffix in capitals", u"/x/out.TSV"_s, filters[0], ExportFormat::Tsv},
      {"jsonl suffix", u"/x/out.jsonl"_s, filters[0], ExportFormat::JsonLines},
      {"no suffix, tsv filter", u"/x/out"_s, filters[1], ExportFormat::Tsv},
      {"unknown suffix, jsonl filter", u"/x/out.txt"_s, filters[2], ExportFormat::JsonLines},
      {"nothing to go by", u"/x/out"_s, {}, ExportFormat::Csv},
  };
  for (const FormatRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ExportFormatFor(row.path, row.filter), row.format);
  }
}

class ExportTest : public test::TempDirTest {
 protected:
  QByteArray Saved(ExportFormat format) {
    const QString path = dir.filePath(u"out"_s);
    EXPECT_EQ(SaveExport(path, MixedRun(), format), QString());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }
};

// The window's CSV is for people with spreadsheets: Chinese column names, statuses and reasons;
// corvand-cli --resume reads it back as it reads its own.
TEST_F(ExportTest, CsvIsForSpreadsheetsWithAMarkAChineseHeaderAndOneRowPerLine) {
  const QByteArray bytes = Saved(ExportFormat::Csv);
  EXPECT_EQ(bytes, QByteArray("\xEF\xBB\xBF"
                              "行号,域名,状态,备案号,原因\r\n"
                              "1,a.example,已备案,京ICP备1号,\r\n"
                              "2,b.example,查询失败,,连接被查询网站中断\r\n"
                              "3,c.example,未备案,,\r\n"
                              "4,\"d,\"\"x\"\"\",查询失败,,查询网站返回错误（状态码 404）\r\n"
                              "5,e.example,未查询,,查询已停止（未查询）\r\n"));
  const RecordsRead read = ReadRecords(bytes);
  ASSERT_TRUE(read.ok()) << read.error.toStdString();
  ASSERT_EQ(read.records.size(), 5);
  const Status statuses[] = {Status::Filed, Status::Failed, Status::NotFiled, Status::Failed,
                             Status::Skipped};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read.records[i].lineNumber, i + 1);
    EXPECT_EQ(read.records[i].status, statuses[i]);
  }
  EXPECT_EQ(read.records[0].number, u"京ICP备1号"_s);
  EXPECT_EQ(read.records[3].domain, u"d,\"x\""_s);
}

// The export is made for spreadsheets: a cell a site or a list controls never becomes a
// formula or a control character there, and corvand-cli --resume reads every value back as it
// was, a line longer than a lookup reads named as the command line names it.
TEST_F(ExportTest, CsvCellsAreNoFormulasAndReadBackAsTheyWere) {
  RunRecords records;
  const QString longLine(5000, u'x');
  records.Begin(3, u"=1+2\n"_s + longLine + u"\n@here"_s);
  records.Record(0, Outcome(Status::Filed, u"=1+2"_s, u"-1\x1b[2J"_s));
  records.Record(
      1, Outcome(Status::Failed, longLine.left(4096), u"HTTP 414"_s, FetchFailureKind::HttpStatus));
  const QString path = dir.filePath(u"out.csv"_s);
  ASSERT_EQ(SaveExport(path, records, ExportFormat::Csv), QString());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_EQ(bytes, QByteArray("\xEF\xBB\xBF"
                              "行号,域名,状态,备案号,原因\r\n"
                              "1,'=1+2,已备案,'-1\\x1b[2J,\r\n"
                              "2," +
                              QByteArray(4096, 'x') +
                              ",查询失败,,查询网站返回错误（状态码 414）\r\n"
                              "3,'@here,未查询,,查询已停止（未查询）\r\n"));

  const RecordsRead read = ReadRecords(bytes);
  ASSERT_TRUE(read.ok()) << read.error.toStdString();
  ASSERT_EQ(read.records.size(), 3);
  EXPECT_EQ(read.records[0].domain, u"=1+2"_s);
  EXPECT_EQ(read.records[0].number, u"-1\x1b[2J"_s);
  EXPECT_EQ(read.records[1].domain, RecordedDomain(longLine));
  EXPECT_EQ(read.records[1].reason, u"查询网站返回错误（状态码 414）"_s);
  EXPECT_EQ(read.records[2].domain, u"@here"_s);
}

TEST_F(ExportTest, TsvIsTheCommandLinesFormat) {
  EXPECT_EQ(Saved(ExportFormat::Tsv),
            QByteArray("1\ta.example\tfiled\t京ICP备1号\t\n"
                       "2\tb.example\tfailed\t\tconnection reset\n"
                       "3\tc.example\tnot-filed\t\t\n"
                       "4\td,\"x\"\tfailed\t\tHTTP 404\n"
                       "5\te.example\tskipped\t\tnot looked up: the run was stopped\n"));
}

TEST_F(ExportTest, JsonLinesReadBackAsOneObjectPerLine) {
  const QList<QByteArray> lines = Saved(ExportFormat::JsonLines).split('\n');
  ASSERT_EQ(lines.size(), 6);  // five records, then the empty rest after the last LF
  EXPECT_TRUE(lines.last().isEmpty());
  const QStringList statuses{u"filed"_s, u"failed"_s, u"not-filed"_s, u"failed"_s, u"skipped"_s};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(lines.at(i), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(object.value(u"line"_s).toInt(), i + 1);
    EXPECT_EQ(object.value(u"status"_s).toString(), statuses.at(i));
  }
  EXPECT_EQ(QJsonDocument::fromJson(lines.at(0)).object().value(u"number"_s).toString(),
            u"京ICP备1号"_s);
  EXPECT_EQ(QJsonDocument::fromJson(lines.at(3)).object().value(u"domain"_s).toString(),
            u"d,\"x\""_s);
}

// The workbook has the CSV's Chinese names, statuses and reasons, cell for cell, and its line
// numbers are numbers a spreadsheet sorts as such; every other cell stays text.
TEST_F(ExportTest, XlsxIsAWorkbookOfTheSameRecordsWithLineNumbers) {
  if (const QString missing = test::XlsxReaderMissing(); !missing.isEmpty()) {
    GTEST_SKIP() << missing.toStdString();
  }
  const QString path = dir.filePath(u"out.xlsx"_s);
  ASSERT_EQ(SaveExport(path, MixedRun(), ExportFormat::Xlsx), QString());
  const test::XlsxRead read = test::ReadXlsx(path);
  ASSERT_EQ(read.error, QString());
  ASSERT_EQ(read.sheets.size(), 1);
  const test::XlsxSheet& sheet = read.sheets[0];
  EXPECT_EQ(sheet.frozen, u"A2"_s);
  EXPECT_EQ(sheet.filter, u"A1:E6"_s);
  const RecordsRead csv = ReadRecords(Saved(ExportFormat::Csv));
  ASSERT_TRUE(csv.ok());
  ASSERT_EQ(sheet.rows.size(), 6);
  const QStringList header{u"行号"_s, u"域名"_s, u"状态"_s, u"备案号"_s, u"原因"_s};
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(sheet.rows[0][c].value, header[c]);
    EXPECT_TRUE(sheet.rows[0][c].bold);
  }
  const QStringList statuses{u"已备案"_s, u"查询失败"_s, u"未备案"_s, u"查询失败"_s, u"未查询"_s};
  for (int r = 1; r < 6; ++r) {
    SCOPED_TRACE(r);
    const LineRecord& record = csv.records[r - 1];
    const QList<test::XlsxCell>& row = sheet.rows[r];
    ASSERT_GE(row.size(), 3);
    EXPECT_EQ(row[0].type, u"n"_s);
    EXPECT_EQ(row[0].value, QString::number(r));
    EXPECT_TRUE(row[0].present);
    EXPECT_EQ(row[1].value, record.domain);
    EXPECT_EQ(row[1].type, u"s"_s);
    EXPECT_EQ(row[2].value, statuses[r - 1]);
    EXPECT_EQ(row.value(3).value, record.number);
    EXPECT_EQ(row.value(4).value, record.reason);
    for (const test::XlsxCell& cell : row) EXPECT_FALSE(cell.bold);
  }
}

// A reason is worked out in Chinese once an export; the same words under another kind of
// failure, or after a long run of reasons that all differ, still read as their own.
TEST_F(ExportTest, EveryLineKeepsItsOwnReasonWhereReasonsRepeat) {
  // The workbook is read back with the spreadsheet reader the other workbook tests use.
  if (const QString missing = test::XlsxReaderMissing(); !missing.isEmpty()) {
    GTEST_SKIP() << missing.toStdString();
  }
  struct Failure {
    QString reason;
    FetchFailureKind kind;
  };
  QList<Failure> failures;
  for (int i = 0; i < 3; ++i) {
    failures.append({u"lookup failed"_s, FetchFailureKind::Reset});
    failures.append({u"lookup failed"_s, FetchFailureKind::TimedOut});
    failures.append({u"connection refused"_s, FetchFailureKind::Refused});
  }
  // More different reasons than an export keeps, then the repeated ones again.
  for (int i = 0; i < 1100; ++i)
    failures.append({u"HTTP %1"_s.arg(100 + i), FetchFailureKind::HttpStatus});
  failures.append({u"lookup failed"_s, FetchFailureKind::TimedOut});
  failures.append({u"lookup failed"_s, FetchFailureKind::Reset});
  ASSERT_NE(FailureReasonText(FetchFailureKind::Reset, u"lookup failed"_s),
            FailureReasonText(FetchFailureKind::TimedOut, u"lookup failed"_s));

  RunRecords records;
  QStringList lines;
  for (int i = 0; i < failures.size(); ++i) lines.append(u"d%1.example"_s.arg(i));
  records.Begin(static_cast<int>(lines.size()), lines.join(u'\n'));
  for (int i = 0; i < failures.size(); ++i) {
    records.Record(i, Outcome(Status::Failed, lines[i], failures[i].reason, failures[i].kind));
  }
  const QString csvPath = dir.filePath(u"out.csv"_s);
  ASSERT_EQ(SaveExport(csvPath, records, ExportFormat::Csv), QString());
  QFile csvFile(csvPath);
  ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
  const RecordsRead csv = ReadRecords(csvFile.readAll());
  ASSERT_TRUE(csv.ok());
  const QString xlsxPath = dir.filePath(u"out.xlsx"_s);
  ASSERT_EQ(SaveExport(xlsxPath, records, ExportFormat::Xlsx), QString());
  const test::XlsxRead xlsx = test::ReadXlsx(xlsxPath);
  ASSERT_EQ(xlsx.error, QString());
  ASSERT_EQ(xlsx.sheets.size(), 1);
  ASSERT_EQ(csv.records.size(), failures.size());
  ASSERT_EQ(xlsx.sheets[0].rows.size(), failures.size() + 1);
  for (int i = 0; i < failures.size(); ++i) {
    SCOPED_TRACE(i);
    const QString expected = FailureReasonText(failures[i].kind, failures[i].reason);
    EXPECT_EQ(csv.records[i].reason, expected);
    EXPECT_EQ(xlsx.sheets[0].rows[i + 1].value(4).value, expected);
  }
}

// Passes writes on to the file until `budget` bytes have gone, then fails as a full disk does.
class FailAfterDevice final : public QIODevice {
 public:
  FailAfterDevice(QIODevice& target, qint64 budget) : target_(target), budget_(budget) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    if (size > budget_) {
      setErrorString(u"No space left on device"_s);
      return -1;
    }
    budget_ -= size;
    return target_.write(data, size);
  }

 private:
  QIODevice& target_;
  qint64 budget_;
};

TEST_F(ExportTest, AWriteThatFailsPartWayIsReportedAndTheOldFileStays) {
  RunRecords records;
  const int lines = 20000;  // more than one block of writes
  QString list;
  for (int i = 0; i < lines; ++i) list += u"domain-%1.example\n"_s.arg(i * 7919);
  records.Begin(lines, list);
  for (const ExportFormat format : {ExportFormat::Csv, ExportFormat::Xlsx}) {
    SCOPED_TRACE(ExportSuffix(format).toStdString());
    const QString whole = dir.filePath(u"whole"_s);
    ASSERT_EQ(SaveExport(whole, records, format), QString());
    const qint64 size = QFileInfo(whole).size();
    ASSERT_TRUE(QFile::remove(whole));
    const QString path = Write(u"out.csv"_s, "the earlier export");
    for (const qint64 budget : {qint64(0), qint64(10), size / 2}) {
      SCOPED_TRACE(budget);
      const QString error = SaveExport(path, records, format, [budget](QIODevice& file) {
        return std::make_unique<FailAfterDevice>(file, budget);
      });
      EXPECT_TRUE(error.contains(u"No space left on device"_s)) << error.toStdString();
      EXPECT_TRUE(error.contains(QDir::toNativeSeparators(path))) << error.toStdString();
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_EQ(file.readAll(), QByteArray("the earlier export"));
      // No temporary file is left beside it either.
      EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"out.csv"_s});
    }
  }
}

TEST_F(ExportTest, AFolderThatCannotTakeTheFileIsReported) {
  const QString missing = dir.filePath(u"no such folder/out.csv"_s);
  const QString aFolder = dir.filePath(u"sub"_s);
  ASSERT_TRUE(QDir(dir.path()).mkdir(u"sub"_s));
  for (const QString& path : {missing, aFolder}) {
    SCOPED_TRACE(path.toStdString());
    const QString error = SaveExport(path, MixedRun(), ExportFormat::Csv);
    EXPECT_TRUE(error.startsWith(u"无法保存导出文件 "_s + QDir::toNativeSeparators(path)))
        << error.toStdString();
  }
  EXPECT_FALSE(QFile::exists(missing));
  EXPECT_TRUE(QFileInfo(aFolder).isDir());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

}  // namespace
}  // namespace corvand

namespace corvand {
namespace {

// A screen reader hears the count, the first twenty changed lines and how many more.
TEST(ChangeTextTest, TwentyOneChangedLinesNameTwentyAndOneMore) {
  RunRecords records;
  QStringList lines;
  for (int i = 0; i < 21; ++i) lines.append(u"d%1.example"_s.arg(i));
  records.Begin(static_cast<int>(lines.size()), lines.join(u'\n'));
  for (int i = 0; i < 21; ++i) {
    LookupOutcome outcome = Outcome(Status::NotFiled, lines[i]);
    outcome.change = ChangeKind::NoLongerFiled;
    outcome.previous = Answer{AnswerStatus::Filed, u"京ICP备%1号"_s.arg(i)};
    records.Record(i, outcome);
  }
  const QString said = ChangedLinesDescription(records);
  EXPECT_TRUE(said.contains(u"第20行 d19.example"_s)) << said.toStdString();
  EXPECT_FALSE(said.contains(u"d20.example"_s)) << said.toStdString();
  EXPECT_TRUE(said.endsWith(u"另有1个"_s)) << said.toStdString();
  EXPECT_EQ(ChangedLinesDescription(records, 21).contains(u"另有"_s), false);
}

}  // namespace
}  // namespace corvand
