// The window's command line: a domain list file to import at start, or a question about the
// program. Nothing of it reaches Qt, whose own options (-reverse, -style...) would change the
// window: they are refused as unknown options.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace corvand {

struct WindowCommandLine {
  enum class Action { Open, Help, Version, UsageError };
  Action action = Action::Open;
  std::optional<QString> listFile;  // Open: the file to import, as given
  QString text;                     // the help, the version line, or what is wrong
};

// `arguments` begins with the program's name. "--" ends the options, so a file whose name
// begins with "-" can be given.
WindowCommandLine ParseWindowCommandLine(const QStringList& arguments);

}  // namespace corvand
