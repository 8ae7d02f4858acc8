// The application: start-up, the event loop and shutdown.
#pragma once

#include <corvand/config.h>

#include <QApplication>
#include <QString>
#include <functional>

namespace corvand {

class MessageBoxes;
class TForm1;
class UrlOpener;

// An exception that escapes an event handler is shown in the error box and the event loop goes
// on, instead of the exception ending the process.
class CorvandApplication : public QApplication {
  Q_OBJECT

 public:
  CorvandApplication(int& argc, char** argv, MessageBoxes& boxes);
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  void ReportException(const QString& message);
  MessageBoxes& boxes_;
};

// The application title: the name the system shows for the running application. It is the
// application name and not a display name, which Qt would append to every window's caption.
void SetApplicationTitle();

// Places a top-level window in the middle of the rectangle spanning every monitor.
void CentreOnDesktop(QWidget& window);

struct ApplicationOptions {
  QString lookupBaseUrl = QString::fromUtf8(config::kLookupBaseUrl);
  QString styleDirectory;          // empty: the styles built into the application
  MessageBoxes* boxes = nullptr;   // null: real message boxes
  UrlOpener* urlOpener = nullptr;  // null: the desktop's handler
  // Runs once the window is shown, before the event loop starts.
  std::function<void(TForm1&)> onShown;
};

// The whole life of the application. Command-line arguments are ignored; the result is 0.
int RunApplication(int& argc, char** argv, const ApplicationOptions& options = {});

}  // namespace corvand
