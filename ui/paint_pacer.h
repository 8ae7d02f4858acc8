// Paints a window at most once a frame. During a run every hand-over from a worker changes
// the results pane, the status bar or the progress bar, and painting the window after each
// one cost more than all the rest of the run on the user-interface thread. The widgets take
// every change at once, so what tests and the accessibility tree read is always exact; only
// the paint waits, for the rest of the frame, and then shows everything that changed in it.
//
// Where painting is slow (a software-rendered window on a busy machine took 4 ms a paint)
// frames are stretched so that painting takes at most an eighth of the thread's time: the
// lookups' hand-overs wait while the window paints.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>

class QWidget;

namespace corvand {

class PaintPacer final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kFrame{16};
  // A frame lasts at least this many times as long as the last paint took, but never longer
  // than this: one slow paint (the first, with its fonts to load) must not slow the next ones.
  static constexpr int kFrameToPaint = 8;
  static constexpr std::chrono::milliseconds kLongestFrame{100};

  // `window` is a top-level window; the pacer is its child and goes with it.
  explicit PaintPacer(QWidget& window, std::chrono::milliseconds frame = kFrame);

  // Since the pacer began, for benchmarks: paints made, paints held back, time spent painting.
  int Paints() const { return paints_; }
  int Deferred() const { return deferred_; }
  std::chrono::nanoseconds PaintTime() const { return paintTime_; }

 Q_SIGNALS:
  // Right before each paint: what waits to go into the widgets goes in now, and is painted.
  void AboutToPaint();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Paint();
  void RequestLater();

  QWidget& window_;
  const std::chrono::milliseconds frame_;
  QElapsedTimer sinceLastPaint_;
  std::chrono::nanoseconds frameNow_{0};  // the current frame's length
  QTimer later_;
  bool painting_ = false;
  int paints_ = 0;
  int deferred_ = 0;
  std::chrono::nanoseconds paintTime_{0};
};

}  // namespace corvand
