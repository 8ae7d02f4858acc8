#include "form_run_view.h"

#include "failure_text.h"
#include "message_boxes.h"
#include "paint_pacer.h"
#include "run/messages.h"

#include <QLineEdit>
#include <cstdio>
#include <utility>

using namespace Qt::StringLiterals;

namespace corvand {

FormRunView::FormRunView(RunViewControls controls)
    : controls_(std::move(controls)),
      urlList_(*controls_.urlList),
      log_(*controls_.log),
      feed_(*controls_.log),
      status_(*controls_.statusPanel0, *controls_.statusPanel1, *controls_.progressBar,
              *controls_.resultsBox) {
  // A run changes the window with every lookup; it is painted once a frame. Whatever asks for
  // the paint (the result lines, the status bar, the user), the lines and texts waiting are
  // in it.
  auto* pacer = new PaintPacer(*controls_.window);
  QObject::connect(pacer, &PaintPacer::AboutToPaint, &feed_, &ResultsFeed::Flush);
  QObject::connect(pacer, &PaintPacer::AboutToPaint, &status_, &StatusFeed::Flush);
}

void FormRunView::FlushResults() {
  feed_.Flush();
}

void FormRunView::ShowNow() {
  feed_.Flush();
  status_.Flush();
}

QString FormRunView::WorkerCountText() const {
  return controls_.workerCount->text();
}

void FormRunView::SetStatusText(int panel, const QString& text) {
  if (panel == 0) {
    // The engine names the built-in site as the command line does; the window in Chinese.
    static const QString kBuiltInChanged = SiteChangedText(kBuiltInSiteName.toString());
    status_.SetPanel0(text == kBuiltInChanged ? SiteChangedText(kBuiltInSiteShownName.toString())
                                              : text);
  } else if (panel == 1) {
    status_.SetPanel1(text);
  }
}

void FormRunView::SetProgressRange(int minimum, int maximum) {
  status_.SetProgressRange(minimum, maximum);
}

void FormRunView::SetProgressStep(int step) {
  progressStep_ = step;
}

void FormRunView::SetProgressPosition(int position) {
  status_.SetProgressPosition(position);
}

void FormRunView::StepProgress() {
  status_.StepProgress(progressStep_);
}

void FormRunView::SetResultsCaption(const QString& caption) {
  status_.SetResultsCaption(caption);
}

void FormRunView::ShowMessage(const QString& text) {
  controls_.boxes->Information(controls_.window, kApplicationTitle.toString(), text);
}

void FormRunView::ShowError(const QString& message) {
  controls_.boxes->Error(controls_.window, kApplicationTitle.toString(), WithFullStop(message));
}

void FormRunView::ShowHistoryWarning(const QString& text) {
  std::fputs(("corvand: warning: " + text.toUtf8() + '\n').constData(), stderr);
  std::fflush(stderr);
  controls_.boxes->Warning(controls_.window, kApplicationTitle.toString(),
                           u"历史记录无法使用，这次查询不读取也不保存历史记录：\n"_s + text);
}

void FormRunView::ReportOutcome(qint32 lineIndex, const LookupOutcome& outcome) {
  controls_.onOutcome(lineIndex, outcome);
}

}  // namespace corvand
