/*
 * Reads the window's arguments into an action: open, perhaps with one list file, show help, show
 * the version, or report a usage error. The first help, version or unknown option ends the scan,
 * so nothing after it is checked. The count of files is checked only after the scan.
 */
#include "window_command_line.h"

#include "platform.h"
#include "run/messages.h"

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

QString HelpText() {
  return u"usage: corvand [FILE]\n"
         "Opens the Corvand window, which looks up the ICP filing number of every domain in\n"
         "its list. With FILE, the list is imported from that file at start, as the import\n"
         "button (导入) does.\n"
         "\n"
         "  -h, --help     show this help and exit\n"
         "  -v, --version  show the version and exit\n"
         "\n"
         "The lookup site is the address in the environment variable CORVAND_LOOKUP_BASE_URL,\n"
         "else LookupBaseUrl in "_s +
         platform::SettingsFileShown() +
         u", else the one built in.\n"
         "corvand-cli makes the same lookups from a terminal.\n"_s;
}

}  // namespace

WindowCommandLine ParseWindowCommandLine(const QStringList& arguments) {
  WindowCommandLine result;
  QStringList files;
  bool optionsEnded = false;
  // Starting at 1 skips the program's name.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments.at(i);
    // A lone "-" is too short to be an option and counts as a file name; after "--" every
    // argument, "--" included, is a file.
    const bool option = !optionsEnded && argument.size() > 1 && argument.startsWith(u'-');
    if (!option) {
      files.append(argument);
    } else if (argument == u"--"_s) {
      optionsEnded = true;
    } else if (argument == u"-h"_s || argument == u"--help"_s) {
      result.action = WindowCommandLine::Action::Help;
      result.text = HelpText();
      return result;
    } else if (argument == u"-v"_s || argument == u"--version"_s) {
      result.action = WindowCommandLine::Action::Version;
      result.text = u"corvand "_s + kVersionText.toString() + u'\n';
      return result;
    } else {
      result.action = WindowCommandLine::Action::UsageError;
      result.text = u"unknown option "_s + argument;
      return result;
    }
  }
  if (files.size() > 1) {
    result.action = WindowCommandLine::Action::UsageError;
    // Example: "corvand a.txt b.txt" gives a usage error ending in 2.
    result.text = u"one domain list file at a time, not "_s + QString::number(files.size());
    return result;
  }
  if (!files.isEmpty()) result.listFile = files.first();
  return result;
}

}  // namespace corvand
