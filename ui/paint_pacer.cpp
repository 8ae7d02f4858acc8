#include "paint_pacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace corvand {

PaintPacer::PaintPacer(QWidget& window, std::chrono::milliseconds frame)
    : QObject(&window), window_(window), frame_(frame) {
  later_.setSingleShot(true);
  later_.setTimerType(Qt::PreciseTimer);
  connect(&later_, &QTimer::timeout, this, &PaintPacer::RequestLater);
  window_.installEventFilter(this);
}

// Qt asks a top-level window to bring its backing store up to date with an update request,
// posted once for any number of changes (or sent at once by repaint()), and asks again only
// after one has been handled. One that comes within a frame of the last paint is held back,
// and a new one is posted when the frame is over, so no change goes unpainted.
bool PaintPacer::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &window_ || event->type() != QEvent::UpdateRequest || painting_) return false;
  if (sinceLastPaint_.isValid()) {
    const auto since = std::chrono::nanoseconds(sinceLastPaint_.nsecsElapsed());
    if (since < frameNow_) {
      ++deferred_;
      if (!later_.isActive()) {
        later_.start(std::chrono::ceil<std::chrono::milliseconds>(frameNow_ - since));
      }
      return true;
    }
  }
  Paint();
  return true;
}

void PaintPacer::Paint() {
  later_.stop();
  sinceLastPaint_.start();
  painting_ = true;
  Q_EMIT AboutToPaint();
  QEvent request(QEvent::UpdateRequest);
  QCoreApplication::sendEvent(&window_, &request);
  painting_ = false;
  const auto took = std::chrono::nanoseconds(sinceLastPaint_.nsecsElapsed());
  frameNow_ = std::clamp<std::chrono::nanoseconds>(
      kFrameToPaint * took, frame_, std::max<std::chrono::nanoseconds>(frame_, kLongestFrame));
  paintTime_ += took;
  ++paints_;
}

void PaintPacer::RequestLater() {
  QCoreApplication::postEvent(&window_, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

}  // namespace corvand
