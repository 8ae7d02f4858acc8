// The status bar's two panels, the progress bar and the results caption as a run sets them:
// once a lookup each, as fast as lookups end. Setting a label's text or the bar's value makes
// the widget work out its size and ask for a layout and a paint, which cost the user-interface
// thread more than the rest of a lookup's hand-over, while only the last value of a frame is
// ever seen. So the changes wait: those after a quiet spell until the handler that made them
// has returned, those after them until the frame's end, or until right before the window is
// painted, or until Flush is called. Every paint shows the last value of each.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

class QGroupBox;
class QLabel;
class QProgressBar;

namespace corvand {

class StatusFeed final : public QObject {
 public:
  // The controls must outlive the feed.
  StatusFeed(QLabel& panel0, QLabel& panel1, QProgressBar& bar, QGroupBox& results);

  // `shown` is what panel 0 shows; one too long for the panel is whole in its tooltip.
  void SetPanel0(const QString& shown);
  void SetPanel1(const QString& text);
  // The range and a position set outright take effect at once (a run's start): whatever
  // waited goes in before them, in its order.
  void SetProgressRange(int minimum, int maximum);
  void SetProgressPosition(int position);
  // From where the bar stands with what waits counted, stopping at its end rather than
  // wrapping round to the start, which would look like a run beginning again.
  void StepProgress(int step);
  void SetResultsCaption(const QString& caption);

  // Puts what waits into the widgets now.
  void Flush();

 private:
  enum class Phase { Quiet, Soon, Frame };
  void Later();
  void EndSoon();
  void FrameOver();
  bool Waiting() const;
  void Apply();

  QLabel& panel0_;
  QLabel& panel1_;
  QProgressBar& bar_;
  QGroupBox& results_;
  std::optional<QString> panel0Text_;
  std::optional<QString> panel1Text_;
  std::optional<int> barValue_;
  std::optional<QString> caption_;
  Phase phase_ = Phase::Quiet;
  QTimer frame_;
};

}  // namespace corvand
