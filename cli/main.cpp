// corvand-cli: the window's lookups from a terminal, for scripts and pipelines.
#include "cli_options.h"
#include "cli_run.h"
#include "domain_input.h"
#include "interrupt_notifier.h"
#include "messages.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

void WriteTo(std::FILE* stream, const QByteArray& bytes) {
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fflush(stream);
}

void WriteOut(const QByteArray& bytes) {
  WriteTo(stdout, bytes);
}
void WriteErr(const QByteArray& bytes) {
  WriteTo(stderr, bytes);
}

int UsageError(const QString& message) {
  WriteErr(u"corvand-cli: "_s.toUtf8() + message.toUtf8() +
           "\nTry 'corvand-cli --help' for more information.\n");
  return corvand::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(u"corvand-cli"_s);
  QCoreApplication::setApplicationVersion(corvand::kVersionText.toString());

  const corvand::CommandLine commandLine =
      corvand::ParseCommandLine(QCoreApplication::arguments(), corvand::ProcessSiteSources());
  switch (commandLine.action) {
    case corvand::CommandLine::Action::Help:
    case corvand::CommandLine::Action::Version:
      WriteOut(commandLine.text.toUtf8());
      return corvand::kExitOk;
    case corvand::CommandLine::Action::UsageError:
      return UsageError(commandLine.text);
    case corvand::CommandLine::Action::Run:
      break;
  }
  const corvand::CliOptions& options = commandLine.options;

  const bool readsStandardInput = options.inputs.isEmpty() || options.inputs.contains(u"-"_s);
  if (readsStandardInput && ::isatty(STDIN_FILENO)) {
    WriteErr("corvand-cli: reading domains from the terminal, one a line; Ctrl+D ends the list\n");
  }
  QFile standardInput;
  if (readsStandardInput) {
    // Not yet opened when standard input is closed; the reader then says so.
    (void)standardInput.open(stdin, QIODevice::ReadOnly);
  }
  const corvand::DomainInput input = corvand::ReadDomainInput(options.inputs, standardInput);
  if (!input.ok) {
    WriteErr(u"corvand-cli: "_s.toUtf8() + input.error.toUtf8() + "; nothing looked up\n");
    return corvand::kExitUsage;
  }

  corvand::CliOutput output;
  output.out = WriteOut;
  output.err = WriteErr;
  output.progress = ::isatty(STDERR_FILENO) == 1;
  output.outputOnTerminal = output.progress && ::isatty(STDOUT_FILENO) == 1;

  corvand::CliRun run(options.format, input.lines, options.workers, corvand::SettingsFor(options),
                      output);
  corvand::InterruptNotifier interrupts;
  QObject::connect(&interrupts, &corvand::InterruptNotifier::Interrupted, &run,
                   &corvand::CliRun::Interrupt);
  return run.Exec();
}
