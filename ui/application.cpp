#include "application.h"

#include "Unit1.h"
#include "Unit2.h"
#include "close_on_signal.h"
#include "links.h"
#include "message_boxes.h"
#include "messages.h"
#include "request.h"
#include "resources.h"
#include "visual_style.h"

#include <QIcon>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace corvand {

CorvandApplication::CorvandApplication(int& argc, char** argv, MessageBoxes& boxes)
    : QApplication(argc, argv), boxes_(boxes) {}

bool CorvandApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ReportException(QString::fromUtf8(error.what()));
  } catch (...) {
    ReportException(u"Unknown exception"_s);
  }
  return false;
}

void CorvandApplication::ReportException(const QString& message) {
  boxes_.Error(Form1, kApplicationTitle.toString(), WithFullStop(message));
}

void SetApplicationTitle() {
  QCoreApplication::setApplicationName(kApplicationTitle.toString());
  // Ties the running application to its desktop entry, whose name is the title too.
  QGuiApplication::setDesktopFileName(u"corvand"_s);
  QGuiApplication::setWindowIcon(QIcon(u":/corvand/corvand.png"_s));
}

void CentreOnDesktop(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame(QPoint(0, 0), window.frameGeometry().size());
  frame.moveCenter(screen->virtualGeometry().center());
  window.move(frame.topLeft());
}

int RunApplication(int& argc, char** argv, const ApplicationOptions& options) {
  QtMessageBoxes realBoxes;
  MessageBoxes& boxes = options.boxes ? *options.boxes : realBoxes;
  DesktopUrlOpener desktopOpener;
  UrlOpener& opener = options.urlOpener ? *options.urlOpener : desktopOpener;

  // On Windows the platform layer initialises COM on this thread as a single-threaded
  // apartment, which the shell's handlers of the publisher links may need.
  CorvandApplication application(argc, argv, boxes);
  LoadResources();
  ApplyNamedStyle(
      application,
      options.styleDirectory.isEmpty() ? BuiltInStyleDirectory() : options.styleDirectory,
      kVisualStyleName, boxes);
  SetApplicationTitle();

  FormServices services;
  const std::optional<LookupEndpoint> endpoint = ParseLookupBaseUrl(options.lookupBaseUrl);
  if (!endpoint) {
    // Only a build with a broken lookup address gets here; the build refuses most of those.
    boxes.StartupError(
        kApplicationTitle.toString(),
        u"The lookup site address '%1' is not an http address"_s.arg(options.lookupBaseUrl));
    return 1;
  }
  services.settings.endpoint = *endpoint;
  services.boxes = &boxes;
  services.urlOpener = &opener;

  auto window = std::make_unique<TForm1>(std::move(services));
  CentreOnDesktop(*window);
  window->show();
  if (options.onShown) options.onShown(*window);

  {
    const CloseOnSignal closeOnSignal(*window);
    QApplication::exec();
  }

  // Lookups still in flight are neither stopped nor waited for: from here on nothing they hand
  // over reaches the window, which goes now.
  window->CloseGate();
  window.reset();
  SiteTag.clear();
  if (T1::LiveWorkers() > 0) {
    // A live thread object would abort the process in the normal teardown; leave without it.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

}  // namespace corvand
