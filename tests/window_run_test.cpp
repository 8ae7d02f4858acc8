// Runs through the real window: Start to "查询完成" over HTTP, Clear during a run, the boxes the
// run shows, and what the links hand to the desktop.
#include "canned_site.h"
#include "click_label.h"
#include "loopback_site.h"
#include "memo_pane.h"
#include "pages.h"
#include "wait.h"
#include "window_test_support.h"
#include "wire/request.h"

#include <corvand/config.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

using test::Control;
using test::RecordedBox;

bool RunOver(const TForm1& form) {
  return form.RunFinished() && T1::LiveWorkers() == 0;
}

QStringList LogLines(const TForm1& form) {
  QStringList lines;
  for (int i = 0; i < form.LogLines().LineCount(); ++i) lines.append(form.LogLines().Line(i));
  return lines;
}

// The stand-in site's own pages, served over a real socket, so the whole way from the list to
// the result line is the application's: request, fetch, charset, extraction, window.
test::CannedReply ReplyFor(const QByteArray& request) {
  const qsizetype start = request.indexOf("/search/") + 8;
  const QString domain =
      QString::fromLatin1(request.mid(start, request.indexOf(' ', start) - start));
  using standin::Filing;
  std::optional<Filing> filing;
  if (domain == u"alpha.example"_s)
    filing = Filing{Filing::Kind::Filed, u"京ICP备00000001号-1"_s, "utf-8"};
  if (domain == u"beta.example"_s)
    filing = Filing{Filing::Kind::Filed, u"沪ICP备00000002号"_s, "gbk"};
  if (domain == u"gamma.example"_s) filing = Filing{Filing::Kind::NotFiled, {}, "gbk"};
  if (domain == u"epsilon.example"_s) {
    return test::SiteStep::Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  }
  const standin::Page page = standin::ResultPage(domain, filing);
  return test::SiteStep::Reply(test::LoopbackSite::OkReply(page.body, page.contentType));
}

TEST(WindowRunTest, AListRunsToTheEndThroughTheRealControls) {
  test::LoopbackSite site(&ReplyFor);
  LookupSettings settings;
  settings.site.endpoint = *ParseLookupBaseUrl(site.BaseUrl());
  test::WindowUnderTest window(std::move(settings));
  TForm1& form = *window.form;
  form.show();

  Control<MemoPane>(form, "Memo_UrlList")
      ->setPlainText(
          u"alpha.example\nbeta.example\ngamma.example\ndelta.example\nepsilon.example\n"_s);
  EXPECT_EQ(Control<QGroupBox>(form, "GroupBox1")->title(), u"共查询5网址"_s);
  Control<QPushButton>(form, "Button3")->click();
  EXPECT_EQ(Control<QLabel>(form, "StatusPanel0")->text(), u"正在查询..."_s);
  EXPECT_EQ(Control<QProgressBar>(form, "ProgressBar1")->maximum(), 5);
  ASSERT_TRUE(test::WaitUntil([&] { return RunOver(form); }, std::chrono::seconds(30)));

  // delta has no details cell and epsilon's fetch failed: neither gets a line.
  EXPECT_EQ(LogLines(form),
            (QStringList{u"alpha.example  京ICP备00000001号-1"_s,
                         u"beta.example  沪ICP备00000002号"_s, u"gamma.example  未备案"_s}));
  // The end owns up to epsilon's failed lookup once the last worker has gone.
  EXPECT_EQ(Control<QLabel>(form, "StatusPanel0")->text(), u"查询完成，1个网址查询失败"_s);
  EXPECT_EQ(Control<QLabel>(form, "StatusPanel0")->toolTip(),
            u"查询完成，1个网址查询失败：查询网站返回错误（状态码 404）"_s);
  EXPECT_EQ(Control<QLabel>(form, "StatusPanel1")->text(), u"已经查询完5个网址"_s);
  // Counted at the last refill, before the last line's lookup.
  EXPECT_EQ(Control<QGroupBox>(form, "GroupBox2")->title(), u"得到3个有排名网址"_s);
  EXPECT_EQ(Control<QProgressBar>(form, "ProgressBar1")->minimum(), 0);
  EXPECT_EQ(Control<QProgressBar>(form, "ProgressBar1")->value(), 5);
  EXPECT_EQ(site.Requests().size(), 5);
  EXPECT_TRUE(window.boxes.boxes.isEmpty());
  // Nothing the run said before its end comes in a frame later over the window's own words.
  test::Pump(std::chrono::milliseconds(100));
  EXPECT_EQ(Control<QLabel>(form, "StatusPanel0")->text(), u"查询完成，1个网址查询失败"_s);
  EXPECT_EQ(Control<QLabel>(form, "StatusPanel1")->text(), u"已经查询完5个网址"_s);
  EXPECT_EQ(Control<QProgressBar>(form, "ProgressBar1")->value(), 5);
}

class ClearTest : public ::testing::Test {
 protected:
  std::shared_ptr<test::CannedSite> site = test::CannedSite::Make();
  std::unique_ptr<test::WindowUnderTest> window;

  void SetUp() override {
    site->Serve(u"a.example"_s, test::FiledPage(u"A-1"_s));
    site->Serve(u"b.example"_s, test::FiledPage(u"B-2"_s));
    site->Serve(u"c.example"_s, test::FiledPage(u"C-3"_s));
    window = std::make_unique<test::WindowUnderTest>(site->Settings());
  }
  void TearDown() override {
    site->ReleaseAll();
    test::WaitUntil([] { return T1::LiveWorkers() == 0; });
  }
  TForm1& Form() { return *window->form; }
};

TEST_F(ClearTest, ClearEmptiesTheResultsAndNothingElse) {
  TForm1& form = Form();
  Control<MemoPane>(form, "Memo_UrlList")->setPlainText(u"a.example"_s);
  Control<MemoPane>(form, "Memo_Log")->setPlainText(u"old result"_s);
  Control<QLabel>(form, "StatusPanel0")->setText(u"查询完成"_s);
  const QString listCaption = Control<QGroupBox>(form, "GroupBox1")->title();

  for (int click = 0; click < 2; ++click) {  // the second one on an empty pane
    SCOPED_TRACE(click);
    Control<QPushButton>(form, "Button1")->click();
    EXPECT_TRUE(Control<MemoPane>(form, "Memo_Log")->toPlainText().isEmpty());
    EXPECT_EQ(Control<MemoPane>(form, "Memo_UrlList")->toPlainText(), u"a.example"_s);
    EXPECT_EQ(Control<QGroupBox>(form, "GroupBox1")->title(), listCaption);
    EXPECT_EQ(Control<QGroupBox>(form, "GroupBox2")->title(), u"查询结果"_s);
    EXPECT_EQ(Control<QLabel>(form, "StatusPanel0")->text(), u"查询完成"_s);
    EXPECT_EQ(Control<QProgressBar>(form, "ProgressBar1")->value(), 0);
  }
}

TEST_F(ClearTest, ClearDuringARunLeavesTheRunGoingAndLaterLinesLandInTheEmptiedPane) {
  TForm1& form = Form();
  site->Hold(u"b.example"_s);
  Control<MemoPane>(form, "Memo_UrlList")->setPlainText(u"a.example\nb.example\nc.example"_s);
  Control<QPushButton>(form, "Button3")->click();
  ASSERT_TRUE(test::WaitUntil([&] { return site->Started(u"b.example"_s) == 1; }));
  ASSERT_EQ(LogLines(form), QStringList{u"a.example  A-1"_s});
  const int position = Control<QProgressBar>(form, "ProgressBar1")->value();
  const QString status0 = Control<QLabel>(form, "StatusPanel0")->text();
  const QString status1 = Control<QLabel>(form, "StatusPanel1")->text();

  Control<QPushButton>(form, "Button1")->click();

  EXPECT_TRUE(LogLines(form).isEmpty());
  EXPECT_EQ(Control<QProgressBar>(form, "ProgressBar1")->value(), position);
  EXPECT_EQ(Control<QProgressBar>(form, "ProgressBar1")->maximum(), 3);
  EXPECT_EQ(Control<QLabel>(form, "StatusPanel0")->text(), status0);
  EXPECT_EQ(Control<QLabel>(form, "StatusPanel1")->text(), status1);
  EXPECT_EQ(form.QuarnIndex(), 2);
  EXPECT_FALSE(form.RunFinished());

  site->Release(u"b.example"_s);
  ASSERT_TRUE(test::WaitUntil([&] { return RunOver(form); }));
  EXPECT_EQ(LogLines(form), (QStringList{u"b.example  B-2"_s, u"c.example  C-3"_s}));
  // The refill after b counted only what the emptied pane then held.
  EXPECT_EQ(Control<QGroupBox>(form, "GroupBox2")->title(), u"得到1个有排名网址"_s);
  EXPECT_EQ(Control<QLabel>(form, "StatusPanel0")->text(), u"查询完成"_s);
}

struct BoxRow {
  const char* name;
  QString list;
  QString workerCount;
  RecordedBox::Kind kind;
  QString text;
};

TEST(WindowBoxesTest, StartShowsItsComplaintsInBoxesTitledWithTheApplication) {
  const BoxRow rows[] = {
      {"empty list",
       {},
       u"1"_s,
       RecordedBox::Kind::Information,
       u"请输入查询内容,线程不能为空..."_s},
      {"empty worker count",
       u"a.example"_s,
       {},
       RecordedBox::Kind::Information,
       u"请输入查询内容,线程不能为空..."_s},
      // The error box ends the message with a full stop.
      {"worker count not a number", u"a.example"_s, u"x"_s, RecordedBox::Kind::Error,
       u"'x' is not a valid integer value."_s},
  };
  for (const BoxRow& row : rows) {
    SCOPED_TRACE(row.name);
    test::WindowUnderTest window(test::CannedSite::Make()->Settings());
    TForm1& form = *window.form;
    Control<MemoPane>(form, "Memo_UrlList")->setPlainText(row.list);
    Control<QLineEdit>(form, "XianCheng")->setText(row.workerCount);
    Control<QPushButton>(form, "Button3")->click();
    ASSERT_EQ(window.boxes.boxes.size(), 1);
    const RecordedBox& box = window.boxes.boxes.first();
    EXPECT_EQ(box.kind, row.kind);
    EXPECT_EQ(box.title, u"Corvand"_s);
    EXPECT_EQ(box.text, row.text);
    EXPECT_EQ(box.owner, &form);
  }
}

void Click(QWidget* widget) {
  const QPointF inside(2, 2);
  QMouseEvent press(QEvent::MouseButtonPress, inside, widget->mapToGlobal(inside), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, inside, widget->mapToGlobal(inside),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

struct LinkRow {
  const char* control;
  QString address;
};

TEST(WindowLinksTest, EachLinkHandsItsAddressToTheDesktopAsItStands) {
  const QString publisher = QString::fromUtf8(config::kPublisherWebAddress);
  const QString sister = QString::fromUtf8(config::kSisterSiteHost);
  const LinkRow rows[] = {
      {"Button6", u"http://"_s + publisher + u"/?qq=ICP1.01.20140828"_s},
      {"Label1", u"http://"_s + publisher + u"/?qq=ICP1.01.20140828"_s},
      {"Button7", u"http://"_s + sister + u"/?qq=ICP1.01.20140828"_s},
      {"Label7", u"http://"_s + publisher + u"/XiaZai/?cls=12&ICP1.01.20140828"_s},
  };
  test::WindowUnderTest window;
  TForm1& form = *window.form;
  form.show();
  for (const LinkRow& row : rows) {
    SCOPED_TRACE(row.control);
    window.opener.addresses.clear();
    window.opener.owners.clear();
    QWidget* control = form.findChild<QWidget*>(QString::fromLatin1(row.control));
    ASSERT_NE(control, nullptr);
    // Twice: nothing is remembered between clicks.
    for (int i = 0; i < 2; ++i) {
      if (auto* button = qobject_cast<QPushButton*>(control)) {
        button->click();
      } else {
        Click(control);
      }
    }
    EXPECT_EQ(window.opener.addresses, (QStringList{row.address, row.address}));
    EXPECT_EQ(window.opener.owners, (QList<QWidget*>{&form, &form}));
  }
  EXPECT_EQ(form.windowTitle(), u"Corvand1.01.20140828"_s);
}

TEST(WindowLinksTest, AClickDuringARunLeavesTheRunAlone) {
  auto site = test::CannedSite::Make();
  site->Serve(u"a.example"_s, test::FiledPage(u"A-1"_s));
  site->Hold(u"a.example"_s);
  test::WindowUnderTest window(site->Settings());
  TForm1& form = *window.form;
  Control<MemoPane>(form, "Memo_UrlList")->setPlainText(u"a.example"_s);
  Control<QPushButton>(form, "Button3")->click();
  ASSERT_TRUE(test::WaitUntil([&] { return site->Started(u"a.example"_s) == 1; }));
  Control<QPushButton>(form, "Button6")->click();
  EXPECT_EQ(window.opener.addresses.size(), 1);
  EXPECT_EQ(form.QuarnIndex(), 1);
  EXPECT_FALSE(form.RunFinished());
  site->ReleaseAll();
  ASSERT_TRUE(test::WaitUntil([&] { return RunOver(form); }));
  EXPECT_EQ(LogLines(form), QStringList{u"a.example  A-1"_s});
}

TEST(WindowExitTest, ExitClosesTheWindowAtOnceEvenDuringARun) {
  auto site = test::CannedSite::Make();
  site->Hold(u"a.example"_s);
  test::WindowUnderTest window(site->Settings());
  TForm1& form = *window.form;
  form.show();
  Control<MemoPane>(form, "Memo_UrlList")->setPlainText(u"a.example"_s);
  Control<QPushButton>(form, "Button3")->click();
  ASSERT_TRUE(test::WaitUntil([&] { return site->Started(u"a.example"_s) == 1; }));

  Control<QPushButton>(form, "Button5")->click();

  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(window.boxes.boxes.isEmpty());
  // Exit does not stop the run: the lookup under way is abandoned, not asked to stop.
  EXPECT_FALSE(form.RunFinished());
  site->ReleaseAll();
  form.CloseGate();
  ASSERT_TRUE(test::WaitUntil([] { return T1::LiveWorkers() == 0; }));
  EXPECT_TRUE(LogLines(form).isEmpty());
}

}  // namespace
}  // namespace corvand
