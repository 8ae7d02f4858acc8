// The settings dialog through the real window: reached from either pane's menu and Ctrl+,,
// checking values as the start does, saving to the settings file with its other keys kept, and
// the next Start running with what was saved.
#include "fake_policy_clock.h"
#include "history/history_store.h"
#include "memo_pane.h"
#include "pane_menus.h"
#include "pushback_site.h"
#include "run/run_controller.h"
#include "settings_dialog.h"
#include "wait.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace corvand {
namespace {

using test::Control;

class WindowSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  void TearDown() override {
    if (form_) form_->Controller().QuarnExit();
    EXPECT_TRUE(test::WaitUntil([] { return T1::LiveWorkers() == 0; }));
    form_.reset();
  }

  QString FilePath() const { return dir_.filePath(u"corvand.ini"_s); }
  void WriteFile(const QByteArray& text) {
    QFile file(FilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  QByteArray FileText() const {
    QFile file(FilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // The window as the start makes it from the file.
  void Open() {
    WindowSettingsSources sources;
    sources.sites.settingsFile = FilePath();
    sources.sites.buildDefault = site_.BaseUrl();
    sources.historyPath = dir_.filePath(u"history.sqlite"_s);
    const WindowSettingsRead read = ReadWindowSettings(sources.sites);
    ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
    LookupSettings base;
    base.clock = clock_;
    base.policy.jitter = false;
    WindowLookupSettings made = MakeWindowLookupSettings(read, sources.historyPath, base);
    FormServices services;
    services.settings = std::move(made.settings);
    services.lookupAddress = made.lookupAddress;
    services.settingsSources = sources;
    services.boxes = &boxes_;
    services.urlOpener = &opener_;
    form_ = std::make_unique<TForm1>(std::move(services));
    form_->show();
  }

  // Through the pane's context menu, as a user would.
  SettingsDialog* OpenDialogFromMenu(const char* pane) {
    auto* menu = Control<MemoPane>(*form_, pane)->findChild<PaneMenu*>();
    if (!menu) return nullptr;
    const std::unique_ptr<QMenu> built = menu->Build();
    for (QAction* action : built->actions()) {
      if (action->text() == u"设置…"_s) action->trigger();
    }
    return Dialog();
  }
  SettingsDialog* Dialog() const {
    // A closed one lingers, hidden, until the event loop deletes it.
    for (auto* dialog : form_->findChildren<SettingsDialog*>(u"SettingsDialog"_s)) {
      if (dialog->isVisible()) return dialog;
    }
    return nullptr;
  }
  static void Set(SettingsDialog& dialog, const char* name, const QString& text) {
    Control<QLineEdit>(dialog, name)->setText(text);
  }
  static void Save(SettingsDialog& dialog) {
    Control<QPushButton>(dialog, "SettingsSave")->click();
  }

  void Start(const QString& list) {
    Control<MemoPane>(*form_, "Memo_UrlList")->setPlainText(list);
    Control<QPushButton>(*form_, "Button3")->click();
  }
  bool RunOver() const {
    return form_->RunFinished() && Control<QAction>(*form_, "ExportResultsAction")->isEnabled();
  }

  QTemporaryDir dir_;
  test::PushbackSite site_;
  std::shared_ptr<test::FakePolicyClock> clock_ = std::make_shared<test::FakePolicyClock>();
  test::RecordingBoxes boxes_;
  test::RecordingOpener opener_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(WindowSettingsTest, SavedDelayAndControlDomainKeepOtherKeysAndRuleTheNextStart) {
  site_.FileEveryDomain();
  WriteFile("LookupBaseUrl=" + site_.BaseUrl().toUtf8() +
            "\nMaxWaitS=120\nOwnNote=kept\n\n[Extra]\nThing=1\n");
  Open();
  // A first run without a delay or a control domain.
  Start(u"a.example\nb.example"_s);
  ASSERT_TRUE(test::WaitUntil([&] { return RunOver(); }));
  EXPECT_EQ(site_.Domains(), (QStringList{u"a.example"_s, u"b.example"_s}));
  EXPECT_EQ(clock_->Elapsed(), 0ms);

  SettingsDialog* dialog = OpenDialogFromMenu("Memo_Log");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Control<QLineEdit>(*dialog, "SettingsMaxWaitS")->text(), u"120"_s);
  Set(*dialog, "SettingsDelayMs", u"5000"_s);
  Set(*dialog, "SettingsControlDomain", u"control.example"_s);
  Save(*dialog);
  EXPECT_EQ(Dialog(), nullptr) << "a saved dialog closes";
  EXPECT_TRUE(boxes_.boxes.isEmpty());

  {
    const QSettings file(FilePath(), QSettings::IniFormat);
    EXPECT_EQ(file.value(u"DelayMs"_s).toString(), u"5000"_s);
    EXPECT_EQ(file.value(u"ControlDomain"_s).toString(), u"control.example"_s);
    EXPECT_EQ(file.value(u"LookupBaseUrl"_s).toString(), site_.BaseUrl());
    EXPECT_EQ(file.value(u"MaxWaitS"_s).toString(), u"120"_s);
    EXPECT_EQ(file.value(u"OwnNote"_s).toString(), u"kept"_s);
    EXPECT_EQ(file.value(u"Extra/Thing"_s).toString(), u"1"_s);
  }
  // No copy is left beside the file.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"corvand.ini"_s});

  // The next Start asks the control domain first, and spaces its requests by the delay.
  const std::chrono::milliseconds before = clock_->Elapsed();
  Start(u"c.example\nd.example"_s);
  ASSERT_TRUE(test::WaitUntil([&] { return RunOver(); }));
  const QStringList asked = site_.Domains().mid(2);
  ASSERT_FALSE(asked.isEmpty());
  EXPECT_EQ(asked.first(), u"control.example"_s);
  EXPECT_TRUE(asked.contains(u"c.example"_s) && asked.contains(u"d.example"_s));
  EXPECT_GE(clock_->Elapsed() - before, (asked.size() - 1) * 5000ms);
  EXPECT_EQ(form_->Controller().Policy()->Options().delay, 5000ms);
}

TEST_F(WindowSettingsTest, ShortcutOpensTheDialogAndARunInProgressKeepsItsSettings) {
  site_.FileEveryDomain();
  WriteFile("LookupBaseUrl=" + site_.BaseUrl().toUtf8() + "\n");
  Open();
  site_.GoDown();  // the run waits on the site while the settings change
  Start(u"a.example"_s);
  const std::shared_ptr<FetchPolicy> running = form_->Controller().Policy();
  form_->activateWindow();
  ASSERT_TRUE(test::WaitUntil([&] { return form_->isActiveWindow(); }));
  Control<MemoPane>(*form_, "Memo_UrlList")->setFocus();
  QTest::keyClick(Control<MemoPane>(*form_, "Memo_UrlList"), Qt::Key_Comma, Qt::ControlModifier);
  SettingsDialog* dialog = Dialog();
  ASSERT_NE(dialog, nullptr);
  Set(*dialog, "SettingsDelayMs", u"250"_s);
  Save(*dialog);
  EXPECT_EQ(running->Options().delay, 0ms);
  EXPECT_EQ(form_->Controller().Policy(), running);
  form_->Controller().QuarnExit();
  site_.ComeBack();
  Start(u"a.example"_s);
  EXPECT_EQ(form_->Controller().Policy()->Options().delay, 250ms);
}

struct RefusedRow {
  const char* name;
  const char* field;
  QString value;
  QString words;  // in the box the start shows for the same file
};

TEST_F(WindowSettingsTest, BadValuesAreRefusedWithTheStartsWordsAndNothingIsWritten) {
  const RefusedRow rows[] = {
      {"delay over its bound", "SettingsDelayMs", u"3600001"_s, u"设置文件中的查询设置无法使用"_s},
      {"delay not a number", "SettingsDelayMs", u"soon"_s, u"设置文件中的查询设置无法使用"_s},
      {"proxy with credentials", "SettingsProxy", u"http://me:secret@127.0.0.1:8080"_s,
       u"无法使用代理服务器地址"_s},
      {"lookup address not http", "SettingsLookupBaseUrl", u"ftp://example.com/"_s,
       u"无法使用查询网站地址"_s},
      {"a site not described", "SettingsSites", u"nowhere"_s, u"对查询网站的描述无法使用"_s},
      {"max age without history", "SettingsMaxAge", u"7d"_s, u"历史记录设置无法使用"_s},
  };
  const QByteArray original = "LookupBaseUrl=" + site_.BaseUrl().toUtf8() + "\nRetries=2\n";
  WriteFile(original);
  Open();
  for (const RefusedRow& row : rows) {
    SCOPED_TRACE(row.name);
    SettingsDialog* dialog = OpenDialogFromMenu("Memo_UrlList");
    ASSERT_NE(dialog, nullptr);
    Set(*dialog, row.field, row.value);
    Save(*dialog);
    ASSERT_EQ(Dialog(), dialog) << "the dialog stays open";
    auto* error = Control<QLabel>(*dialog, "SettingsError");
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().contains(row.words)) << error->text().toStdString();
    // The file named is the user's, never the copy the values were tried in.
    if (row.words.contains(u"设置"_s) && error->text().contains(u".ini"_s)) {
      EXPECT_TRUE(error->text().contains(FilePath())) << error->text().toStdString();
    }
    EXPECT_FALSE(error->text().contains(u"重新启动"_s));
    EXPECT_EQ(FileText(), original);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{u"corvand.ini"_s});
    Control<QPushButton>(*dialog, "SettingsCancel")->click();
    EXPECT_EQ(Dialog(), nullptr);
  }
  // The proxy's password is not repeated.
  SettingsDialog* dialog = OpenDialogFromMenu("Memo_Log");
  ASSERT_NE(dialog, nullptr);
  Set(*dialog, "SettingsProxy", u"http://me:secret@127.0.0.1:8080"_s);
  Save(*dialog);
  EXPECT_FALSE(Control<QLabel>(*dialog, "SettingsError")->text().contains(u"secret"_s));
}

TEST_F(WindowSettingsTest, MistypedKeysAreListed) {
  WriteFile("LookupBaseUrl=" + site_.BaseUrl().toUtf8() + "\ndelayms=5\nRetries=1\n");
  Open();
  SettingsDialog* dialog = OpenDialogFromMenu("Memo_Log");
  ASSERT_NE(dialog, nullptr);
  auto* list = Control<QListWidget>(*dialog, "SettingsWarnings");
  EXPECT_TRUE(list->isVisible());
  ASSERT_EQ(list->count(), 1);
  EXPECT_TRUE(list->item(0)->text().contains(u"\"DelayMs\""_s))
      << list->item(0)->text().toStdString();
  EXPECT_TRUE(list->item(0)->text().contains(u":2:"_s));
  // A clean file lists none.
  Control<QPushButton>(*dialog, "SettingsCancel")->click();
  WriteFile("Retries=1\n");
  dialog = OpenDialogFromMenu("Memo_Log");
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(Control<QListWidget>(*dialog, "SettingsWarnings")->isVisible());
}

}  // namespace
}  // namespace corvand

namespace corvand {
namespace {

TEST_F(WindowSettingsTest, WithHistoryOnAndNotifySetEachRunsChangesGoToTheSinks) {
  const QString feed = dir_.filePath(u"changes.atom"_s);
  WriteFile("History=on\nNotify=feed\n[notify.feed]\nKind=atom\nFile=" + feed.toUtf8() + "\n");
  site_.File(u"a.example"_s, u"京ICP备1号"_s);
  {
    // The history had it not filed: this run finds it newly filed.
    auto store = HistoryStore::Open(dir_.filePath(u"history.sqlite"_s));
    store->Record(u"a.example"_s, site_.BaseUrl(), {AnswerStatus::NotFiled, {}});
  }
  Open();
  Start(u"a.example\nb.example"_s);
  ASSERT_TRUE(test::WaitUntil([this] { return RunOver(); }));
  ASSERT_TRUE(test::WaitUntil([&feed] { return QFile::exists(feed); }));
  QFile file(feed);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray atom = file.readAll();
  EXPECT_EQ(atom.count("<entry>"), 1);
  EXPECT_TRUE(atom.contains(u"newly-filed: a.example"_s.toUtf8()));
}

TEST_F(WindowSettingsTest, NotifyWithoutTheHistoryOrWithAnUnknownSinkStopsTheStart) {
  const struct {
    const char* name;
    QByteArray ini;
    QString error;
  } rows[] = {
      {"history off", "Notify=feed\n[notify.feed]\nKind=atom\nFile=/tmp/f.atom\n",
       u"Notify in PATH needs History=on: the notices are sent from the history"_s},
      {"no such group", "History=on\nNotify=pager\n",
       u"there is no [notify.pager] group in PATH"_s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(row.ini);
    SiteSources sources;
    sources.settingsFile = FilePath();
    sources.buildDefault = site_.BaseUrl();
    const WindowSettingsRead read = ReadWindowSettings(sources);
    EXPECT_EQ(read.error, QString(row.error).replace(u"PATH"_s, FilePath()));
    EXPECT_TRUE(read.boxText.startsWith(u"设置文件中的通知设置"_s)) << read.boxText.toStdString();
  }
}

}  // namespace
}  // namespace corvand
