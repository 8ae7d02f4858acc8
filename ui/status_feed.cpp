#include "status_feed.h"

#include "paint_pacer.h"
#include "panel_text.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <utility>

namespace corvand {

StatusFeed::StatusFeed(QLabel& panel0, QLabel& panel1, QProgressBar& bar, QGroupBox& results)
    : panel0_(panel0), panel1_(panel1), bar_(bar), results_(results) {
  frame_.setSingleShot(true);
  connect(&frame_, &QTimer::timeout, this, &StatusFeed::FrameOver);
}

void StatusFeed::SetPanel0(const QString& shown) {
  panel0Text_ = shown;
  Later();
}

void StatusFeed::SetPanel1(const QString& text) {
  panel1Text_ = text;
  Later();
}

void StatusFeed::SetProgressRange(int minimum, int maximum) {
  Flush();
  bar_.setRange(minimum, maximum);
}

void StatusFeed::SetProgressPosition(int position) {
  Flush();
  bar_.setValue(position);
}

void StatusFeed::StepProgress(int step) {
  const qint64 next = qint64{barValue_.value_or(bar_.value())} + step;
  barValue_ = static_cast<int>(qBound(qint64{bar_.minimum()}, next, qint64{bar_.maximum()}));
  Later();
}

void StatusFeed::SetResultsCaption(const QString& caption) {
  caption_ = caption;
  Later();
}

void StatusFeed::Flush() {
  Apply();
  // Nothing is left for the handler's own turn; a frame under way goes on gathering.
  if (phase_ == Phase::Soon) phase_ = Phase::Quiet;
}

bool StatusFeed::Waiting() const {
  return panel0Text_ || panel1Text_ || barValue_ || caption_;
}

void StatusFeed::Apply() {
  if (panel0Text_) {
    const QString shown = *std::exchange(panel0Text_, std::nullopt);
    panel0_.setText(shown);
    // These texts stay as they are; one too long for the panel is whole in its tooltip.
    const bool fits =
        QFontMetrics(panel0_.font()).horizontalAdvance(shown) <= PanelTextWidth(panel0_);
    panel0_.setToolTip(fits ? QString() : shown);
  }
  if (panel1Text_) panel1_.setText(*std::exchange(panel1Text_, std::nullopt));
  if (barValue_) bar_.setValue(*std::exchange(barValue_, std::nullopt));
  if (caption_) results_.setTitle(*std::exchange(caption_, std::nullopt));
}

// The changes a quiet spell ends with (a lookup's end, a slow run's every end) go in as soon
// as the handler that made them has returned, so a lone change is seen as it comes; the frame
// that opens then gathers those behind it.
void StatusFeed::Later() {
  if (phase_ != Phase::Quiet) return;
  phase_ = Phase::Soon;
  QMetaObject::invokeMethod(this, &StatusFeed::EndSoon, Qt::QueuedConnection);
}

void StatusFeed::EndSoon() {
  if (phase_ != Phase::Soon) return;
  Apply();
  phase_ = Phase::Frame;
  frame_.start(PaintPacer::kFrame);
}

void StatusFeed::FrameOver() {
  if (!Waiting()) {
    phase_ = Phase::Quiet;
    return;
  }
  Apply();
  frame_.start(PaintPacer::kFrame);
}

}  // namespace corvand
