// corvand-cli: the window's lookups from a terminal, for scripts and pipelines.
#include "cli_options.h"
#include "cli_run.h"
#include "domain_input.h"
#include "interrupt_notifier.h"
#include "line_plan.h"
#include "run/messages.h"
#include "sites/settings_keys.h"
#include "sites/site_settings.h"

#include <corvand/config.h>

#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Unbuffered, so a failure is seen at the write that meets it and nothing waits in a buffer
// to fail unseen at exit.
std::optional<QString> WriteAll(int fd, const QByteArray& bytes) {
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
    if (written < 0) {
      if (errno == EINTR) continue;
      return qt_error_string(errno);
    }
    data += written;
    left -= written;
  }
  return std::nullopt;
}

std::optional<QString> WriteOut(const QByteArray& bytes) {
  return WriteAll(STDOUT_FILENO, bytes);
}
void WriteErr(const QByteArray& bytes) {
  // Standard error is the last place to report anything; a failure there has nowhere to go.
  (void)WriteAll(STDERR_FILENO, bytes);
}

int UsageError(const QString& message) {
  WriteErr(u"corvand-cli: "_s.toUtf8() + message.toUtf8() +
           "\nTry 'corvand-cli --help' for more information.\n");
  return corvand::kExitUsage;
}

int WriteError(const QString& reason) {
  WriteErr(u"corvand-cli: cannot write the results: "_s.toUtf8() + reason.toUtf8() + '\n');
  return corvand::kExitWriteFailed;
}

struct StandardDescriptors {
  bool inputClosed = false;
  bool outputClosed = false;
};

// A closed 0, 1 or 2 would be the next descriptor anything opens, and Qt opens some at once:
// records would go into one of them. Each closed one gets /dev/null, and the caller learns
// which were closed.
StandardDescriptors KeepStandardDescriptors() {
  StandardDescriptors closed;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDIN_FILENO) closed.inputClosed = true;
    if (fd == STDOUT_FILENO) closed.outputClosed = true;
    // The lower ones are open by now, so this takes `fd` itself.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  return closed;
}

}  // namespace

int main(int argc, char** argv) {
  const StandardDescriptors standard = KeepStandardDescriptors();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(u"corvand-cli"_s);
  QCoreApplication::setApplicationVersion(corvand::kVersionText.toString());

  const corvand::CommandLine commandLine =
      corvand::ParseCommandLine(QCoreApplication::arguments(), corvand::ProcessSiteSources());
  if (commandLine.action == corvand::CommandLine::Action::UsageError) {
    return UsageError(commandLine.text);
  }
  if (standard.outputClosed) return WriteError(u"standard output is closed"_s);
  switch (commandLine.action) {
    case corvand::CommandLine::Action::Help:
    case corvand::CommandLine::Action::Version:
      if (const auto failure = WriteOut(commandLine.text.toUtf8())) return WriteError(*failure);
      return corvand::kExitOk;
    case corvand::CommandLine::Action::UsageError:
    case corvand::CommandLine::Action::Run:
      break;
  }
  const corvand::CliOptions& options = commandLine.options;
  if (!options.quiet) {
    for (const QString& warning : corvand::SettingsFileWarnings(corvand::UserSettingsFilePath())) {
      WriteErr(u"corvand-cli: warning: "_s.toUtf8() + warning.toUtf8() + '\n');
    }
  }

  const bool readsStandardInput = options.inputs.isEmpty() || options.inputs.contains(u"-"_s);
  if (readsStandardInput && ::isatty(STDIN_FILENO)) {
    WriteErr("corvand-cli: reading domains from the terminal, one a line; Ctrl+D ends the list\n");
  }
  QFile standardInput;
  if (readsStandardInput && !standard.inputClosed) {
    // Left unopened when standard input was closed; the reader then says so.
    (void)standardInput.open(STDIN_FILENO, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
  }
  const corvand::DomainInput input = corvand::ReadDomainInput(options.inputs, standardInput);
  if (!input.ok) {
    WriteErr(u"corvand-cli: "_s.toUtf8() + input.error.toUtf8() + "; nothing looked up\n");
    return corvand::kExitUsage;
  }
  corvand::PlannedRun planned = corvand::PlanRun(
      input.lines, {.normalize = options.normalize, .resumePath = options.resumePath});
  if (!planned.ok) {
    WriteErr(u"corvand-cli: "_s.toUtf8() + planned.error.toUtf8() + "; nothing looked up\n");
    return corvand::kExitUsage;
  }
  if (!planned.warning.isEmpty() && !options.quiet) {
    WriteErr(u"corvand-cli: "_s.toUtf8() + planned.warning.toUtf8() + '\n');
  }

  corvand::CliOutput output;
  output.out = WriteOut;
  output.err = WriteErr;
  output.progress = ::isatty(STDERR_FILENO) == 1;
  output.escapeControls = ::isatty(STDOUT_FILENO) == 1;
  output.outputOnTerminal = output.progress && output.escapeControls;
  output.quiet = options.quiet;

  auto stop = std::make_shared<corvand::FetchStop>();
  corvand::CliRun run(options.format, std::move(planned.plan), options.workers,
                      corvand::SettingsFor(options, stop), stop, output);
  corvand::InterruptNotifier interrupts;
  QObject::connect(&interrupts, &corvand::InterruptNotifier::Interrupted, &run,
                   &corvand::CliRun::Interrupt);
  const int status = run.Exec();
  if (run.Abandoned() && corvand::T1::LiveWorkers() > 0) {
    // Lookups still under way are not waited for, and a running thread must not be
    // destroyed; everything to say has been written unbuffered.
    ::_exit(status);
  }
  return status;
}
