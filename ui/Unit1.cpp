/*
 * Builds the main window from injected services, links its controls to a run view and a run
 * controller, and routes the bound buttons, labels and actions through one exception guard. The
 * constructor creates owned open and save dialogs when none are given, publishes itself in Form1
 * and builds the layout. It then hands the controls to FormRunView and moves the settings into a
 * RunController over that view. The accessors delegate to the controller or the run view, and the
 * destructor releases them in dependency order.
 */
#include "Unit1.h"

#include "click_label.h"
#include "failure_marks.h"
#include "form_run_view.h"
#include "memo_pane.h"
#include "message_boxes.h"
#include "open_dialog.h"
#include "run/messages.h"
#include "run/run_controller.h"
#include "run_records.h"
#include "save_dialog.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <exception>

using namespace Qt::StringLiterals;

namespace corvand {

// Points at the live form: set in the constructor before any control is built, and cleared by the
// destructor only while it still points there.
TForm1* Form1 = nullptr;
// Set to "ICP" when the form is created.
QString SiteTag;

TForm1::TForm1(FormServices services, QWidget* parent)
    : QWidget(parent),
      boxes_(services.boxes),
      urlOpener_(services.urlOpener),
      memoCapacity_(services.memoCapacity),
      legacyCodePage_(services.legacyCodePage.isEmpty() ? LegacyCodePageName()
                                                        : services.legacyCodePage),
      namesSites_(services.namesSites),
      keepsHistory_(!services.settings.history.path.isEmpty()),
      siteNames_{services.settings.site.name},
      lookupAddress_(std::move(services.lookupAddress)),
      settingsSources_(std::move(services.settingsSources)),
      baseSettings_(services.settings) {
  // Site names run primary first, then each fallback in its configured order.
  for (const LookupSite& site : std::as_const(services.settings.fallbackSites)) {
    siteNames_.append(site.name);
  }
  Q_ASSERT(boxes_ && urlOpener_);
  // An owned dialog exists only when none was injected; the raw pointer refers to whichever one is
  // in use.
  if (!services.openDialog) ownOpenDialog_ = std::make_unique<QtOpenDialog>();
  OpenDialog1 = services.openDialog ? services.openDialog : ownOpenDialog_.get();
  if (!services.saveDialog) ownSaveDialog_ = std::make_unique<QtSaveDialog>();
  saveDialog_ = services.saveDialog ? services.saveDialog : ownSaveDialog_.get();
  // Reachable before the controls exist, so anything built below may already find it.
  Form1 = this;
  BuildLayout();
  SetTabOrder();
  RunViewControls controls;
  controls.window = this;
  controls.urlList = Memo_UrlList;
  controls.log = Memo_Log;
  controls.workerCount = XianCheng;
  controls.statusPanel0 = StatusPanel0;
  controls.statusPanel1 = StatusPanel1;
  controls.progressBar = ProgressBar1;
  controls.resultsBox = GroupBox2;
  controls.boxes = boxes_;
  // Each outcome from the run view reaches QuarnOutcome with the index of its line in the list.
  controls.onOutcome = [this](qint32 lineIndex, const LookupOutcome& outcome) {
    QuarnOutcome(lineIndex, outcome);
  };
  runView_ = std::make_unique<FormRunView>(std::move(controls));
  notify_.historyPath = services.settings.history.path;
  notify_.sinks = services.settings.history.notices;
  // Parented to the form, so it is deleted with the window.
  notices_ = new NoticeSending(this);
  connect(notices_, &NoticeSending::Problems, this, &TForm1::NoticesNotSent);
  // The settings are moved here, which is why the history path and notices are copied out of them
  // above.
  controller_ = std::make_unique<RunController>(*runView_, std::move(services.settings));
  BuildFailureWorkflow();
  BindEvents();
  // Runs last, once the controls exist, because it reads the version field into the title.
  FormCreate();
}

TForm1::~TForm1() {
  // The controller goes first: it closes the hand-over, so no worker reaches a control that is
  // being destroyed.
  controller_.reset();
  // The marks read the records, which go before the panes that own the marks.
  delete marks_;
  marks_ = nullptr;
  runView_.reset();
  // Another form may have taken the global since; only this form's own entry is cleared.
  if (Form1 == this) Form1 = nullptr;
}

template <typename Sender, typename Signal>
void TForm1::Bind(Sender* sender, Signal signal, void (TForm1::*handler)()) {
  // The lambda drops the signal's arguments, so parameterless handlers fit clicked, triggered and
  // textChanged alike.
  connect(sender, signal, this, [this, handler] { RunHandler(handler); });
}

// An exception thrown by any handler becomes an error box under the application title instead of
// escaping the slot; a normal return shows nothing.
void TForm1::RunHandler(void (TForm1::*handler)()) {
  QString message;
  try {
    (this->*handler)();
    return;
  } catch (const std::exception& error) {
    message = QString::fromUtf8(error.what());
  } catch (...) {
    message = u"Unknown exception"_s;
  }
  boxes_->Error(this, kApplicationTitle.toString(), WithFullStop(message));
}

void TForm1::BindEvents() {
  Bind(Button1, &QPushButton::clicked, &TForm1::Button1Click);
  Bind(Button2, &QPushButton::clicked, &TForm1::Button2Click);
  Bind(Button3, &QPushButton::clicked, &TForm1::Button3Click);
  Bind(Button4, &QPushButton::clicked, &TForm1::Button4Click);
  Bind(Button5, &QPushButton::clicked, &TForm1::Button5Click);
  Bind(Button6, &QPushButton::clicked, &TForm1::Button6Click);
  Bind(Button7, &QPushButton::clicked, &TForm1::Button7Click);
  Bind(Label1, &ClickLabel::clicked, &TForm1::Label1Click);
  Bind(Label7, &ClickLabel::clicked, &TForm1::Label7Click);
  Bind(Memo_UrlList, &QPlainTextEdit::textChanged, &TForm1::Memo_UrlListChange);
  Bind(ExportResultsAction, &QAction::triggered, &TForm1::ExportResultsClick);
  Bind(CopyFailedAction, &QAction::triggered, &TForm1::CopyFailedClick);
  Bind(KeepFailedAction, &QAction::triggered, &TForm1::KeepFailedClick);
  Bind(RequeryFailedAction, &QAction::triggered, &TForm1::RequeryFailedClick);
  Bind(SettingsAction, &QAction::triggered, &TForm1::SettingsClick);
}

void TForm1::FormCreate() {
  SiteTag = u"ICP"_s;
  // The version text is appended to the title the layout set.
  setWindowTitle(windowTitle() + Edit_SoftVer->text());
}

qint32 TForm1::QuarnIndex() const {
  return controller_->QuarnIndex();
}

bool TForm1::RunFinished() const {
  return controller_->RunFinished();
}

const TextLines& TForm1::UrlListLines() const {
  return runView_->UrlListView();
}

const TextLines& TForm1::LogLines() const {
  // Read straight from the pane, which holds every line once the ones waiting are in.
  runView_->FlushResults();
  return runView_->LogView();
}

void TForm1::CloseGate() {
  controller_->CloseGate();
}

}  // namespace corvand
