#include "application.h"

#include "Unit1.h"
#include "close_on_signal.h"
#include "history/history_store.h"
#include "links.h"
#include "message_boxes.h"
#include "resources.h"
#include "run/Unit2.h"
#include "run/messages.h"
#include "settings_text.h"
#include "sites/site_settings.h"
#include "visual_style.h"
#include "window_command_line.h"
#include "window_settings.h"
#include "wire/request.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QList>
#include <QScreen>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

void SayOnStandardError(const QString& line) {
  std::fputs(("corvand: " + line.toUtf8() + '\n').constData(), stderr);
  std::fflush(stderr);
}

[[noreturn]] void CannotOpenWindow(const QString& reason) {
  SayOnStandardError(u"cannot open the window: "_s + reason);
  std::_Exit(1);
}

QStringList ArgumentList(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) {
    if (argv[i] != nullptr) arguments.append(QString::fromLocal8Bit(argv[i]));
  }
  return arguments;
}

// Qt aborts the process when no platform plugin comes up, after a page of warnings. While the
// application object is made, the platform's warnings are held back; the fatal message then
// becomes one line and status 1, and if Qt comes up the held warnings go out as they would have.
class PlatformStartGuard {
 public:
  PlatformStartGuard() { previous_ = qInstallMessageHandler(&Handle); }
  ~PlatformStartGuard() {
    qInstallMessageHandler(previous_);
    const std::lock_guard lock(mutex_);
    for (const Held& held : held_) {
      const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
      if (previous_) {
        previous_(held.type, context, held.text);
      } else {
        std::fputs((held.text.toUtf8() + '\n').constData(), stderr);
      }
    }
    held_.clear();
  }
  PlatformStartGuard(const PlatformStartGuard&) = delete;
  PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;

 private:
  struct Held {
    QtMsgType type;
    QByteArray category;
    QString text;
  };

  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const QByteArray category(context.category ? context.category : "");
    if (type == QtFatalMsg) {
      QString reason = u"Qt's platform plugin could not start"_s;
      const std::lock_guard lock(mutex_);
      for (const Held& held : held_) {
        if (held.category.startsWith("qt.qpa.") && !held.text.isEmpty()) {
          reason = held.text.section(u'\n', 0, 0);
          break;
        }
      }
      CannotOpenWindow(reason);
    }
    if (category.startsWith("qt.qpa.")) {
      const std::lock_guard lock(mutex_);
      held_.append({type, category, text});
      return;
    }
    if (previous_) previous_(type, context, text);
  }

  static inline QtMessageHandler previous_ = nullptr;
  static inline std::mutex mutex_;
  static inline QList<Held> held_;
};

QAccessibleInterface* WindowAccessible(const QString& className, QObject* object) {
  if (className != QLatin1StringView(TForm1::staticMetaObject.className())) return nullptr;
  auto* form = qobject_cast<TForm1*>(object);
  if (!form) return nullptr;
  return new QAccessibleWidget(form, QAccessible::Window);
}

}  // namespace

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

bool LoadQtTranslations(QCoreApplication& application) {
  auto* translator = new QTranslator(&application);
  if (!translator->load(u"qtbase_zh_CN"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

void InstallWindowAccessibility() {
  static std::once_flag once;
  std::call_once(once, [] { QAccessible::installFactory(&WindowAccessible); });
}

std::optional<QString> MissingDisplay() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
  const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
  const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
  if (chosen.isEmpty()) {
    if (x11 || wayland) return std::nullopt;
    return u"no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"_s;
  }
  // Qt tries the platforms of a list in turn; one that needs no display, or whose display is
  // there, is enough.
  QStringList wanting;
  for (const QByteArray& entry : chosen.split(';')) {
    const qsizetype colon = entry.indexOf(':');  // platform arguments follow a colon
    const QByteArray name = (colon < 0 ? entry : entry.left(colon)).trimmed();
    if (name == "xcb" && !x11) {
      wanting << u"\"xcb\" needs DISPLAY"_s;
    } else if (name.startsWith("wayland") && !wayland) {
      wanting << u"\"%1\" needs WAYLAND_DISPLAY"_s.arg(QString::fromLatin1(name));
    } else {
      return std::nullopt;
    }
  }
  return u"no display for QT_QPA_PLATFORM=%1 (%2, which is not set)"_s.arg(
      QString::fromLocal8Bit(chosen), wanting.join(u", "_s));
#else
  return std::nullopt;
#endif
}

void UseWindowHistory(LookupSettings& settings, const QString& path,
                      std::optional<std::chrono::seconds> maxAge) {
  settings.history.path = path;
  settings.history.maxAge = maxAge;
  // The window marks what changed, so every answer is judged against the previous one.
  settings.history.reportChanges = true;
  settings.resultLinesSayCached = false;
}

int RunApplication(int argc, char** argv, const ApplicationOptions& options) {
  // Help and version need no display: they are answered before anything of Qt starts.
  const WindowCommandLine commandLine = ParseWindowCommandLine(ArgumentList(argc, argv));
  switch (commandLine.action) {
    case WindowCommandLine::Action::Help:
    case WindowCommandLine::Action::Version:
      std::fputs(commandLine.text.toUtf8().constData(), stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    case WindowCommandLine::Action::UsageError:
      SayOnStandardError(commandLine.text + u"\nTry 'corvand --help' for more information."_s);
      return 2;
    case WindowCommandLine::Action::Open:
      break;
  }
  // Taken as the start-up folder names it, before anything can change the folder.
  const std::optional<QString> listFile =
      commandLine.listFile ? std::optional(QFileInfo(*commandLine.listFile).absoluteFilePath())
                           : std::nullopt;

  // The arguments are not Qt's to read: -reverse or -qwindowtitle must not change the window.
  static char fallbackName[] = "corvand";
  char* programName = argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName;
  int qtArgc = 1;
  char* qtArgv[] = {programName, nullptr};

  if (const std::optional<QString> missing = MissingDisplay()) CannotOpenWindow(*missing);

  QtMessageBoxes realBoxes;
  MessageBoxes& boxes = options.boxes ? *options.boxes : realBoxes;
  DesktopUrlOpener desktopOpener;
  UrlOpener& opener = options.urlOpener ? *options.urlOpener : desktopOpener;

  // On Windows the platform layer initialises COM on this thread as a single-threaded
  // apartment, which the shell's handlers of the publisher links may need.
  std::optional<PlatformStartGuard> platformGuard(std::in_place);
  CorvandApplication application(qtArgc, qtArgv, boxes);
  platformGuard.reset();
  LoadQtTranslations(application);
  LoadResources();
  ApplyNamedStyle(
      application,
      options.styleDirectory.isEmpty() ? BuiltInStyleDirectory() : options.styleDirectory,
      kVisualStyleName, boxes);
  SetApplicationTitle();

  // Read here for the first run; the settings dialog has the file read again for the next.
  SiteSources sources = ProcessSiteSources();
  if (options.lookupBaseUrl) sources.baseUrlOption = *options.lookupBaseUrl;
  for (const QString& warning : SettingsFileWarnings(sources.settingsFile)) {
    SayOnStandardError(u"warning: "_s + warning);
  }
  // The same reading as the settings dialog's and the next Start's after it saved.
  const WindowSettingsRead read = ReadWindowSettings(sources);
  if (!read.error.isEmpty()) {
    // Said on standard error as well, always: a box may be where no one can see it.
    SayOnStandardError(read.error);
    boxes.StartupError(kApplicationTitle.toString(), read.boxText);
    return 1;
  }
  FormServices services;
  // The file corvand-cli keeps by default, so the window and a scheduled check share answers.
  WindowSettingsSources settingsSources{sources, HistoryStore::DefaultPath()};
  WindowLookupSettings made =
      MakeWindowLookupSettings(read, settingsSources.historyPath, std::move(services.settings));
  services.settings = std::move(made.settings);
  services.namesSites = made.namesSites;
  services.lookupAddress = std::move(made.lookupAddress);
  services.settingsSources = std::move(settingsSources);
  services.boxes = &boxes;
  services.urlOpener = &opener;

  InstallWindowAccessibility();
  auto window = std::make_unique<TForm1>(std::move(services));
  CentreOnDesktop(*window);
  window->show();
  // As the import button would, with the window there to own a box about the file.
  if (listFile) window->QuarnImport(*listFile);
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
