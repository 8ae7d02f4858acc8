// TForm1, the one window of the application: its controls, its handlers and the run it drives.
#pragma once

#include "domain_list_file.h"
#include "failure_text.h"
#include "notice_sending.h"
#include "run/Unit2.h"
#include "window_settings.h"

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;

namespace corvand {

class ClickLabel;
class FailureMarks;
class FormRunView;
struct LookupOutcome;
class MemoPane;
class MessageBoxes;
class OpenDialog;
class RunController;
class RunRecords;
class SaveDialog;
class UrlOpener;

// What the window needs from outside: how lookups are made, and where boxes and links go.
struct FormServices {
  LookupSettings settings;
  MessageBoxes* boxes = nullptr;   // not owned; must outlive the window
  UrlOpener* urlOpener = nullptr;  // not owned; must outlive the window
  // The import: the file dialog (not owned; null: the window's own), what the list pane takes
  // at most, and the code page of files without a mark (empty: the system's legacy one).
  OpenDialog* openDialog = nullptr;
  MemoCapacity memoCapacity;
  QByteArray legacyCodePage;
  // The export's save dialog (not owned; null: the window's own).
  SaveDialog* saveDialog = nullptr;
  // The sites were described: the records, the export and the tooltips name the site asked.
  bool namesSites = false;
  // The lookup site's address as given, and where: named when the site never answers.
  LookupAddressOrigin lookupAddress;
  // Where `settings` came from: the settings dialog edits that file, and the next Start reads
  // it again through the same sources. Unset: the window offers no settings dialog.
  std::optional<WindowSettingsSources> settingsSources;
};

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(FormServices services, QWidget* parent = nullptr);
  ~TForm1() override;

  // Handlers.
  void Button2Click();
  void Button3Click();
  void QuarnRun(T1* Sender);
  void QuarnExit();
  void Button4Click();
  void Button1Click();
  void Label1Click();
  void Memo_UrlListChange();
  void Button6Click();
  void FormCreate();
  void Button5Click();
  void Label7Click();
  void Button7Click();
  void ExportResultsClick();
  void CopyFailedClick();
  void KeepFailedClick();
  void RequeryFailedClick();
  void SettingsClick();

  // Imports the domain list file at `path` into the list, as the import button does with the
  // file chosen in its dialog.
  void QuarnImport(const QString& path);

  // The run state, kept by the run controller.
  qint32 QuarnIndex() const;
  bool RunFinished() const;
  RunController& Controller() { return *controller_; }

  // The panes as the engine sees them: text lines between line breaks.
  const TextLines& UrlListLines() const;
  const TextLines& LogLines() const;

  // The records of the last run, one per list line it covered.
  const RunRecords& LastRunRecords() const { return *records_; }
  const FailureMarks& FailedLineMarks() const { return *marks_; }

  // For shutdown: from now on nothing a worker hands over reaches the window.
  void CloseGate();

 private:
  // Every lookup of the current run, as the run view hears of it.
  void QuarnOutcome(qint32 lineIndex, const LookupOutcome& outcome);
  void BuildLayout();
  void SetTabOrder();
  void BindEvents();
  // The failure workflow: records, marks, menus and the truthful end of a run.
  void BuildFailureWorkflow();
  void QuarnRunStarted(int lineCount);
  void QuarnRequeryStarted(int lineCount);
  // What Start and a re-query share: the run's own counts, the marks, the actions.
  void QuarnFollowRun();
  void QuarnRunOver();
  void UpdateFailureActions();
  // The settings file as the dialog saved it, read as the start reads it, for the next run.
  void TakeSavedSettings();
  // What the window keeps of the settings, once the run that takes them has begun.
  void UseNextSettings();
  // Connects a control's signal to a handler that runs inside RunHandler.
  template <typename Sender, typename Signal>
  void Bind(Sender* sender, Signal signal, void (TForm1::*handler)());
  // An exception escaping a handler is shown in the error box here, at the handler's edge:
  // unwinding through Qt's signal dispatch instead would leak what Qt's frames hold.
  void RunHandler(void (TForm1::*handler)());

  MessageBoxes* boxes_;
  UrlOpener* urlOpener_;
  std::unique_ptr<OpenDialog> ownOpenDialog_;
  MemoCapacity memoCapacity_;
  QByteArray legacyCodePage_;
  std::unique_ptr<SaveDialog> ownSaveDialog_;
  SaveDialog* saveDialog_ = nullptr;
  // Where the export's dialog opens: the last export's file, or the folder of the list last
  // imported, whichever came last; empty for the documents folder.
  QString exportStart_;
  bool namesSites_ = false;
  // Runs judge their answers against a history: the export offers the changes alone.
  bool keepsHistory_ = false;
  // After each run with History=on and Notify= set: its changes to the sinks.
  NotifySettings notify_;
  NoticeSending* notices_ = nullptr;
  void NoticesNotSent(const QStringList& problems);
  std::unique_ptr<RunRecords> records_;
  FailureMarks* marks_ = nullptr;  // owned by Memo_UrlList
  // The run's workers have all gone (or no run was made): its records are complete.
  bool runOver_ = true;
  // The current run's lookups (stopped ones not counted), and those that got no reply at all.
  int runLookups_ = 0;
  int runNoReplies_ = 0;
  // The run's sites in the order they are asked, and those after the first that answered.
  QStringList siteNames_;
  FallbackCount runFallbacks_;
  LookupAddressOrigin lookupAddress_;
  std::optional<WindowSettingsSources> settingsSources_;
  // The settings the window was given, on which the settings file's are laid again.
  LookupSettings baseSettings_;
  // Saved in the dialog and not yet taken by a run.
  std::optional<WindowLookupSettings> nextSettings_;
  std::unique_ptr<FormRunView> runView_;
  std::unique_ptr<RunController> controller_;

  // The controls. The window owns them all; the pointers stay valid as long as it lives.
  // Outside the window they are found by their object names, which match these.
  // The layout's HTTP client component has no counterpart: every lookup makes its own.
  ClickLabel* Label1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  MemoPane* Memo_UrlList = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  MemoPane* Memo_Log = nullptr;
  QGroupBox* GroupBox4 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QPushButton* Button2 = nullptr;
  QLineEdit* XianCheng = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button4 = nullptr;
  QPushButton* Button1 = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QLabel* Label5 = nullptr;
  QPushButton* Button5 = nullptr;
  QPushButton* Button6 = nullptr;
  QLineEdit* Edit_SoftVer = nullptr;
  ClickLabel* Label7 = nullptr;
  QPushButton* Button7 = nullptr;
  // The two panels of StatusBar1.
  QLabel* StatusPanel0 = nullptr;
  QLabel* StatusPanel1 = nullptr;
  // The file-open dialog of the import.
  OpenDialog* OpenDialog1 = nullptr;
  // The context menus' own actions: on Memo_Log the export (also Ctrl+S anywhere in the
  // window), on Memo_UrlList the three for the last run's failed domains. Owned by their panes.
  QAction* ExportResultsAction = nullptr;
  QAction* CopyFailedAction = nullptr;
  QAction* KeepFailedAction = nullptr;
  QAction* RequeryFailedAction = nullptr;
  // On both panes' menus and Ctrl+, anywhere in the window: the settings dialog.
  QAction* SettingsAction = nullptr;
};

// The one window, from the moment its object exists until it is destroyed.
extern TForm1* Form1;

// The site tag of the publisher links: empty until FormCreate sets it.
extern QString SiteTag;

}  // namespace corvand
