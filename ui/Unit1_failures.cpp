// The failure workflow of the window: the last run's records, the marks of its failed lines,
// the end text that owns up to failures, the export, and the failed domains taken back into
// the list for another run.
#include "Unit1.h"

#include "export_results.h"
#include "failure_marks.h"
#include "failure_text.h"
#include "memo_pane.h"
#include "message_boxes.h"
#include "pane_menus.h"
#include "run/messages.h"
#include "run/run_controller.h"
#include "run_records.h"
#include "save_dialog.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTextCursor>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

QAction* MakeAction(QWidget* owner, const QString& name, const QString& text) {
  auto* action = new QAction(text, owner);
  action->setObjectName(name);
  action->setEnabled(false);
  return action;
}

}  // namespace

void TForm1::BuildFailureWorkflow() {
  records_ = std::make_unique<RunRecords>(namesSites_);
  marks_ = new FailureMarks(*Memo_UrlList, *records_);
  ExportResultsAction = MakeAction(Memo_Log, u"ExportResultsAction"_s, u"导出结果…"_s);
  CopyFailedAction = MakeAction(Memo_UrlList, u"CopyFailedAction"_s, u"复制查询失败的域名"_s);
  KeepFailedAction = MakeAction(Memo_UrlList, u"KeepFailedAction"_s, u"只保留查询失败的域名"_s);
  new PaneMenu(*Memo_Log, {ExportResultsAction});
  new PaneMenu(*Memo_UrlList, {CopyFailedAction, KeepFailedAction});
  connect(controller_.get(), &RunController::RunStarted, this, &TForm1::QuarnRunStarted);
  connect(controller_.get(), &RunController::LastWorkerGone, this, &TForm1::QuarnRunOver);
}

void TForm1::QuarnRunStarted(int lineCount) {
  runOver_ = false;
  // The list as Start found it: a line that the run never looks up still has its domain.
  records_->Begin(lineCount, Memo_UrlList->document()->toRawText());
  StatusPanel0->setToolTip({});
  marks_->Follow();
  UpdateFailureActions();
}

void TForm1::QuarnOutcome(qint32 lineIndex, const LookupOutcome& outcome) {
  records_->Record(lineIndex, outcome);
  if (outcome.status == LookupOutcome::Status::Failed) marks_->FailureRecorded();
}

// With several workers "查询完成" comes while lookups are still under way; only now is every
// outcome in, so only now can the count be told. A stopped run keeps its texts.
void TForm1::QuarnRunOver() {
  runOver_ = true;
  if (!controller_->RunStopped()) {
    const QString text = RunEndText(*records_);
    if (!text.isEmpty()) {
      StatusPanel0->setText(text);
      // The panel is narrower than a reason; the whole text is a hover away.
      StatusPanel0->setToolTip(text);
    }
  }
  marks_->Settle();
  UpdateFailureActions();
}

void TForm1::UpdateFailureActions() {
  const bool failures = runOver_ && records_->FailedCount() > 0;
  ExportResultsAction->setEnabled(runOver_ && records_->HasRun());
  CopyFailedAction->setEnabled(failures);
  KeepFailedAction->setEnabled(failures);
}

void TForm1::ExportResultsClick() {
  if (!runOver_ || !records_->HasRun()) return;
  const std::optional<SaveChoice> choice =
      saveDialog_->Execute(this, u"导出结果"_s, ExportNameFilters());
  if (!choice) return;
  const QString error =
      SaveExport(choice->path, *records_, ExportFormatFor(choice->path, choice->nameFilter));
  if (!error.isEmpty()) boxes_->Error(this, kApplicationTitle.toString(), WithFullStop(error));
}

void TForm1::CopyFailedClick() {
  if (!runOver_) return;
  const QStringList domains = records_->FailedDomains();
  if (domains.isEmpty()) return;
  QGuiApplication::clipboard()->setText(domains.join(u'\n'));
}

// One edit of the document, so one undo brings the whole list back; the counter and the marks
// hear of it as of any edit.
void TForm1::KeepFailedClick() {
  if (!runOver_) return;
  const QStringList domains = records_->FailedDomains();
  if (domains.isEmpty()) return;
  QTextCursor cursor(Memo_UrlList->document());
  cursor.beginEditBlock();
  cursor.select(QTextCursor::Document);
  cursor.insertText(domains.join(u'\n'));
  cursor.endEditBlock();
  Memo_UrlList->setTextCursor(cursor);
}

}  // namespace corvand
