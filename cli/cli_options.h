// The command line of corvand-cli, parsed and checked before anything is read or looked up.
#pragma once

#include "notify/notice_sinks.h"
#include "run/run_history.h"
#include "sites/site_settings.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>

namespace corvand {

// Changes: only the changes against the history, one a line: domain, old, new.
enum class OutputFormat { Lines, Tsv, Jsonl, Csv, Xlsx, Changes };

struct CliOptions {
  QStringList inputs;  // domain list files in order; empty or "-": standard input
  OutputFormat format = OutputFormat::Lines;
  int workers = 1;
  // The fetch policy's options (run/fetch_policy_options.h); the defaults are its own.
  std::chrono::milliseconds delay{0};  // least time between the starts of two requests
  bool jitter = true;
  int retries = 0;
  std::chrono::milliseconds retryPause{1000};  // the base of the waits before retries
  std::chrono::seconds maxWait{300};
  std::chrono::seconds giveUpAfter{600};
  QString controlDomain;
  std::chrono::milliseconds timeout{120'000};  // the whole of one fetch
  // The sites in force, in order, each with the run's proxy; a run asks the first.
  QList<LookupSite> sites;
  bool sitesDescribed = false;  // from Sites= or --site: the records name the site
  // A --sites-file, or [site.NAME] groups or Sites= in the settings file, in force or not.
  bool sitesInFile = false;
  QString outputPath;      // -o: the file the results go to; empty or "-": standard output
  QString resumePath;      // an earlier output of the same list; empty: none
  bool normalize = false;  // clean the lines up and look each domain up once
  bool quiet = false;      // standard error carries errors and warnings only
  // The history: on at the user's data location unless --no-history; --max-age, --refresh,
  // and --changes (or --format changes) for reportChanges.
  HistorySettings history;
  // --notify: the sinks the changes go to after the run, read and checked.
  QList<NoticeSink> notices;
};

struct CommandLine {
  enum class Action { Run, Help, Version, ListSites, ShowSettings, UsageError };
  Action action = Action::UsageError;
  CliOptions options;
  // The help text, the version line, the sites in force, the settings in force, or what is
  // wrong with the command line.
  QString text;
};

inline constexpr int kMaxWorkers = 64;
inline constexpr int kMaxRetries = kMostRetries;
inline constexpr int kMaxMaxWaitSeconds = kMostMaxWaitS;
inline constexpr int kMaxGiveUpAfterSeconds = kMostGiveUpAfterS;

// `arguments` includes the program name first, as QCoreApplication::arguments() gives it.
// `site`: where the lookup sites and the proxy come from when --base-url, --proxy, --site and
// --sites-file are not given (the environment, the settings file, the build).
CommandLine ParseCommandLine(const QStringList& arguments, const SiteSources& site);
// As above, with the build's address as the only source beneath the command line.
CommandLine ParseCommandLine(const QStringList& arguments, const QString& defaultBaseUrl);

// --list-sites: one line a site in force, in order: its name, its address (secrets masked),
// where it comes from and its kind ("HTML, GET"), separated by tabs.
QString SitesListing(const QList<LookupSite>& sites);
// A site's address as --list-sites shows it: the value of each query parameter whose name
// speaks of a key, a token, a secret, a password, a signature or an authorisation as "***".
QString MaskedAddress(const QString& address);

}  // namespace corvand
