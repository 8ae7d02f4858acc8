#include "form_run_view.h"

#include "failure_text.h"
#include "message_boxes.h"
#include "paint_pacer.h"
#include "panel_text.h"
#include "run/messages.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <cstdio>
#include <utility>

using namespace Qt::StringLiterals;

namespace corvand {

FormRunView::FormRunView(RunViewControls controls)
    : controls_(std::move(controls)),
      urlList_(*controls_.urlList),
      log_(*controls_.log),
      feed_(*controls_.log) {
  // A run changes the window with every lookup; it is painted once a frame. Whatever asks for
  // the paint (the result lines, the status bar, the user), the lines waiting are in it.
  auto* pacer = new PaintPacer(*controls_.window);
  QObject::connect(pacer, &PaintPacer::AboutToPaint, &feed_, &ResultsFeed::Flush);
}

void FormRunView::FlushResults() {
  feed_.Flush();
}

QString FormRunView::WorkerCountText() const {
  return controls_.workerCount->text();
}

void FormRunView::SetStatusText(int panel, const QString& text) {
  if (panel == 0) {
    // The engine names the built-in site as the command line does; the window in Chinese.
    static const QString kBuiltInChanged = SiteChangedText(kBuiltInSiteName.toString());
    const QString shown =
        text == kBuiltInChanged ? SiteChangedText(kBuiltInSiteShownName.toString()) : text;
    QLabel& label = *controls_.statusPanel0;
    label.setText(shown);
    // These texts stay as they are; one too long for the panel is whole in its tooltip.
    const bool fits = QFontMetrics(label.font()).horizontalAdvance(shown) <= PanelTextWidth(label);
    label.setToolTip(fits ? QString() : shown);
  } else if (panel == 1) {
    controls_.statusPanel1->setText(text);
  }
}

void FormRunView::SetProgressRange(int minimum, int maximum) {
  controls_.progressBar->setRange(minimum, maximum);
}

void FormRunView::SetProgressStep(int step) {
  progressStep_ = step;
}

void FormRunView::SetProgressPosition(int position) {
  controls_.progressBar->setValue(position);
}

void FormRunView::StepProgress() {
  // The bar stops at its end rather than wrapping round to the start, which would look like a
  // run beginning again.
  QProgressBar& bar = *controls_.progressBar;
  const qint64 next = qint64{bar.value()} + progressStep_;
  bar.setValue(static_cast<int>(qBound(qint64{bar.minimum()}, next, qint64{bar.maximum()})));
}

void FormRunView::SetResultsCaption(const QString& caption) {
  controls_.resultsBox->setTitle(caption);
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
