// The application: start-up, the event loop and shutdown.
#pragma once

#include "run/lookup_settings.h"

#include <QApplication>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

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

// Qt's own texts (dialog buttons, the file dialog, the text panes' menus) in Chinese, to match
// the window. Without Qt's translations installed they stay English. True when loaded.
bool LoadQtTranslations(QCoreApplication& application);

// Lets assistive technology announce the window as a window rather than as a bare container.
void InstallWindowAccessibility();

// Why no window can be opened here, in one line, or nullopt when a display is there or the
// chosen Qt platform needs none. Reads the environment only.
std::optional<QString> MissingDisplay();

// The window's use of the history at `path`: every answer kept and judged against the previous
// one at the same site (the changed lines are marked), an answer younger than `maxAge` taken
// from it with no request and shown as any other.
void UseWindowHistory(LookupSettings& settings, const QString& path,
                      std::optional<std::chrono::seconds> maxAge);

struct ApplicationOptions {
  // Set: the built-in site's address, as a command line would say it. Unset: the environment
  // variable, then the user's settings file, then the build's address.
  std::optional<QString> lookupBaseUrl;
  QString styleDirectory;          // empty: the styles built into the application
  MessageBoxes* boxes = nullptr;   // null: real message boxes
  UrlOpener* urlOpener = nullptr;  // null: the desktop's handler
  // Runs once the window is shown, before the event loop starts.
  std::function<void(TForm1&)> onShown;
};

// The whole life of the application. The command line is the window's own (a list file to
// import, --help, --version; see window_command_line.h): Qt sees the program name only. The
// result is 0; 1 when the window cannot start (no display, a bad lookup site or proxy
// setting); 2 for a command line it does not take.
int RunApplication(int argc, char** argv, const ApplicationOptions& options = {});

}  // namespace corvand
