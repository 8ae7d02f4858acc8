#include "form_run_view.h"

#include "Unit1.h"
#include "message_boxes.h"
#include "messages.h"
#include "paint_pacer.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

namespace corvand {

FormRunView::FormRunView(TForm1& form)
    : form_(form), urlList_(*form.Memo_UrlList), log_(*form.Memo_Log), feed_(*form.Memo_Log) {
  // A run changes the window with every lookup; it is painted once a frame.
  new PaintPacer(form);
}

QString FormRunView::WorkerCountText() const {
  return form_.XianCheng->text();
}

void FormRunView::SetStatusText(int panel, const QString& text) {
  if (panel == 0) {
    form_.StatusPanel0->setText(text);
  } else if (panel == 1) {
    form_.StatusPanel1->setText(text);
  }
}

void FormRunView::SetProgressRange(int minimum, int maximum) {
  form_.ProgressBar1->setRange(minimum, maximum);
}

void FormRunView::SetProgressStep(int step) {
  progressStep_ = step;
}

void FormRunView::SetProgressPosition(int position) {
  form_.ProgressBar1->setValue(position);
}

void FormRunView::StepProgress() {
  // The bar stops at its end rather than wrapping round to the start, which would look like a
  // run beginning again.
  QProgressBar& bar = *form_.ProgressBar1;
  const qint64 next = qint64{bar.value()} + progressStep_;
  bar.setValue(static_cast<int>(qBound(qint64{bar.minimum()}, next, qint64{bar.maximum()})));
}

void FormRunView::SetResultsCaption(const QString& caption) {
  form_.GroupBox2->setTitle(caption);
}

void FormRunView::ShowMessage(const QString& text) {
  form_.Boxes().Information(&form_, kApplicationTitle.toString(), text);
}

void FormRunView::ShowError(const QString& message) {
  form_.Boxes().Error(&form_, kApplicationTitle.toString(), WithFullStop(message));
}

void FormRunView::ReportOutcome(qint32 lineIndex, const LookupOutcome& outcome) {
  form_.QuarnOutcome(lineIndex, outcome);
}

}  // namespace corvand
