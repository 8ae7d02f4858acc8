// The command line of corvand-cli, parsed and checked before anything is read or looked up.
#pragma once

#include "sites/site_settings.h"
#include "wire/request.h"

#include <QString>
#include <QStringList>
#include <chrono>

namespace corvand {

enum class OutputFormat { Lines, Tsv, Jsonl, Csv, Xlsx };

struct CliOptions {
  QStringList inputs;  // domain list files in order; empty or "-": standard input
  OutputFormat format = OutputFormat::Lines;
  int workers = 1;
  std::chrono::milliseconds delay{0};  // least time between the starts of two requests
  int retries = 0;
  std::chrono::milliseconds retryPause{1000};
  std::chrono::milliseconds timeout{120'000};  // the whole of one fetch
  LookupEndpoint endpoint;
  QString outputPath;      // -o: the file the results go to; empty or "-": standard output
  QString resumePath;      // an earlier output of the same list; empty: none
  bool normalize = false;  // clean the lines up and look each domain up once
  bool quiet = false;      // standard error carries errors only
};

struct CommandLine {
  enum class Action { Run, Help, Version, UsageError };
  Action action = Action::UsageError;
  CliOptions options;
  QString text;  // the help text, the version line, or what is wrong with the command line
};

inline constexpr int kMaxWorkers = 64;
inline constexpr int kMaxRetries = 10;

// `arguments` includes the program name first, as QCoreApplication::arguments() gives it.
// `site`: where the lookup site and the proxy come from when --base-url and --proxy are not
// given (the environment, the settings file, the build).
CommandLine ParseCommandLine(const QStringList& arguments, const SiteSources& site);
// As above, with the build's address as the only source beneath the command line.
CommandLine ParseCommandLine(const QStringList& arguments, const QString& defaultBaseUrl);

}  // namespace corvand
