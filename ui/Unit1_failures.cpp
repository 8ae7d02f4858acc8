// The failure workflow of the window: the last run's records, the marks of its failed lines,
// the end text that owns up to failures, the export, the failed domains taken back into the
// list for another run, and the re-query of the failed lines that keeps the other results.
#include "Unit1.h"

#include "change_text.h"
#include "export_results.h"
#include "failure_marks.h"
#include "failure_text.h"
#include "form_run_view.h"
#include "memo_pane.h"
#include "message_boxes.h"
#include "pane_menus.h"
#include "panel_text.h"

#include <cstdio>
#include "run/messages.h"
#include "run/run_controller.h"
#include "run_records.h"
#include "save_dialog.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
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
  RequeryFailedAction = MakeAction(Memo_UrlList, u"RequeryFailedAction"_s, u"重新查询失败的域名"_s);
  // Ctrl+S wherever the focus is in the window, and shown beside the menu entry.
  ExportResultsAction->setShortcut(QKeySequence::Save);
  ExportResultsAction->setShortcutContext(Qt::WindowShortcut);
  addAction(ExportResultsAction);
  SettingsAction = new QAction(u"设置…"_s, this);
  SettingsAction->setObjectName(u"SettingsAction"_s);
  SettingsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  SettingsAction->setShortcutContext(Qt::WindowShortcut);
  SettingsAction->setEnabled(settingsSources_.has_value());
  addAction(SettingsAction);
  new PaneMenu(*Memo_Log, {ExportResultsAction, SettingsAction});
  new PaneMenu(*Memo_UrlList,
               {CopyFailedAction, KeepFailedAction, RequeryFailedAction, SettingsAction});
  connect(controller_.get(), &RunController::RunStarted, this, &TForm1::QuarnRunStarted);
  connect(controller_.get(), &RunController::RequeryStarted, this, &TForm1::QuarnRequeryStarted);
  connect(controller_.get(), &RunController::LastWorkerGone, this, &TForm1::QuarnRunOver);
  // An edit drops the marks (connected first, in FailureMarks), and with them the re-query.
  connect(Memo_UrlList, &QPlainTextEdit::textChanged, this, &TForm1::UpdateFailureActions);
}

void TForm1::QuarnRunStarted(int lineCount) {
  UseNextSettings();
  records_->SetNamesSites(namesSites_);
  // The list as Start found it: a line that the run never looks up still has its domain.
  records_->Begin(lineCount, Memo_UrlList->document()->toRawText());
  QuarnFollowRun();
}

// The records go on: each line looked up again gets its new answer, every other line keeps
// what the earlier run found, so the export holds every line's latest answer.
void TForm1::QuarnRequeryStarted(int lineCount) {
  Q_UNUSED(lineCount);
  // The records go on naming sites as the run that began them did.
  UseNextSettings();
  QuarnFollowRun();
}

void TForm1::QuarnFollowRun() {
  runOver_ = false;
  runLookups_ = 0;
  runNoReplies_ = 0;
  runFallbacks_.Begin(siteNames_);
  StatusPanel0->setToolTip({});
  marks_->Follow();
  UpdateFailureActions();
}

void TForm1::QuarnOutcome(qint32 lineIndex, const LookupOutcome& outcome) {
  const auto marked = [this, lineIndex] {
    return records_->IsFailed(lineIndex) || records_->IsChanged(lineIndex) ||
           records_->IsNoDetails(lineIndex);
  };
  const bool markedBefore = marked();
  records_->Record(lineIndex, outcome);
  if (markedBefore || marked()) marks_->FailuresChanged();
  // Every outcome comes once, final (the engine settles any doubt before it hands it out).
  if (outcome.status == LookupOutcome::Status::Skipped) return;
  ++runLookups_;
  if (NoReplyCame(outcome)) ++runNoReplies_;
  runFallbacks_.Count(outcome);
}

// With several workers "查询完成" comes while lookups are still under way; only now is every
// outcome in, so only now can the count be told. A stopped run keeps its texts.
void TForm1::QuarnRunOver() {
  runOver_ = true;
  // Every line of the run is in the pane once the run is over, painted or not, and what the
  // run last said in the panels is there before the window says its own.
  runView_->ShowNow();
  const bool stopped = controller_->RunStopped();
  if (!stopped) {
    const QString& reason = controller_->GiveUpReason();
    // The lines not looked up are marked and taken back into the list like failures.
    if (!reason.isEmpty()) records_->GiveUp(reason);
    const auto& policy = controller_->Policy();
    RunEnd end;
    end.giveUpReason = reason;
    end.fallbacks = runFallbacks_.Fallbacks([&policy](const QString& site) {
      return policy ? policy->WhyPassedOver(site) : QString();
    });
    if (policy) {
      end.blockWarning = policy->BlockWarning();
      for (const FetchPolicy::WarnedSite& site : policy->DescribedWarnedSites()) {
        end.warnedDescriptions.append({site.name, site.keys});
      }
      for (const FetchPolicy::ChangedSite& site : policy->ChangedSites()) {
        end.changedSites.append(site.name);
      }
    }
    const RunEndPanel panel = RunEndPanelText(*records_, end);
    if (!panel.text.isEmpty()) {
      // What fits the panel; the whole text, reasons and all, a hover away.
      ShowPanelText(*StatusPanel0, panel.text, panel.detail, kRunBriefLead.toString(),
                    panel.briefs);
    }
  }
  marks_->Settle();
  UpdateFailureActions();
  // A stopped run's changes are kept too: they go now, not with the next run.
  if (keepsHistory_) notices_->Send(notify_);
  // Not one reply from the site: the address is what to look at, not the domains.
  if (!stopped && runLookups_ > 0 && runNoReplies_ == runLookups_) {
    boxes_->Error(this, kApplicationTitle.toString(),
                  NoReplyAdviceText(runLookups_, lookupAddress_));
  }
}

void TForm1::NoticesNotSent(const QStringList& problems) {
  for (const QString& problem : problems) {
    std::fputs(("corvand: " + problem.toUtf8() + '\n').constData(), stderr);
  }
  std::fflush(stderr);
  // In place of the end text, which the next run writes again; every problem a hover away.
  StatusPanel0->setText(u"通知未能发送：%1"_s.arg(problems.first()));
  StatusPanel0->setToolTip(problems.join(u'\n'));
}

void TForm1::UpdateFailureActions() {
  const bool failures = runOver_ && records_->FailedCount() > 0;
  ExportResultsAction->setEnabled(runOver_ && records_->HasRun());
  CopyFailedAction->setEnabled(failures);
  KeepFailedAction->setEnabled(failures);
  // The run's line numbers name the list's lines only while the list is as the run left it.
  RequeryFailedAction->setEnabled(failures && marks_->Showing());
}

void TForm1::ExportResultsClick() {
  if (!runOver_ || !records_->HasRun()) return;
  const std::optional<SaveChoice> choice =
      saveDialog_->Execute(this, u"导出结果"_s, ExportNameFilters(keepsHistory_),
                           exportStart_.isEmpty() ? DocumentsFolder() : exportStart_);
  if (!choice) return;
  const ExportFormat format = ExportFormatFor(choice->path, choice->nameFilter);
  const QString error = SaveExport(choice->path, *records_, format);
  if (!error.isEmpty()) {
    boxes_->Error(this, kApplicationTitle.toString(), WithFullStop(error));
    return;
  }
  exportStart_ = choice->path;
  // Saying so in the panel needs no click to close. The panel shows where the file went, its
  // folder cut in the middle when the path is long; the whole path is a hover away.
  const QString said = format == ExportFormat::Changes
                           ? u"已导出%1条备案变化到 "_s.arg(records_->ChangedCount())
                           : u"已导出%1条记录到 "_s.arg(records_->LineCount());
  // Nothing the run said before may overwrite it a frame later.
  runView_->ShowNow();
  ShowPathInPanel(*StatusPanel0, said, QDir::toNativeSeparators(choice->path));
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

// Only the failed lines, looked up again; the results pane and every other line's answer stay.
void TForm1::RequeryFailedClick() {
  if (!runOver_ || !marks_->Showing()) return;
  const QList<int> lines = records_->FailedLines();
  if (lines.isEmpty()) return;
  controller_->RequeryLines(lines);
}

}  // namespace corvand
