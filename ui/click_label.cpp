/*
 * Turns a left press followed by a left release inside the label's rectangle into clicked(), after
 * QLabel's own handling of each event.
 */
#include "click_label.h"

#include <QMouseEvent>

namespace corvand {

void ClickLabel::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  QLabel::mousePressEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  QLabel::mouseReleaseEvent(event);
  if (click) Q_EMIT clicked();
}

}  // namespace corvand
