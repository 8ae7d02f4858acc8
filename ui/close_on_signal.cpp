#include "close_on_signal.h"

#include <QWidget>

namespace corvand {

// Each stop request delivered to the callback runs Close; the requests are held only as long as
// this object.
CloseOnSignal::CloseOnSignal(QWidget& window)
    : window_(window),
      requests_(std::make_unique<platform::StopRequests>(
          this, [this](int) { Close(); }, platform::StopRequests::Third::Deliver)) {}

CloseOnSignal::~CloseOnSignal() = default;

void CloseOnSignal::Close() {
  window_.close();
}

}  // namespace corvand
