// The window's failure workflow, through the real controls: the end text that counts failed
// lookups once every worker has ended, the marks on the failed lines with their reasons, the
// context menus, the export, and the failed domains taken back into the list for a new run.
#include "canned_site.h"
#include "export_results.h"
#include "failure_marks.h"
#include "failure_window.h"
#include "loopback_site.h"
#include "memo_pane.h"
#include "pages.h"
#include "pane_menus.h"
#include "pushback_site.h"
#include "qt_printers.h"
#include "run/messages.h"
#include "run/run_controller.h"
#include "run_records.h"
#include "save_dialog.h"
#include "sites/described_kind.h"
#include "wait.h"
#include "window_test_support.h"
#include "wire/request.h"
#include "xlsx_reader.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

using test::Control;
using test::RecordedBox;
using test::Window;

// Filed, not filed, no details cell, a 404 and a connection reset, over a real socket.
test::CannedReply MixedReply(const QByteArray& request) {
  // start is the position just past "/search/", so for "GET /search/filed.example HTTP/1.1" the
  // domain is the text up to the next space, filed.example.
  const qsizetype start = request.indexOf("/search/") + 8;
  const QString domain =
      QString::fromLatin1(request.mid(start, request.indexOf(' ', start) - start));
  using standin::Filing;
  std::optional<Filing> filing;
  // Only filed.example and notfiled.example get a filing; nodetails.example falls through with
  // none and gets a result page without its details section.
  if (domain == u"filed.example"_s)
    filing = Filing{Filing::Kind::Filed, u"京ICP备00000001号-1"_s, "utf-8"};
  if (domain == u"notfiled.example"_s) filing = Filing{Filing::Kind::NotFiled, {}, "gbk"};
  if (domain == u"missing.example"_s) {
    return test::SiteStep::Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  }
  if (domain == u"reset.example"_s) return {test::SiteStep::Reset()};
  const standin::Page page = standin::ResultPage(domain, filing);
  return test::SiteStep::Reply(test::LoopbackSite::OkReply(page.body, page.contentType));
}

const QString kMixedList =
    u"filed.example\nmissing.example\nnotfiled.example\nreset.example\nnodetails.example"_s;

struct MixedRow {
  const char* name;
  QString workers;
};

TEST(WindowFailuresTest, AMixedRunCountsItsFailuresAndMarksTheirLines) {
  // One and two workers: the count and the marks must not depend on how the lookups are shared out
  // or which worker ends last.
  const MixedRow rows[] = {{"one worker", u"1"_s}, {"two workers", u"2"_s}};
  for (const MixedRow& row : rows) {
    SCOPED_TRACE(row.name);
    test::LoopbackSite site(&MixedReply);
    LookupSettings settings;
    settings.site.endpoint = *ParseLookupBaseUrl(site.BaseUrl());
    Window window(std::move(settings));
    TForm1& form = *window.form;
    window.RunToTheEnd(kMixedList, row.workers);

    // Two failed: the 404 and the reset. A page without details is not counted as a failure.
    EXPECT_EQ(window.Status0(), u"查询完成，2个网址查询失败"_s);
    EXPECT_EQ(Control<QLabel>(form, "StatusPanel0")->toolTip(), window.Status0());
    // Everything else reads as any run leaves it.
    EXPECT_EQ(Control<MemoPane>(form, "Memo_UrlList")->toPlainText(), kMixedList);
    // Of five lookups only two leave a line in the log.
    EXPECT_EQ(Control<MemoPane>(form, "Memo_Log")->LineCount(), 2);
    EXPECT_EQ(Control<QLabel>(form, "StatusPanel1")->text(), u"已经查询完5个网址"_s);
    EXPECT_TRUE(window.boxes.boxes.isEmpty());

    EXPECT_EQ(window.MarkedLines(), (QList<int>{1, 3}));
    EXPECT_EQ(window.HoverText(1), u"第2行 missing.example：查询网站返回错误（状态码 404）"_s);
    EXPECT_EQ(window.HoverText(3), u"第4行 reset.example：连接被查询网站中断"_s);
    // A line that did not fail has no hover text.
    EXPECT_EQ(window.HoverText(0), QString());
    // The pane's accessible description repeats the count and each failure's text, joined by
    // semicolons, for screen readers.
    EXPECT_EQ(Control<MemoPane>(form, "Memo_UrlList")->accessibleDescription(),
              u"2个网址查询失败；第2行 missing.example：查询网站返回错误（状态码 404）；"
              u"第4行 reset.example：连接被查询网站中断"_s);
    EXPECT_TRUE(Control<QAction>(form, "CopyFailedAction")->isEnabled());
    EXPECT_TRUE(Control<QAction>(form, "KeepFailedAction")->isEnabled());
  }
}

// With the sites described, every looked-up line says which site answered it, the failed
// ones with their reason, and the export names the site in a last field.
TEST(WindowFailuresTest, WithSitesDescribedEachLineNamesItsSite) {
  test::LoopbackSite site(&MixedReply);
  LookupSettings settings;
  settings.site.name = u"镜像"_s;
  settings.site.endpoint = *ParseLookupBaseUrl(site.BaseUrl());
  Window window(std::move(settings), {}, /*namesSites=*/true);
  window.RunToTheEnd(kMixedList);

  // With sites named, even a line that did not fail gets a hover text.
  EXPECT_EQ(window.HoverText(0), u"第1行 filed.example：由查询网站 镜像 答复"_s);
  EXPECT_EQ(window.HoverText(1),
            u"第2行 missing.example：查询网站返回错误（状态码 404）（查询网站 镜像）"_s);
  // A page without a details section says so first, as it does without sites described.
  EXPECT_EQ(window.HoverText(4), u"查询网站没有返回详细信息（查询网站 镜像）"_s);
  EXPECT_EQ(window.MarkedLines(), (QList<int>{1, 3}));

  QTemporaryDir dir;
  const QString path = dir.filePath(u"r.tsv"_s);
  // The stubbed dialog answers with this path and no filter, so the .tsv suffix chooses the
  // format.
  window.saveDialog.answer = SaveChoice{path, {}};
  Control<QAction>(*window.form, "ExportResultsAction")->trigger();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> records = file.readAll().split('\n');
  // Only the first and fourth records are checked, so at least four elements must be there.
  ASSERT_GE(records.size(), 4);
  EXPECT_EQ(records[0],
            "1\tfiled.example\tfiled\t\xE4\xBA\xAC"
            "ICP\xE5\xA4\x87"
            "00000001\xE5\x8F\xB7-1\t\t\xE9\x95\x9C\xE5\x83\x8F");
  // The number field stays empty on a failed line; the reason is the engine's text.
  EXPECT_EQ(records[3], "4\treset.example\tfailed\t\tconnection reset\t\xE9\x95\x9C\xE5\x83\x8F");
}

// A site with other markup, the stand-in's modern pages: every domain filed, its number made
// from its name.
test::CannedReply ModernReply(const QByteArray& request) {
  const qsizetype start = request.indexOf("/search/") + 8;
  const QString domain =
      QString::fromLatin1(request.mid(start, request.indexOf(' ', start) - start));
  // Every domain is filed, with a number made of a fixed prefix and the domain itself, so each log
  // line shows which site answered it.
  const standin::Filing filing{standin::Filing::Kind::Filed, u"新-"_s + domain, "utf-8"};
  const standin::Page page = standin::ResultPage(domain, filing, 0, standin::Markup::Modern);
  return test::SiteStep::Reply(test::LoopbackSite::OkReply(page.body, page.contentType));
}

LookupSite ModernSite(const QString& baseUrl) {
  LookupSite site;
  site.name = u"modern"_s;
  site.endpoint = *ParseLookupBaseUrl(baseUrl);
  site.kind = MarkersKind(
      site.name, site.endpoint,
      PageMarkers{standin::kModernDetails.toString(), standin::kModernLinkOpen.toString(),
                  standin::kModernLinkClose.toString(), standin::kModernNotFiled.toString()});
  site.charset = standin::kModernCharset.toByteArray();
  return site;
}

// Two sites described, the first gone or changed: every line is answered by the second, the
// result lines read as from any site, and each line's tooltip names the site that answered it.
// A changed page is said in panel 0 as soon as it is found, and again at the end; the end says
// how many lines the second answered, and its tooltip why the first was passed over.
TEST(WindowFailuresTest, WhenTheFirstSiteDiesOrChangesItsPageTheNextAnswers) {
  // In the down row the first site never answers; in the other it answers five lines and is
  // blocked after that.
  const struct {
    const char* name;
    bool down;
    int firstAnswers;  // lines answered by the first site
  } rows[] = {{"down", true, 0}, {"its page changed after five", false, 5}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::PushbackSite first;
    first.FileEveryDomain();
    // BlockFrom takes firstAnswers + 1, so the first site answers exactly firstAnswers lines: none
    // when down, d1 to d5 in the other row.
    first.BlockFrom(row.firstAnswers + 1);
    if (row.down) first.GoDown();
    test::LoopbackSite second(&ModernReply);
    LookupSettings settings;
    settings.site.name = u"旧站"_s;
    settings.site.endpoint = *ParseLookupBaseUrl(first.BaseUrl());
    settings.fallbackSites = {ModernSite(second.BaseUrl())};
    Window window(std::move(settings), {}, /*namesSites=*/true);
    QStringList saidAtOnce;
    // SitePageChanged is caught as it fires, with panel 0 as it reads at that moment, so the
    // change is shown to be said during the run and not only at its end; left is expected true
    // each time.
    QObject::connect(&window.form->Controller(), &RunController::SitePageChanged, window.form.get(),
                     [&](const QString& site, bool left) {
                       EXPECT_TRUE(left);
                       saidAtOnce.append(site + u": "_s + window.Status0());
                     });
    QStringList list;
    for (int i = 1; i <= 30; ++i) list.append(u"d%1.example"_s.arg(i));

    window.RunToTheEnd(list.join(u'\n'));

    QStringList expected;
    for (int i = 1; i <= 30; ++i) {
      const QString domain = u"d%1.example"_s.arg(i);
      // Two spaces part domain and number; the first site's numbers and the second's have
      // different prefixes, so every log line shows which site answered it.
      expected.append(i <= row.firstAnswers ? domain + u"  ICP-"_s + domain
                                            : domain + u"  新-"_s + domain);
    }
    EXPECT_EQ(Control<MemoPane>(*window.form, "Memo_Log")->toPlainText().split(u'\n'), expected);
    EXPECT_TRUE(window.MarkedLines().isEmpty());
    for (int i = 0; i < 30; ++i) {
      EXPECT_EQ(window.HoverText(i), u"第%1行 d%1.example：由查询网站 %2 答复"_s.arg(i + 1).arg(
                                         i < row.firstAnswers ? u"旧站"_s : u"modern"_s));
    }
    const QString toolTip = Control<QLabel>(*window.form, "StatusPanel0")->toolTip();
    if (row.down) {
      // A site that never answered has no page to change, so nothing is said during the run.
      EXPECT_TRUE(saidAtOnce.isEmpty());
      EXPECT_EQ(window.Status0(), u"完成：30个由 modern 答复"_s);
      EXPECT_EQ(toolTip,
                u"查询完成，30个网址由查询网站 modern 答复"
                u"（查询网站 旧站：无法连接查询网站（连接被拒绝））"_s);
    } else {
      // Said once, when the change is found.
      EXPECT_EQ(saidAtOnce, QStringList{u"旧站: 查询网站 旧站 的页面已变化"_s});
      // Too long for the panel: the parts that fit, in their fewest words, then "…".
      EXPECT_EQ(window.Status0(), u"完成：25个由 modern 答复…"_s);
      EXPECT_EQ(toolTip,
                u"查询完成，25个网址由查询网站 modern 答复（查询网站 旧站：查询网站的页面已变化"
                u"（d5.example 之前已备案，这次没有查到备案号）），查询网站 旧站 的页面已变化"_s);
    }
    EXPECT_TRUE(window.boxes.boxes.isEmpty());
  }
}

// Filed under its own name, or a 404 or a 500 for the names the test picks.
test::CannedReply FiledOrStatus(const QByteArray& request, const QStringList& failing, int status,
                                standin::Markup markup, const QString& prefix) {
  // Failing names get a bare status line with an empty body; the rest get a filed page in the
  // given markup, numbered with prefix plus domain.
  const qsizetype start = request.indexOf("/search/") + 8;
  const QString domain =
      QString::fromLatin1(request.mid(start, request.indexOf(' ', start) - start));
  if (failing.contains(domain)) {
    return test::SiteStep::Reply("HTTP/1.1 " + QByteArray::number(status) +
                                 " Oops\r\nContent-Length: 0\r\n\r\n");
  }
  const standin::Filing filing{standin::Filing::Kind::Filed, prefix + domain, "utf-8"};
  const standin::Page page = standin::ResultPage(domain, filing, 0, markup);
  return test::SiteStep::Reply(test::LoopbackSite::OkReply(page.body, page.contentType));
}

// Lines answered by another site than the first are said at the end, one phrase a site in the
// order they are asked, with why the sites before were passed over in the tooltip (in the
// window's words where it has them); nothing is said when the first site answered every line.
TEST(WindowFailuresTest, TheEndSaysWhichOtherSitesAnsweredAndWhy) {
  const QStringList list{u"d1.example"_s, u"d2.example"_s, u"d3.example"_s,
                         u"d4.example"_s, u"d5.example"_s, u"d6.example"_s};
  // The rows go from the first site answering every line, to two lines passed to the second site,
  // to the first site down and one line passed on again to the third.
  const struct {
    const char* name;
    bool firstDown;
    QStringList firstFails;   // a 500 from the first site
    QStringList secondFails;  // a 404 from the second
    QString status;
    QString toolTip;  // empty: none
  } rows[] = {
      {"the first answered every line", false, {}, {}, kRunFinishedText.toString(), {}},
      {"a 500 for two names",
       false,
       {u"d2.example"_s, u"d5.example"_s},
       {},
       u"完成：2个由 中站 答复"_s,
       u"查询完成，2个网址由查询网站 中站 答复（查询网站 旧站：查询网站返回错误（状态码 500））"_s},
      {"the first down, a 404 for one name at the second",
       true,
       {},
       {u"d3.example"_s},
       u"完成：5个由 中站 答复…"_s,
       u"查询完成，5个网址由查询网站 中站 答复（查询网站 旧站：无法连接查询网站（连接被拒绝"
       u"）），1个网址由查询网站 新站 答复（查询网站 中站：查询网站返回错误（状态码 404））"_s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A port whose connections are refused, made in every row though only the down row points the
    // first site at it.
    const test::RefusingPort refusing;
    // The repliers capture row by reference; the sites live within the loop body, so they never
    // outlive it.
    test::LoopbackSite first([&row](const QByteArray& request) {
      return FiledOrStatus(request, row.firstFails, 500, standin::Markup::Classic, u"旧-"_s);
    });
    test::LoopbackSite second([&row](const QByteArray& request) {
      return FiledOrStatus(request, row.secondFails, 404, standin::Markup::Modern, u"中-"_s);
    });
    test::LoopbackSite third(&ModernReply);
    LookupSettings settings;
    settings.site.name = u"旧站"_s;
    settings.site.endpoint = *ParseLookupBaseUrl(
        row.firstDown ? u"http://127.0.0.1:%1/search/"_s.arg(refusing.Port()) : first.BaseUrl());
    // Both fallbacks come from ModernSite and are renamed; the names are what the end text and
    // tooltip show.
    LookupSite middle = ModernSite(second.BaseUrl());
    middle.name = u"中站"_s;
    LookupSite last = ModernSite(third.BaseUrl());
    last.name = u"新站"_s;
    // Fallbacks are asked in this order, which is the order the tooltip's phrases follow.
    settings.fallbackSites = {middle, last};
    Window window(std::move(settings), {}, /*namesSites=*/true);

    window.RunToTheEnd(list.join(u'\n'));

    EXPECT_EQ(window.Status0(), row.status);
    EXPECT_EQ(Control<QLabel>(*window.form, "StatusPanel0")->toolTip(), row.toolTip);
    // No line is marked: a failure at one site is made good by the next.
    EXPECT_TRUE(window.MarkedLines().isEmpty());
    EXPECT_TRUE(window.boxes.boxes.isEmpty());
  }
}

// The panel keeps to the count, which it has room for; the reason is in its tooltip, and one
// box says where the site was looked for and where to change that.
TEST(WindowFailuresTest, WithTheSiteDownTheEndSaysEveryLookupFailedAndWhereToLook) {
  test::RefusingPort refusing;
  // Every lookup to this port is refused, so not one reply arrives in the run.
  const QString address = u"http://127.0.0.1:%1/search/"_s.arg(refusing.Port());
  LookupSettings settings;
  settings.site.endpoint = *ParseLookupBaseUrl(address);
  const QString settingsFile = u"/home/someone/.config/corvand/corvand.ini"_s;
  // The second argument says where the address came from: the address, that it came from the
  // settings file, and which file; the box quotes them back.
  Window window(std::move(settings), {address, SettingSource::SettingsFile, settingsFile});
  window.RunToTheEnd(u"a.example\nb.example\nc.example"_s);

  EXPECT_EQ(window.Status0(), u"查询完成，3个网址查询失败"_s);
  const QLabel& panel = *Control<QLabel>(*window.form, "StatusPanel0");
  // The panel text must fit the panel's contents width, measured in its own font, so it is shown
  // whole.
  EXPECT_LE(panel.fontMetrics().horizontalAdvance(panel.text()), panel.contentsRect().width());
  EXPECT_EQ(panel.toolTip(), u"查询完成，全部3个网址查询失败：无法连接查询网站（连接被拒绝）"_s);
  // Every line failed, so every line is marked.
  EXPECT_EQ(window.MarkedLines(), (QList<int>{0, 1, 2}));

  ASSERT_EQ(window.boxes.boxes.size(), 1);
  const RecordedBox& box = window.boxes.boxes.first();
  EXPECT_EQ(box.kind, RecordedBox::Kind::Error);
  EXPECT_EQ(box.title, u"Corvand"_s);
  EXPECT_TRUE(box.text.startsWith(u"3个网址都没有得到查询网站的任何答复。"_s))
      << box.text.toStdString();
  EXPECT_TRUE(box.text.contains(u"查询网站地址："_s + address)) << box.text.toStdString();
  EXPECT_TRUE(
      box.text.contains(u"请在设置文件 "_s + settingsFile + u" 中写入 LookupBaseUrl=地址"_s))
      << box.text.toStdString();
  EXPECT_TRUE(box.text.contains(u"corvand-standin-site --port %1"_s.arg(refusing.Port())))
      << box.text.toStdString();
}

// A reply of any kind shows the site is there: the address is not what to mend.
TEST(WindowFailuresTest, NoBoxWhenTheSiteAnsweredOnceOrTheRunWasStopped) {
  // Each row's pages go to a.example, b.example and so on in order; what they share is that the
  // site answered something or the run was stopped, and either way no box appears.
  const struct {
    const char* name;
    QList<FetchedPage> pages;  // for a.example, b.example, ...
    bool stop;
  } rows[] = {
      {"an error reply among refusals",
       {test::FailedPage(0, u"connection refused"_s, FetchFailureKind::Refused),
        test::FailedPage(503, u"HTTP 503"_s)},
       false},
      {"a proxy that failed",
       {test::FailedPage(0, u"connection refused"_s, FetchFailureKind::Proxy)},
       false},
      {"an answer among refusals",
       {test::FailedPage(0, u"connection refused"_s, FetchFailureKind::Refused),
        test::FiledPage(u"B-1"_s)},
       false},
      {"stopped after refusals",
       {test::FailedPage(0, u"connection refused"_s, FetchFailureKind::Refused),
        test::FailedPage(0, u"connection refused"_s, FetchFailureKind::Refused)},
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto site = test::CannedSite::Make();
    QStringList list;
    for (const FetchedPage& page : row.pages) {
      // list.size() is taken before the append, so the first page goes to a.example and the second
      // to b.example.
      list.append(QChar(static_cast<char16_t>(u'a' + list.size())) + u".example"_s);
      site->Serve(list.last(), page);
    }
    // Holding the last domain keeps the run going until Button4 is clicked.
    if (row.stop) site->Hold(list.last());
    Window window(site->Settings());
    TForm1& form = *window.form;
    Control<MemoPane>(form, "Memo_UrlList")->setPlainText(list.join(u'\n'));
    Control<QPushButton>(form, "Button3")->click();
    if (row.stop) {
      ASSERT_TRUE(test::WaitUntil([&] { return site->Started(list.last()) == 1; }));
      Control<QPushButton>(form, "Button4")->click();
      // Released after the stop so the held worker can end and the run can be over.
      site->ReleaseAll();
    }
    ASSERT_TRUE(test::WaitUntil([&] { return window.RunOver(); }));
    // The text after << is only built when the check fails, so first() is only reached on a list
    // that has a box.
    EXPECT_TRUE(window.boxes.boxes.isEmpty()) << window.boxes.boxes.first().text.toStdString();
  }
}

TEST(WindowFailuresTest, TheCountWaitsForTheLastWorkerOfTheRun) {
  auto site = test::CannedSite::Make();
  // a and b fail and c is filed; a is held so it can end last.
  site->Serve(u"a.example"_s,
              test::FailedPage(0, u"connection refused"_s, FetchFailureKind::Refused));
  site->Serve(u"b.example"_s,
              test::FailedPage(0, u"connection refused"_s, FetchFailureKind::Refused));
  site->Serve(u"c.example"_s, test::FiledPage(u"C-3"_s));
  site->Hold(u"a.example"_s);
  Window window(site->Settings());
  TForm1& form = *window.form;
  Control<MemoPane>(form, "Memo_UrlList")->setPlainText(u"a.example\nb.example\nc.example"_s);
  // Two workers: one waits on a while the other takes b and c.
  Control<QLineEdit>(form, "XianCheng")->setText(u"2"_s);
  Control<QPushButton>(form, "Button3")->click();

  // b and c end while a is held: the run is declared finished with a lookup still under way.
  ASSERT_TRUE(test::WaitUntil([&] { return form.RunFinished(); }));
  // Time for any late event, so the checks below are not merely early.
  test::Pump(std::chrono::milliseconds(50));
  // The plain finished text with no count yet: the count waits for a.
  EXPECT_EQ(window.Status0(), u"查询完成"_s);
  EXPECT_EQ(site->Finished(u"a.example"_s), 0);
  // Export stays off while a lookup of the run is still under way.
  EXPECT_FALSE(Control<QAction>(form, "ExportResultsAction")->isEnabled());
  // Failures are marked as they come.
  EXPECT_EQ(window.MarkedLines(), QList<int>{1});

  site->Release(u"a.example"_s);
  ASSERT_TRUE(test::WaitUntil([&] { return window.RunOver(); }));
  EXPECT_EQ(window.Status0(), u"查询完成，2个网址查询失败"_s);
  EXPECT_EQ(Control<QLabel>(form, "StatusPanel0")->toolTip(),
            u"查询完成，2个网址查询失败：无法连接查询网站（连接被拒绝）"_s);
  // Once a ends, its failure joins b's in the count, the tooltip and the marks.
  EXPECT_EQ(window.MarkedLines(), (QList<int>{0, 1}));
}

TEST(WindowFailuresTest, AnEarlierRunsLateFailureStaysOutOfTheNewRun) {
  auto site = test::CannedSite::Make();
  // a's reset is held so it comes back only after a second run has started and ended.
  site->Serve(u"a.example"_s, test::FailedPage(0, u"connection reset"_s, FetchFailureKind::Reset));
  site->Serve(u"b.example"_s, test::FiledPage(u"B-2"_s));
  site->Hold(u"a.example"_s);
  Window window(site->Settings());
  TForm1& form = *window.form;
  Control<MemoPane>(form, "Memo_UrlList")->setPlainText(u"a.example"_s);
  Control<QPushButton>(form, "Button3")->click();
  ASSERT_TRUE(test::WaitUntil([&] { return site->Started(u"a.example"_s) == 1; }));

  // A new run over another list while the first run's lookup is still under way.
  window.RunToTheEnd(u"b.example"_s);
  site->Release(u"a.example"_s);
  // LiveWorkers counts workers of every run, so at zero the first run's worker has ended too and
  // its failure has had its chance to arrive.
  ASSERT_TRUE(test::WaitUntil([] { return T1::LiveWorkers() == 0; }));
  test::Pump(std::chrono::milliseconds(20));

  // The late failure belongs to the first run and leaves the second's records, marks, status and
  // actions as they were.
  EXPECT_EQ(form.LastRunRecords().FailedCount(), 0);
  EXPECT_TRUE(window.MarkedLines().isEmpty());
  EXPECT_EQ(window.Status0(), u"查询完成"_s);
  EXPECT_FALSE(Control<QAction>(form, "CopyFailedAction")->isEnabled());
}

TEST(WindowFailuresTest, AnEmptyOrAWrappedFailedLineIsTintedOnEveryDisplayLine) {
  auto site = test::CannedSite::Make();  // serves nothing: every lookup gets a 404
  Window window(site->Settings());
  // Sixty w's and a suffix, wider than the pane, so the first line wraps; the empty line between
  // still counts as a lookup and fails with the rest.
  const QString wide = QString(60, u'w') + u".example"_s;
  window.RunToTheEnd(wide + u"\n\nz.example"_s);
  EXPECT_EQ(window.MarkedLines(), (QList<int>{0, 1, 2}));

  MemoPane& pane = *Control<MemoPane>(*window.form, "Memo_UrlList");
  // Display lines are the wrapped lines of the first block, one block per list line.
  const int displayLines = pane.document()->firstBlock().layout()->lineCount();
  ASSERT_GT(displayLines, 1);
  int tints = 0;
  for (const QTextEdit::ExtraSelection& mark : pane.extraSelections()) {
    // Only full-width selections are tints; each covers the one display line its cursor is on, so
    // a wrapped line needs one per display line.
    if (mark.cursor.blockNumber() == 0 &&
        mark.format.boolProperty(QTextFormat::FullWidthSelection)) {
      ++tints;
    }
  }
  EXPECT_EQ(tints, displayLines);
  // The empty line's domain is empty in its hover text.
  EXPECT_EQ(window.HoverText(1), u"第2行 ：查询网站返回错误（状态码 404）"_s);
}

TEST(WindowFailuresTest, EachTintOfAWrappedLineLiesOnADisplayLineOfItsOwn) {
  auto site = test::CannedSite::Make();  // every lookup gets a 404
  Window window(site->Settings());
  // 150 w's wrap into at least three display lines.
  window.RunToTheEnd(QString(150, u'w') + u".example"_s);
  MemoPane& pane = *Control<MemoPane>(*window.form, "Memo_UrlList");
  const QTextBlock block = pane.document()->firstBlock();
  const QTextLayout& layout = *block.layout();
  ASSERT_GT(layout.lineCount(), 2);

  QList<int> tinted;
  for (const QTextEdit::ExtraSelection& mark : pane.extraSelections()) {
    if (!mark.format.boolProperty(QTextFormat::FullWidthSelection)) continue;
    ASSERT_FALSE(mark.cursor.hasSelection()) << "a selection tints its text only";
    // Each tint's cursor position maps to its display line; sorted, these must be 0 to lineCount -
    // 1 exactly, one each with none doubled or missing.
    tinted.append(layout.lineForTextPosition(mark.cursor.positionInBlock()).lineNumber());
  }
  std::sort(tinted.begin(), tinted.end());
  QList<int> everyLine;
  for (int i = 0; i < layout.lineCount(); ++i) everyLine.append(i);
  EXPECT_EQ(tinted, everyLine);
}

TEST(WindowFailuresTest, NoTooltipBelowTheLastLineEvenWhenItFailed) {
  auto site = test::CannedSite::Make();  // every lookup gets a 404
  Window window(site->Settings());
  window.RunToTheEnd(u"a.example\nb.example"_s);
  MemoPane& pane = *Control<MemoPane>(*window.form, "Memo_UrlList");
  const QRectF last = pane.BlockRect(pane.document()->lastBlock());
  // More than 20 pixels of room below the last line, so a point there is below all the text.
  ASSERT_LT(last.bottom() + 20, pane.viewport()->height());

  EXPECT_EQ(window.HoverText(1), u"第2行 b.example：查询网站返回错误（状态码 404）"_s);
  // The nearest text position to any point below the text is on the last line.
  const int x = static_cast<int>(last.center().x());
  // The last line's own bottom pixel is still the line.
  EXPECT_EQ(window.HoverTextAt(QPoint(x, static_cast<int>(std::ceil(last.bottom())) - 1)),
            u"第2行 b.example：查询网站返回错误（状态码 404）"_s);
  // For a bottom of 33.4, the check above uses row 33, inside the line, and this one row 34, just
  // under it.
  EXPECT_EQ(window.HoverTextAt(QPoint(x, static_cast<int>(last.bottom()) + 1)), QString());
  EXPECT_EQ(window.HoverTextAt(QPoint(x, pane.viewport()->height() - 2)), QString());
}

// The editor scrolls for the keyboard without telling its scroll bar's listeners, so marks
// that followed only the scroll bar were missing from lines that the keys brought into view.
TEST(WindowFailuresTest, EveryFailedLineInViewIsMarkedAfterAnyKindOfScroll) {
  auto site = test::CannedSite::Make();  // serves nothing: every lookup gets a 404
  Window window(site->Settings());
  QStringList lines;
  // 120 lines, all failing, with four workers, so the pane is many screens tall.
  for (int i = 0; i < 120; ++i) lines.append(u"line%1.example"_s.arg(i));
  window.RunToTheEnd(lines.join(u'\n'), u"4"_s);
  MemoPane& pane = *Control<MemoPane>(*window.form, "Memo_UrlList");
  pane.setFocus();

  // Each row's key is sent as press and release straight to the pane, as typing would deliver it.
  auto press = [&pane](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return [&pane, key, modifiers] {
      QKeyEvent down(QEvent::KeyPress, key, modifiers);
      QApplication::sendEvent(&pane, &down);
      QKeyEvent up(QEvent::KeyRelease, key, modifiers);
      QApplication::sendEvent(&pane, &up);
    };
  };
  // Each row starts where the one before left the view, so every row must move it: Ctrl+End to the
  // end, back up by pages, home, down a page, then the scroll bar.
  const struct {
    const char* name;
    std::function<void()> scroll;
  } rows[] = {
      {"Ctrl+End", press(Qt::Key_End, Qt::ControlModifier)},
      {"Page Up", press(Qt::Key_PageUp)},
      {"Page Up again", press(Qt::Key_PageUp)},
      {"Ctrl+Home", press(Qt::Key_Home, Qt::ControlModifier)},
      {"Page Down", press(Qt::Key_PageDown)},
      {"the scroll bar, as the mouse wheel moves it",
       [&pane] { pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->value() + 40); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QTextBlock before = pane.FirstVisibleBlock();
    row.scroll();
    // Queued updates run before the view is read.
    QCoreApplication::processEvents();
    EXPECT_NE(pane.FirstVisibleBlock().blockNumber(), before.blockNumber()) << "no scroll";

    const QList<int> marked = window.MarkedLines();
    const int height = pane.viewport()->height();
    int inView = 0;
    // Blocks whose top lies inside the viewport are in view, the partly shown last one among them.
    for (QTextBlock block = pane.FirstVisibleBlock();
         block.isValid() && pane.BlockRect(block).top() < height; block = block.next()) {
      ++inView;
      EXPECT_TRUE(marked.contains(block.blockNumber())) << "line " << block.blockNumber();
    }
    // More than five in view keeps the check from passing on an empty view.
    EXPECT_GT(inView, 5);
  }
}

TEST(WindowFailuresTest, ARunWithoutFailuresReadsExactlyAsBefore) {
  auto site = test::CannedSite::Make();
  site->Serve(u"a.example"_s, test::FiledPage(u"A-1"_s));
  // Filed, not filed and without details: none of them is a failure.
  site->Serve(u"b.example"_s, test::NotFiledPage());
  site->Serve(u"c.example"_s, test::NoDetailsPage());
  Window window(site->Settings());
  TForm1& form = *window.form;
  // The description before the run, to show that a run without failures leaves it as it was.
  const QString description = Control<MemoPane>(form, "Memo_UrlList")->accessibleDescription();
  window.RunToTheEnd(u"a.example\nb.example\nc.example"_s);

  EXPECT_EQ(window.Status0(), u"查询完成"_s);
  EXPECT_TRUE(Control<QLabel>(form, "StatusPanel0")->toolTip().isEmpty());
  EXPECT_TRUE(window.MarkedLines().isEmpty());
  EXPECT_EQ(window.HoverText(0), QString());
  EXPECT_EQ(Control<MemoPane>(form, "Memo_UrlList")->accessibleDescription(), description);
  EXPECT_FALSE(Control<QAction>(form, "CopyFailedAction")->isEnabled());
  EXPECT_FALSE(Control<QAction>(form, "KeepFailedAction")->isEnabled());
  // Export only needs the run to have ended, failures or not.
  EXPECT_TRUE(Control<QAction>(form, "ExportResultsAction")->isEnabled());
}

TEST(WindowFailuresTest, AStoppedRunKeepsItsTextsAndItsUnreachedLinesExportAsSkipped) {
  auto site = test::CannedSite::Make();
  // a fails, b is held so the stop comes while it is under way, and c is never reached.
  site->Serve(u"a.example"_s, test::FailedPage(404, u"HTTP 404"_s));
  site->Serve(u"b.example"_s, test::FiledPage(u"B-2"_s));
  site->Hold(u"b.example"_s);
  Window window(site->Settings());
  TForm1& form = *window.form;
  Control<MemoPane>(form, "Memo_UrlList")->setPlainText(u"a.example\nb.example\nc.example"_s);
  Control<QPushButton>(form, "Button3")->click();
  ASSERT_TRUE(test::WaitUntil([&] { return site->Started(u"b.example"_s) == 1; }));
  // Panel 0 as it reads during the run, which the stop leaves unchanged.
  const QString status0 = window.Status0();
  Control<QPushButton>(form, "Button4")->click();
  // Released after the stop, so b still ends and is recorded as filed.
  site->ReleaseAll();
  ASSERT_TRUE(test::WaitUntil([&] { return window.RunOver(); }));

  EXPECT_EQ(window.Status0(), status0);
  EXPECT_EQ(window.MarkedLines(), QList<int>{0});
  QTemporaryDir dir;
  const QString path = dir.filePath(u"stopped.tsv"_s);
  window.saveDialog.answer = SaveChoice{path, {}};
  Control<QAction>(form, "ExportResultsAction")->trigger();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Five tab-separated fields a record: line, domain, status, number, reason; c was not reached
  // and exports as skipped with the stop as its reason.
  EXPECT_EQ(file.readAll(),
            QByteArray("1\ta.example\tfailed\t\tHTTP 404\n"
                       "2\tb.example\tfiled\tB-2\t\n"
                       "3\tc.example\tskipped\t\tnot looked up: the run was stopped\n"));
}

// Three lines, two of which fail.
class FailedDomainsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site->Serve(u"a.example"_s, test::FiledPage(u"A-1"_s));
    site->Serve(u"b.example"_s, test::FailedPage(502, u"HTTP 502"_s));
    site->Serve(u"c.example"_s,
                test::FailedPage(0, u"connection reset"_s, FetchFailureKind::Reset));
    window = std::make_unique<Window>(site->Settings());
    window->RunToTheEnd(kList);
  }
  TForm1& Form() { return *window->form; }

  const QString kList = u"a.example\nb.example\nc.example"_s;
  // Made when the fixture is, before SetUp; declared before window, so the window is destroyed
  // first.
  std::shared_ptr<test::CannedSite> site = test::CannedSite::Make();
  std::unique_ptr<Window> window;
};

TEST_F(FailedDomainsTest, KeepingTheFailedOnesIsOneUndoableEditAndStartLooksThemUpAgain) {
  TForm1& form = Form();
  // b and c, counted from zero.
  ASSERT_EQ(window->MarkedLines(), (QList<int>{1, 2}));
  Control<QAction>(form, "KeepFailedAction")->trigger();

  EXPECT_EQ(Control<MemoPane>(form, "Memo_UrlList")->toPlainText(), u"b.example\nc.example"_s);
  // The group box title follows the list's new count.
  EXPECT_EQ(Control<QGroupBox>(form, "GroupBox1")->title(), u"共查询2网址"_s);
  // The list changed, so the run's line numbers no longer fit it: the marks go.
  EXPECT_TRUE(window->MarkedLines().isEmpty());
  EXPECT_EQ(window->HoverText(0), QString());
  EXPECT_TRUE(Control<MemoPane>(form, "Memo_UrlList")->accessibleDescription().isEmpty());

  // Undo and redo each take the whole change back or forward in one step, and the title follows.
  Control<MemoPane>(form, "Memo_UrlList")->undo();
  EXPECT_EQ(Control<MemoPane>(form, "Memo_UrlList")->toPlainText(), kList);
  EXPECT_EQ(Control<QGroupBox>(form, "GroupBox1")->title(), u"共查询3网址"_s);
  Control<MemoPane>(form, "Memo_UrlList")->redo();
  EXPECT_EQ(Control<MemoPane>(form, "Memo_UrlList")->toPlainText(), u"b.example\nc.example"_s);

  // Serving b again replaces its page: the new run finds b filed and only c fails.
  site->Serve(u"b.example"_s, test::FiledPage(u"B-2"_s));
  Control<QPushButton>(form, "Button3")->click();
  // A new run drops the last one's failures at once.
  EXPECT_FALSE(Control<QAction>(form, "KeepFailedAction")->isEnabled());
  ASSERT_TRUE(test::WaitUntil([&] { return window->RunOver(); }));
  // a was looked up only in the first run; b and c in both.
  EXPECT_EQ(site->Started(u"a.example"_s), 1);
  EXPECT_EQ(site->Started(u"b.example"_s), 2);
  EXPECT_EQ(site->Started(u"c.example"_s), 2);
  EXPECT_EQ(window->Status0(), u"查询完成，1个网址查询失败"_s);
  EXPECT_EQ(Control<QLabel>(form, "StatusPanel0")->toolTip(),
            u"查询完成，1个网址查询失败：连接被查询网站中断"_s);
  EXPECT_EQ(window->MarkedLines(), QList<int>{1});
  EXPECT_EQ(form.LastRunRecords().LineCount(), 2);
}

TEST_F(FailedDomainsTest, CopyingTheFailedOnesPutsThemOnTheClipboardOneALine) {
  // Cleared first so an earlier text cannot pass the check; the pane's list stays as it was.
  QGuiApplication::clipboard()->clear();
  Control<QAction>(Form(), "CopyFailedAction")->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), u"b.example\nc.example"_s);
  EXPECT_EQ(Control<MemoPane>(Form(), "Memo_UrlList")->toPlainText(), kList);
}

TEST_F(FailedDomainsTest, AnEditDropsTheMarksAndTheNextRunBringsTheirOwn) {
  TForm1& form = Form();
  // An edit made through the document, not the keyboard, still drops the marks.
  QTextCursor cursor(Control<MemoPane>(form, "Memo_UrlList")->document());
  cursor.insertText(u"x"_s);
  EXPECT_TRUE(window->MarkedLines().isEmpty());
  EXPECT_FALSE(form.FailedLineMarks().Showing());
  // The records are the run's still: the failed domains can be copied and exported.
  EXPECT_TRUE(Control<QAction>(form, "CopyFailedAction")->isEnabled());
  window->RunToTheEnd(kList);
  // The next run marks its own failed lines, here 1 and 2 again.
  EXPECT_EQ(window->MarkedLines(), (QList<int>{1, 2}));
}

TEST_F(FailedDomainsTest, EachPaneKeepsItsStandardMenuAndAddsItsOwnActions) {
  TForm1& form = Form();
  struct MenuRow {
    const char* pane;
    QStringList ours;
  };
  const MenuRow rows[] = {
      {"Memo_Log", {u"导出结果…"_s}},
      {"Memo_UrlList",
       {u"复制查询失败的域名"_s, u"只保留查询失败的域名"_s, u"重新查询失败的域名"_s}},
  };
  for (const MenuRow& row : rows) {
    SCOPED_TRACE(row.pane);
    auto* pane = form.findChild<MemoPane*>(QString::fromLatin1(row.pane));
    // A missing pane fails the test here instead of crashing on null.
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->contextMenuPolicy(), Qt::CustomContextMenu);
    auto* menu = pane->findChild<PaneMenu*>();
    ASSERT_NE(menu, nullptr);
    // Build makes a fresh menu each time, owned here by the unique_ptr.
    const std::unique_ptr<QMenu> built = menu->Build();
    QStringList names;
    QStringList texts;
    for (QAction* action : built->actions()) {
      names.append(action->objectName());
      texts.append(action->text());
    }
    EXPECT_TRUE(names.contains(u"edit-copy"_s)) << names.join(u' ').toStdString();
    EXPECT_TRUE(names.contains(u"select-all"_s)) << names.join(u' ').toStdString();
    // The window's own, then the settings dialog's entry last on either pane.
    const QStringList ours = row.ours + QStringList{u"设置…"_s};
    EXPECT_EQ(texts.mid(texts.size() - ours.size()), ours);
    // mid starts where the window's own actions begin and takes row.ours.size() of them, leaving
    // the settings entry out: for Memo_UrlList, the three before the last.
    for (QAction* action : built->actions().mid(texts.size() - ours.size(), row.ours.size())) {
      EXPECT_TRUE(action->isEnabled());
    }
  }
}

struct ExportRow {
  // firstRow is the start the file must have; the suffix of file decides the format when there is
  // one, else the filter does.
  const char* name;
  QString file;
  int filter;  // index into the offered name filters
  QByteArray firstRow;
};

TEST_F(FailedDomainsTest, TheExportWritesOneRecordPerLineInTheChosenFormat) {
  const QByteArray bom("\xEF\xBB\xBF");
  // The suffix wins over the filter in the first three rows; r has none, so filter 1 decides and
  // the result is a TSV.
  const ExportRow rows[] = {
      {"csv by suffix", u"r.csv"_s, 1,
       bom + "行号,域名,状态,备案号,原因\r\n1,a.example,已备案,A-1,\r\n"},
      {"tsv by suffix", u"r.tsv"_s, 0, "1\ta.example\tfiled\tA-1\t\n"},
      {"jsonl by suffix", u"r.jsonl"_s, 0,
       "{\"line\":1,\"domain\":\"a.example\",\"status\":\"filed\",\"number\":\"A-1\"}\n"},
      {"tsv by the chosen filter", u"r"_s, 1, "1\ta.example\tfiled\tA-1\t\n"},
  };
  QTemporaryDir dir;
  for (const ExportRow& row : rows) {
    SCOPED_TRACE(row.name);
    const QString path = dir.filePath(row.file);
    // The stubbed dialog answers this path with this filter, and records which filters it was
    // offered.
    window->saveDialog.answer = SaveChoice{path, ExportNameFilters().at(row.filter)};
    Control<QAction>(Form(), "ExportResultsAction")->trigger();
    EXPECT_EQ(window->saveDialog.offered, ExportNameFilters());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith(row.firstRow)) << bytes.toStdString();
    // One record per list line (the CSV has its header row besides).
    const int rowsWritten = static_cast<int>(bytes.count('\n'));
    EXPECT_EQ(rowsWritten, row.firstRow.startsWith(bom) ? 4 : 3);
    // The files for spreadsheets in the window's words, those for programs in the engine's.
    EXPECT_TRUE(bytes.contains(row.firstRow.startsWith(bom) ? QByteArray("连接被查询网站中断")
                                                            : QByteArray("connection reset")));
  }
  EXPECT_TRUE(window->boxes.boxes.isEmpty());
}

TEST_F(FailedDomainsTest, TheFourthChoiceIsAWorkbookOfTheSameRecords) {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"r"_s);
  // The name has no suffix, so the workbook format comes from the fourth filter.
  window->saveDialog.answer = SaveChoice{path, ExportNameFilters().at(3)};
  Control<QAction>(Form(), "ExportResultsAction")->trigger();
  // value(3) gives an empty string if fewer filters were offered, so a short list fails here
  // rather than crashing.
  EXPECT_EQ(window->saveDialog.offered.value(3), u"Excel 工作簿 (*.xlsx)"_s);
  EXPECT_TRUE(window->boxes.boxes.isEmpty());
  // The reader goes by the name's suffix.
  ASSERT_TRUE(QFile::copy(path, path + u".xlsx"_s));
  const test::XlsxRead read = test::ReadXlsx(path + u".xlsx"_s);
  ASSERT_EQ(read.error, QString());
  ASSERT_EQ(read.sheets.size(), 1);
  const QList<QList<test::XlsxCell>>& rows = read.sheets[0].rows;
  ASSERT_EQ(rows.size(), 4);  // the header and one row per list line
  QStringList header;
  for (const test::XlsxCell& cell : rows[0]) header.append(cell.value);
  EXPECT_EQ(header, (QStringList{u"行号"_s, u"域名"_s, u"状态"_s, u"备案号"_s, u"原因"_s}));
  for (int r = 1; r < 4; ++r) {
    EXPECT_EQ(rows[r][0].type, u"n"_s) << "a line number is a number";
    EXPECT_EQ(rows[r][0].value, QString::number(r));
  }
  EXPECT_EQ(rows[1][1].value, u"a.example"_s);
  EXPECT_EQ(rows[1][2].value, u"已备案"_s);
  EXPECT_EQ(rows[1][3].value, u"A-1"_s);
  // The reset line is searched for rather than indexed, so the check holds whatever row it is on.
  bool reset = false;
  for (const auto& row : rows) {
    // QList::value gives an empty cell past a row's end, so a short row simply does not match.
    reset = reset ||
            (row.value(2).value == u"查询失败"_s && row.value(4).value == u"连接被查询网站中断"_s);
  }
  EXPECT_TRUE(reset);
}

TEST_F(FailedDomainsTest, AnExportThatCannotBeWrittenSaysSoAndACancelWritesNothing) {
  QTemporaryDir dir;
  // The folder does not exist, so the write must fail.
  const QString path = dir.filePath(u"missing folder/r.csv"_s);
  window->saveDialog.answer = SaveChoice{path, {}};
  Control<QAction>(Form(), "ExportResultsAction")->trigger();
  ASSERT_EQ(window->boxes.boxes.size(), 1);
  const RecordedBox& box = window->boxes.boxes.first();
  EXPECT_EQ(box.kind, RecordedBox::Kind::Error);
  EXPECT_EQ(box.title, u"Corvand"_s);
  // The path is quoted with the platform's separators.
  EXPECT_TRUE(box.text.startsWith(u"无法保存导出文件 "_s + QDir::toNativeSeparators(path)))
      << box.text.toStdString();
  EXPECT_FALSE(QFile::exists(path));

  // No answer stands for a cancelled dialog.
  window->saveDialog.answer.reset();
  Control<QAction>(Form(), "ExportResultsAction")->trigger();
  EXPECT_EQ(window->saveDialog.calls, 2);
  EXPECT_EQ(window->boxes.boxes.size(), 1);
  // Neither attempt left anything behind.
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// An environment variable set for as long as it is in scope.
class ScopedEnvironment {
 public:
  // had_ records whether the variable was set at all, so the destructor can unset it again instead
  // of leaving it set to empty.
  ScopedEnvironment(const char* name, const QByteArray& value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    qputenv(name, value);
  }
  ~ScopedEnvironment() {
    if (had_) {
      qputenv(name_, old_);
    } else {
      qunsetenv(name_);
    }
  }
  // Copies are deleted so the old value is restored exactly once.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

// The export's dialog opens where the user keeps files, never in the working directory the
// window happened to start in: the documents folder (the home folder when there is none), then
// beside the list last imported, or at the last export, whichever came last.
TEST_F(FailedDomainsTest, TheExportsDialogOpensInTheDocumentsFolderOrBesideTheImportedList) {
  QTemporaryDir home;
  // HOME and XDG_CONFIG_HOME point into the temporary folder, so the standard folders the window
  // looks for resolve there.
  const ScopedEnvironment homeVariable("HOME", home.path().toLocal8Bit());
  const ScopedEnvironment config("XDG_CONFIG_HOME", home.filePath(u"config"_s).toLocal8Bit());
  const QString documents = home.filePath(u"Documents"_s);
  const QString lists = home.filePath(u"lists"_s);
  ASSERT_TRUE(QDir().mkpath(documents));
  ASSERT_TRUE(QDir().mkpath(lists));
  // If the working directory were the documents folder, the first check could not tell the two
  // apart.
  ASSERT_NE(QDir::currentPath(), documents);
  const QString list = lists + u"/domains.txt"_s;
  {
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kList.toUtf8());
  }
  const auto exportStartsAt = [this] {
    // With no answer the dialog is cancelled: only the folder it opened in is recorded.
    window->saveDialog.answer.reset();
    Control<QAction>(Form(), "ExportResultsAction")->trigger();
    return window->saveDialog.startedAt;
  };

  EXPECT_EQ(exportStartsAt(), documents);
  // Removing documents leaves the home folder as the fallback.
  ASSERT_TRUE(QDir(documents).removeRecursively());
  EXPECT_EQ(exportStartsAt(), home.path()) << "no documents folder: the home folder";

  window->openDialog.answer = list;
  // Button2 imports the list through the stubbed open dialog.
  Control<QPushButton>(Form(), "Button2")->click();
  ASSERT_EQ(Control<MemoPane>(Form(), "Memo_UrlList")->toPlainText(), kList);
  window->RunToTheEnd(kList);
  EXPECT_EQ(exportStartsAt(), lists);

  const QString saved = home.filePath(u"r.csv"_s);
  window->saveDialog.answer = SaveChoice{saved, ExportNameFilters().at(0)};
  Control<QAction>(Form(), "ExportResultsAction")->trigger();
  ASSERT_TRUE(QFile::exists(saved));
  // After a save the dialog starts at the saved file itself, not its folder.
  EXPECT_EQ(exportStartsAt(), saved) << "the next export starts at the last one";

  // The open dialog still answers with the same list, so this import comes after the export and
  // wins.
  Control<QPushButton>(Form(), "Button2")->click();
  EXPECT_EQ(exportStartsAt(), lists) << "a list imported since then";
}

TEST(WindowFailuresTest, NothingIsOfferedBeforeARunHasEnded) {
  auto site = test::CannedSite::Make();
  site->Serve(u"a.example"_s,
              test::FailedPage(0, u"connection refused"_s, FetchFailureKind::Refused));
  site->Hold(u"a.example"_s);
  Window window(site->Settings());
  TForm1& form = *window.form;
  // All four actions that act on a run's results, which must wait for a run to end whatever it
  // found.
  const QList<QAction*> actions{
      Control<QAction>(form, "ExportResultsAction"), Control<QAction>(form, "CopyFailedAction"),
      Control<QAction>(form, "KeepFailedAction"), Control<QAction>(form, "RequeryFailedAction")};
  for (QAction* action : actions) EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();

  Control<MemoPane>(form, "Memo_UrlList")->setPlainText(u"a.example"_s);
  Control<QPushButton>(form, "Button3")->click();
  ASSERT_TRUE(test::WaitUntil([&] { return site->Started(u"a.example"_s) == 1; }));
  // Still off while the lookup is under way.
  for (QAction* action : actions) EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
  site->ReleaseAll();
  ASSERT_TRUE(test::WaitUntil([&] { return window.RunOver(); }));
  // On once the run is over: a.example failed, so the failure actions have something to act on.
  for (QAction* action : actions) EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
}

}  // namespace
}  // namespace corvand
