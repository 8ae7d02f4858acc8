// corvand-cli: the window's lookups from a terminal, for scripts and pipelines.
#include "cli_options.h"
#include "cli_run.h"
#include "domain_input.h"
#include "due_lines.h"
#include "interrupt_notifier.h"
#include "line_plan.h"
#include "notify/notifier.h"
#include "platform.h"
#include "results_output.h"
#include "run/messages.h"
#include "sites/settings_keys.h"
#include "sites/site_settings.h"
#include "terminal_input.h"
#include "terminal_text.h"
#include "text/quoted_text.h"

#include <corvand/config.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

void WriteErr(const QByteArray& bytes) {
  // Standard error is the last place to report anything; a failure there has nowhere to go.
  (void)corvand::WriteAll(STDERR_FILENO, bytes);
}

// One message line. Outside text in it is escaped and cut where the message is made; this
// only makes sure that nothing missed there reaches the terminal as a command.
void Say(const QString& message) {
  WriteErr("corvand-cli: " + corvand::VisibleControls(message.toUtf8()) + '\n');
}

int UsageError(const QString& message) {
  Say(message);
  WriteErr("try 'corvand-cli --help' for more information\n");
  return corvand::kExitUsage;
}

int WriteError(const QString& reason) {
  Say(u"cannot write the results: "_s + reason);
  return corvand::kExitWriteFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed 0, 1 or 2 would be the next descriptor anything opens, and Qt opens some at once:
  // records would go into one of them. Each closed one gets the null device.
  const corvand::platform::StandardStreams standard = corvand::platform::PrepareStandardStreams();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(u"corvand-cli"_s);
  QCoreApplication::setApplicationVersion(corvand::kVersionText.toString());

  const corvand::CommandLine commandLine =
      corvand::ParseCommandLine(QCoreApplication::arguments(), corvand::ProcessSiteSources());
  if (commandLine.action == corvand::CommandLine::Action::UsageError) {
    return UsageError(commandLine.text);
  }
  const corvand::CliOptions& options = commandLine.options;
  corvand::ResultsOutput results;
  const bool toFile = commandLine.action == corvand::CommandLine::Action::Run &&
                      !options.outputPath.isEmpty() && options.outputPath != u"-"_s;
  // -o /dev/stdout too: the null device put in its place would swallow every result unseen.
  if (standard.outputClosed && (!toFile || corvand::NamedDescriptor(options.outputPath) ==
                                               std::optional<int>(STDOUT_FILENO))) {
    return WriteError(u"standard output is closed"_s);
  }
  switch (commandLine.action) {
    case corvand::CommandLine::Action::Help:
    case corvand::CommandLine::Action::Version:
    case corvand::CommandLine::Action::ListSites:
    case corvand::CommandLine::Action::ShowSettings:
      if (const auto failure = results.Write(commandLine.text.toUtf8())) {
        return WriteError(*failure);
      }
      return corvand::kExitOk;
    case corvand::CommandLine::Action::UsageError:
    case corvand::CommandLine::Action::Run:
      break;
  }
  {
    for (const QString& warning : corvand::SettingsFileWarnings(corvand::UserSettingsFilePath())) {
      Say(u"warning: "_s + warning);
    }
  }
  if (toFile) {
    if (const auto failure = results.OpenFile(options.outputPath)) {
      return WriteError(corvand::QuotedText(options.outputPath, corvand::kQuotedPathLength) +
                        u": "_s + *failure);
    }
  }
  // A terminal named by -o (/dev/tty, /dev/stdout) is one too.
  if (options.format == corvand::OutputFormat::Xlsx &&
      corvand::platform::IsTerminal(results.Descriptor())) {
    return UsageError(
        u"--format xlsx writes a workbook, which a terminal cannot show: write it to a file "
        "(corvand-cli --format xlsx -o filings.xlsx domains.txt)"_s);
  }
  // The temporary file of -o is never the --resume file; standard output, or a descriptor
  // -o names, may be.
  if (!options.resumePath.isEmpty() &&
      corvand::IsSameFile(results.Descriptor(), options.resumePath)) {
    // The shell emptied it when it set up the redirection, before this program could read it:
    // every line would be looked up again, and the earlier answers are gone.
    const QString file = corvand::QuotedText(options.resumePath, corvand::kQuotedPathLength);
    Say(u"standard output is the --resume file "_s + file +
        u"; a redirection into it empties it before it is read, so write the new output with -o "_s +
        file + u" instead; nothing looked up"_s);
    return corvand::kExitUsage;
  }

  const bool readsStandardInput = options.inputs.isEmpty() || options.inputs.contains(u"-"_s);
  if (readsStandardInput && corvand::platform::IsTerminal(STDIN_FILENO)) {
    Say(u"reading domains from the terminal, one a line; "_s + corvand::platform::EndOfInputKeys() +
        u" ends the list"_s);
  }
  QFile standardInputFile;
  std::optional<corvand::TerminalInput> terminal;
  QIODevice* standardInput = &standardInputFile;
  if (readsStandardInput && !standard.inputClosed) {
    if (corvand::platform::IsTerminal(STDIN_FILENO)) {
      terminal.emplace(STDIN_FILENO);
      standardInput = &*terminal;
    } else {
      // Left unopened when standard input was closed; the reader then says so.
      (void)standardInputFile.open(STDIN_FILENO, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
    }
  }
  corvand::DomainInput input = corvand::ReadDomainInput(options.inputs, *standardInput);
  if (!input.ok) {
    Say(input.error + u"; nothing looked up"_s);
    return corvand::kExitUsage;
  }
  corvand::PlannedRun planned = corvand::PlanRun(
      input.lines, {.normalize = options.normalize, .resumePath = options.resumePath});
  // The plan keeps what it needs of the list (its text, when the records name the lines).
  input = {};
  if (!planned.ok) {
    Say(planned.error + u"; nothing looked up"_s);
    return corvand::kExitUsage;
  }
  if (!planned.warning.isEmpty()) {
    Say(planned.warning);
  }
  corvand::ApplyDue(planned.plan, options, Say);

  corvand::CliOutput output;
  output.out = [&results](const QByteArray& bytes) { return results.Write(bytes); };
  output.err = WriteErr;
  output.progress = corvand::platform::IsTerminal(STDERR_FILENO);
  output.columns = [] { return corvand::platform::TerminalColumns(STDERR_FILENO); };
  output.escapeControls = corvand::platform::IsTerminal(results.Descriptor());
  output.outputOnTerminal = output.progress && output.escapeControls;
  output.quiet = options.quiet;
  output.siteField =
      options.sitesDescribed ? corvand::SiteField::Present : corvand::SiteField::Absent;
  output.sitesDescribed = options.sitesDescribed || options.sitesInFile;
  const corvand::HistorySettings& history = options.history;
  output.cachedFields = !history.path.isEmpty() && history.maxAge && !history.refresh
                            ? corvand::CachedFields::Present
                            : corvand::CachedFields::Absent;

  corvand::CliRun run(options.format, std::move(planned.plan), options.workers,
                      corvand::SettingsFor(options), output);
  std::optional<corvand::InterruptNotifier> interrupts(std::in_place);
  QObject::connect(&*interrupts, &corvand::InterruptNotifier::Interrupted, &run,
                   &corvand::CliRun::Interrupt);
  int status = run.Exec();
  // The changes the run kept are sent whatever the lookups came to; a second Ctrl+C leaves them
  // for the next run. The exit status stays the lookups'.
  if (!options.notices.isEmpty() && !run.Abandoned()) {
    // Ctrl+C while a robot or a mail server keeps the program waiting ends it at once: a message
    // under way is sent again, under the same id, by the next run.
    interrupts.reset();
    corvand::NotifySettings notify;
    notify.historyPath = history.path;
    notify.sinks = options.notices;
    for (const QString& problem : corvand::SendNotices(notify).problems) Say(problem);
  }
  if (results.ToFile() && status != corvand::kExitWriteFailed) {
    // Every line has its record, however the run ended: the file takes its name. After a
    // failed write it goes, and the name keeps what it had.
    if (const auto failure = results.Commit()) status = WriteError(*failure);
  }
  if (run.Abandoned() && corvand::T1::LiveWorkers() > 0) {
    // Lookups still under way are not waited for, and a running thread must not be
    // destroyed; everything to say has been written unbuffered.
    ::_exit(status);
  }
  return status;
}
