// Ctrl+C as an event on the event loop: the first interrupt asks the run to stop, the second
// ends the process at once with exit code 130.
#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace corvand {

class InterruptNotifier : public QObject {
  Q_OBJECT

 public:
  // Installs the SIGINT handler; one instance a process. The previous handler is put back
  // when the notifier goes.
  explicit InterruptNotifier(QObject* parent = nullptr);
  ~InterruptNotifier() override;

  // False when the handler could not be installed (Ctrl+C then keeps its default effect).
  bool Installed() const { return installed_; }

 Q_SIGNALS:
  void Interrupted();

 private:
  void Drain();

  bool installed_ = false;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace corvand
