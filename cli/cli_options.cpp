/*
 * Turns the program's arguments into a CommandLine: an action (run, help, version, list sites,
 * show settings or a usage error), its text, and for a run the checked options. ParseCommandLine
 * declares every option on a QCommandLineParser and answers help and version before anything else
 * is checked. It then checks each option in a fixed order and returns a usage error at the first
 * bad one. The fetch policy takes an option first, then the settings file, then the default, and
 * records where each value came from for --show-settings. The lookup sites come from a copy of the
 * caller's SiteSources with the options laid over it. The helpers around it suggest a likely
 * option for a mistyped one and hide secret-looking query values when sites are listed.
 */
#include "cli_options.h"

#include "failure_report.h"
#include "history/duration.h"
#include "history/history_store.h"
#include "notify/notice_sinks.h"
#include "platform.h"
#include "run/messages.h"
#include "run/reply_rules.h"
#include "sites/settings_keys.h"
#include "sites/site_descriptions.h"
#include "sites/site_settings.h"
#include "text/quoted_text.h"

#include <QCommandLineParser>
#include <algorithm>
#include <optional>
#include <vector>

namespace corvand {

using namespace Qt::Literals::StringLiterals;

namespace {

// The long help printed after Qt's list of options. The "{history}" place is filled in by
// ExamplesOnThisSystem with this system's history path, so the text must keep that place exactly
// as written.
const QString kExamples =
    uR"(
Output formats:
  lines  the result lines the window shows, as lookups end: the domain and its
         filing number, or the domain and "  未备案" when it is not filed; a
         domain whose lookup failed or whose page has no details gets no line
  tsv    one record for every input line, in input order, five tab-separated
         fields: line number, domain, status, filing number, reason
  jsonl  the same records as JSON objects, one a line
  csv    the same records as RFC 4180 rows after the header row
         "line,domain,status,number,reason", in UTF-8 without a byte-order
         mark, made safe to open in a spreadsheet (see below)
  xlsx   the same records as an Excel workbook, every cell a string, written
         when the run ends; to -o FILE, or to standard output when it is a
         file or a pipe
  changes  only what changed against the history (see below), one change a
         line when the run ends: domain, old answer, new answer, separated by
         tabs, in input order

  Status is filed, not-filed, no-details (the page has no details section),
  failed (the reason says why: "connection refused", "timed out after 30 s",
  "HTTP 404", ...) or skipped (the run was stopped before the line's turn, or
  --normalize set the line aside: "blank line", "comment", "same domain as
  line 3"). With the default lines format every failure is also reported on
  standard error ("corvand-cli: a.example: connection refused"), the first 5
  of each reason, the rest counted ("…and 3,897 more: connection refused").
  When no lookup got any reply from the site (or the proxy failed), a hint
  says what to check, once a run: after the third such failure, or before the
  summary when fewer lookups ended. Where sites are described (--sites-file,
  or [site.NAME] groups or Sites= in the settings file), it points at --site
  and --sites-file rather than --base-url.

  On a terminal, standard error keeps a progress line, cut to the terminal's
  width (80 columns when it cannot be read) so that it never wraps: a wait or
  a slower pace the site asked for first ("the site asked to wait: going on in
  12 s"), then the counts, the rate and the time left, which is left out while
  the site holds the run up. Ctrl+C says "stopping: N lookups under way will
  finish", or only "stopping" when none is under way.

  In tsv and csv, backslash, tab, CR and LF in a field are written \\, \t, \r,
  \n, and every other control character \xHH (C0, DEL) or \u00HH (C1); jsonl
  uses JSON's \u escapes. In csv a field that begins with =, +, - or @ (after
  any apostrophes) gets a leading apostrophe, so that a spreadsheet takes it
  for text, not a formula; --resume takes it away again. When standard output
  is a terminal, control characters other than tab in any format are shown
  escaped rather than sent raw. A line longer than 4096 characters is looked
  up, and recorded, as its first 4096.

Input: at most 67108864 characters and 4194304 lines, all lists together, as
the window takes; a list holding a NUL character is refused (a UTF-16 file
without a byte-order mark is the usual cause).

--normalize trims blanks, sets aside empty lines, lines that begin with "#"
and repeats of a domain, and reduces an address to its lower-case host name:
"https://A.example:8080/x?y" is looked up as "a.example" (a port is no part of
a domain). The record then names the domain that was looked up. A line with
no host name left ("https://") is failed with the reason "no domain on the
line". Records stay one per input line. Without --normalize every line is
looked up as it stands.

--resume FILE reads an earlier tsv, jsonl or csv output of the same list (an
interrupted one too) and copies its filed, not-filed and no-details records
instead of looking those lines up again; failed and skipped lines, and lines
the file has no record for, are looked up. The lines format shows the copied
answers first. Give the same --normalize as for the earlier run. A file that
does not match the list line for line, is larger than 384 MiB or holds a NUL
byte is refused (exit 2) and nothing is looked up. Write the new output with
-o, which may name the earlier file itself: a shell redirection (> FILE)
empties the file before it can be read, so standard output going into the
--resume file is refused (exit 2).

History: every answer (filed or not filed) is kept in
{history}, one row
per domain, site and answer: an unchanged answer only moves its time on. A
failure is never kept, nor a page without the details section (the site's page
for a name it cannot read, or a block page): it says nothing about a filing.
--history FILE keeps it elsewhere, --no-history keeps nothing. A history file
that cannot be used (damaged, unreadable, held by another program too long)
gives one warning and the run goes on without it.

--max-age DURATION (90s, 30m, 12h, 7d, 2w) takes a domain's answer from the
history, with no request, when the site gave it less than that long ago (not
one whose time is ahead of the clock: that is asked again); its record says
so: "cached" and the time the site answered (UTC), in two more fields "cached"
and "answered" (tsv, csv, xlsx), as "cached": true and "answered" (jsonl), or
in brackets after the result line (lines).
--refresh asks the site for every domain, whatever the age of its answer.

--changes reports on standard error, after the run, every domain whose answer
differs from its previous answer at the same site: newly filed, no longer
filed, number changed. A filing that seems gone is looked up once more at once,
and reported only when that second answer agrees. A domain looked up for the
first time is no change, and neither is a failed lookup (it is reported as a
failure) nor a page without details.

--due looks up only the domains whose answer is --max-age old or older, or
that have none, oldest first (never answered first), and takes the others from
the history whatever their age; --budget N asks at most N a run, and a domain
never answered that is over it gets a skipped record ("not looked up yet: over
the --budget ...") and waits for a later run (exit status 0 all the same).
When fewer are due than the list's even share of the time since its newest
answer (its size x that time / --max-age), the oldest others are asked too, up
to that share, so a daily watch of 10,000 names with --max-age 30d and
--budget 400 asks 400 a day until every name has an answer, then about 333.
A run right after an interrupted one asks nothing that one answered.

Notices: --notify NAME[,NAME] sends, after the run, every change the history
has queued for each sink (this run's, and those an earlier run could not
send), once: one message a sink, split where a robot's size limit needs it;
none when nothing changed. A message is recorded in the history before it is
sent and confirmed after; a run killed in between sends it again with the same
id (the webhook's Idempotency-Key, the mail's Message-ID, the robots' "notice
ID" line), so a receiver can drop the repeat. A send that fails is tried 3
times more, after 1, 2 and 4 s, then reported on standard error; its changes
wait for the next run, and the exit status stays the lookups'. Each sink is a
group of the settings file, [notify.NAME], whose Kind says what else it takes:

  Kind=webhook   Url (http:// or https://), Header.NAME=VALUE (any number):
                 a POST of JSON: {"id", "run": {"time", "changes"},
                 "changes": [{"id", "domain", "kind", "old", "new", "site",
                 "time"}]}
  Kind=dingtalk  Url (the robot's webhook address), SecretVariable (signs
                 with the secret: timestamp and sign), Title
  Kind=wecom     Url (the robot's webhook address, with its key), Title
  Kind=feishu    Url (the robot's webhook address), SecretVariable, Title
  Kind=mail      Server (smtps://host[:port], or smtp://host[:port] with
                 STARTTLS), From, To (addresses separated by commas),
                 UserVariable and PasswordVariable (the login), StartTls=off
                 (a plain smtp:// server, such as one on the same machine),
                 Title (the subject); one mail a run, plain text in UTF-8
  Kind=atom      File, Title: an Atom feed, each change an entry, the newest
                 500 kept, written whole through a temporary file

  A secret never stands in the file: SecretVariable, UserVariable and
  PasswordVariable name environment variables, and {env:VARIABLE} in Url or a
  header stands for one (a robot's token in its address). A description that
  cannot be used, or a variable that is not set, is refused before any lookup
  (exit 2), naming the file, the group and the key, never a value.

Lookup sites: the settings file may describe other lookup sites, one group
each, and list them in the order to use:

  Sites=mirror,builtin
  [site.mirror]
  BaseUrl=http://icp.example.net/query/
  DetailsMarker="<h3>备案信息</h3>"
  LinkOpenMarker="<td class=\"licence\">"
  LinkCloseMarker=</td>
  Charset=GBK
  NotFiledText=该域名未备案

"builtin" is the site built into the program, at --base-url or LookupBaseUrl.
--site NAME (repeatable) picks the sites instead of Sites=, --sites-file FILE
reads the groups and Sites= from another file, and --list-sites shows the sites
in force, where each comes from and its kind. A bad description is refused
before any lookup (exit 2).

Sites of other kinds: a group may say how to ask (Method=POST, Body=,
BodyType=form or json, Header.NAME=, FirstUrl= for a first request whose
cookies are kept and whose reply hands out a token, read by TokenPath= or
TokenPattern=, renewed after SessionLifetimeS= or a 401 or 403) and where the
answer is (Reply=json with RecordPath= and NumberField=, or NumberPattern=, a
regular expression with one group). In BaseUrl, Body and headers, {name},
{name:url}, {name:base64}, {token} and {env:VARIABLE} stand for the domain,
the token and a variable of the environment (so a key need not stand in the
file). The site's own words: SlowDownText= or SlowDownWhen=PATH=VALUE (taken
as a 429), BlockedText=, BlockedWhen=, InvalidText=, InvalidWhen= (no answer),
NotFiledWhen=. A reply that does not fit the description (the path missing,
the close marker before the open one) fails its lookup, naming the key. When sites are described, every tsv, csv and jsonl record
gains a last field, site: the site that answered.

Fallback: each lookup goes to the first site in force; one that fails there
(after its retries and waits) is made at the next. The fetch policy below
holds for each site on its own: a site whose breaker opens is passed over
while another serves (probed, and taken back when it answers), a site given up
is left, and the run gives up only with its last site. A site whose pages lose
their details section (10 in a row, then --control-domain or a domain it had
filed comes back without its filing) is left, said on standard error, and
those lookups are made at the next site; the last site is found blocking
instead. When a site other than the first answered, the summary ends with how
many and why the first was passed over, as in: 3 lookups answered by site b
(site a: connection refused).

Fetch policy, how politely and how persistently the site is asked:
  --delay spaces the starts of any two requests of the run, whichever worker
  makes them; each gap is drawn from 0.5 to 1.5 times the delay, or is exactly
  the delay with --no-jitter. --retries tries a lookup again only after a
  time-out, a refused or reset connection, a reply cut short, or HTTP 408, 429,
  500, 502, 503 or 504, never after another reply; the wait before retry k is
  drawn from 0 to min(60 s, retry-pause * 2^k). A 404 or a 500 is that
  domain's failure alone and never opens the breaker below.
  A 429 or 503 with Retry-After (seconds or a date) pauses every worker for as
  long as the site asks, at least --retry-pause (a 429 without one waits that
  too), and the lookup goes again without spending a retry; a site that asks
  for more than --max-wait, or asks one lookup to wait more than 5 times, fails
  the lookup, saying why. A 429 also slows the run: the least gap between
  requests grows (0.2 s, then half again at each refusal, up to 60 s) and eases
  off slowly while answers come; it is said once and on the progress line.
  After 5 different domains in a row found the site not there (no reply, or a
  502, 504, or 503 without Retry-After), no lookup starts: one probe goes after
  2 s, then after 4, 8, ... up to 60 s, and once the site answers the run goes
  on and the lookups that failed meanwhile are made once more. The progress
  line says when the next try is. A site that has not answered for
  --give-up-after seconds, or that never answered at all, ends the run: every
  line not looked up gets a "skipped" record with the reason, and the exit
  status is 1.
  A not-filed page is an answer. After 10 pages in a row without the details
  section, the site is asked again about --control-domain (a domain known to be
  filed there, also looked up first: a site where it does not come back filed
  is not used, and with one site the run ends at once), else a domain it filed
  earlier in the run. Filed: those pages stand. Not filed: with another site in
  force the page has changed (above); else those lookups are recorded failed
  ("the site seems to be blocking: ...") and the run pauses as above until that
  domain comes back filed. A check that fails is no verdict: it is asked again
  later. With neither, 20 such pages in a row before any filed answer get a
  warning.
  An outcome that cannot be judged yet (a failure that may start an outage, a
  page that may be a block) is held while the workers go on, and reported once
  its verdict comes, at the latest at the end of the run as it came; --format
  writes records in input order, so those after a held line wait for it.

Exit status:
  0    every line was answered: looked up without failure, copied by --resume
       or set aside by --normalize
  1    a lookup failed, or a line was not looked up
  2    bad usage or unreadable input; nothing is looked up then
  3    the results could not be written (standard output closed, disk full, ...);
       the run stops there
  4    with --changes or --format changes: an answer changed, and no lookup
       failed (a failure is status 1, also one that is a change)
  130  stopped with Ctrl+C (SIGINT); 143 with SIGTERM, 129 with SIGHUP: 128 + the
       signal's number. Lookups under way finish, every line gets its record.
       A second signal ends at once, with every record that has come written
       and the rest marked skipped.

Examples:
  corvand-cli domains.txt
  corvand-cli --format tsv --workers 4 --retries 2 domains.txt > filings.tsv
  grep -v '^#' domains.txt | corvand-cli --format jsonl --delay 500
  corvand-cli --format tsv --delay 2000 --control-domain filed.example list.txt
  corvand-cli --base-url https://lookup.example/search/ a.txt b.txt
  corvand-cli --normalize --format csv -o filings.csv pasted-addresses.txt
  corvand-cli --format tsv --resume filings.tsv -o filings.tsv domains.txt
  corvand-cli --max-age 20h --format changes domains.txt
  corvand-cli --quiet --due --max-age 30d --budget 400 --notify ops domains.txt
)"_s;

// The format a file name's extension asks for, in any case: .tsv, .jsonl, .csv or .xlsx.
std::optional<OutputFormat> FormatOfFileName(const QString& path) {
  // Each extension maps to one format. None of the four is a suffix of another, so at most one
  // entry can match and their order does not matter.
  const struct {
    QStringView extension;
    OutputFormat format;
  } kExtensions[] = {
      {u".tsv", OutputFormat::Tsv},
      {u".jsonl", OutputFormat::Jsonl},
      {u".csv", OutputFormat::Csv},
      {u".xlsx", OutputFormat::Xlsx},
  };
  // The match ignores case: "Filings.XLSX" gives Xlsx, and "out.txt" matches nothing.
  for (const auto& [extension, format] : kExtensions) {
    if (path.endsWith(extension, Qt::CaseInsensitive)) return format;
  }
  // Also reached for an empty path, when -o is not given, so the caller keeps the format it
  // already has.
  return std::nullopt;
}

// A whole decimal number within [low, high], or nullopt.
std::optional<int> BoundedInt(const QString& text, int low, int high) {
  // The check for bad input below rests on toInt too: a number too large for int leaves ok false.
  // "0500" passes as 500. "+5", " 5" and "-1" fail the digit loop, so a low bound below zero could
  // never be reached.
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  // toInt accepts surrounding blanks and a sign; a command line should say exactly what it
  // means, so only digits are taken.
  if (!ok || text.isEmpty()) return std::nullopt;
  for (const QChar c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// Builds the message for a number outside its range, with the unit after the upper bound. For
// example ("retry-pause", "abc", 0, 600000, " ms") reads: --retry-pause takes a whole number from
// 0 to 600000 ms, not the quoted "abc".
QString RangeError(const QString& option, const QString& value, int low, int high,
                   const QString& unit = {}) {
  return u"--"_s + option + u" takes a whole number from "_s + QString::number(low) + u" to "_s +
         QString::number(high) + unit + u", not "_s + QuotedText(value);
}

// Edits between two names, a swap of neighbours counting as one (optimal string alignment).
int EditDistance(QStringView a, QStringView b) {
  // Keeps only three rows of the table: before is row i-2 (needed for a swap), previous is row i-1
  // and current is row i, each with b.size()+1 cells. For "fromat" against "format" the swap test
  // at i=3, j=3 finds 'o','r' against 'r','o' and takes before[1]+1 = 0+1, so the distance is 1,
  // not 2.
  const qsizetype n = b.size();
  std::vector<int> before(static_cast<size_t>(n + 1));
  std::vector<int> previous(static_cast<size_t>(n + 1));
  std::vector<int> current(static_cast<size_t>(n + 1));
  // Row 0: turning an empty prefix of a into the first j characters of b takes j insertions.
  for (qsizetype j = 0; j <= n; ++j) previous[static_cast<size_t>(j)] = static_cast<int>(j);
  for (qsizetype i = 1; i <= a.size(); ++i) {
    // Column 0: turning the first i characters of a into nothing takes i deletions.
    current[0] = static_cast<int>(i);
    for (qsizetype j = 1; j <= n; ++j) {
      const auto at = static_cast<size_t>(j);
      const int change = a[i - 1] == b[j - 1] ? 0 : 1;
      // Deleting from a, inserting into a, or replacing (free when the characters are equal).
      int best = std::min({previous[at] + 1, current[at - 1] + 1, previous[at - 1] + change});
      // Two neighbours swapped between a and b cost one edit from the state two rows back. The i >
      // 1 guard keeps the unfilled first before row from being read.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        best = std::min(best, before[at - 2] + 1);
      }
      current[at] = best;
    }
    // Rotates the rows without copying: previous becomes before, current becomes previous, and the
    // old before is reused as current. Every cell of it is written again in the next pass.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  // After the last pass previous holds row a.size(). When a is empty no pass runs, and the result
  // is n, the length of b.
  return previous[static_cast<size_t>(n)];
}

// The long option a mistyped one most likely meant: the only one it begins ("--norm"), else
// the one a few edits away ("--worker", "--fromat"); empty when none is close or two are.
QString NearestOption(const QString& typed, const QStringList& names) {
  // typed is lowered because every option name is lower case. A name only counts if it scores
  // below best. The starting threshold is len/3 (at least 1) plus one. For "worker" (6 characters)
  // it is 3, so names up to 2 edits away can win; for a 2-character word it is 2, allowing 1 edit.
  const QString lower = typed.toLower();
  QString nearest;
  int best = std::max<int>(1, static_cast<int>(lower.size()) / 3) + 1;
  bool tie = false;
  for (const QString& name : names) {
    // One-character names (h, v, f, w, o, q) are passed over, so every suggestion is a long
    // option.
    if (name.size() < 2) continue;
    // A typed word of 3 or more characters that begins a name scores 1, as close as one edit.
    // "norm" thus finds "normalize". "max" begins both "max-wait" and "max-age", so both score 1
    // and the tie gives no suggestion.
    const int score = lower.size() >= 3 && name.startsWith(lower) ? 1 : EditDistance(lower, name);
    if (score < best) {
      best = score;
      nearest = name;
      tie = false;
    } else if (score == best) {
      tie = true;
    }
  }
  return tie ? QString() : nearest;
}

// Qt gives the name without dashes. One character is shown as a short option ("-x") and anything
// longer as a long one ("--fromat").
QString OptionShown(const QString& name) {
  return (name.size() == 1 ? u"-"_s : u"--"_s) + ShownText(name);
}

// QCommandLineParser's words in this program's own style: lower case, no full stop, and a
// suggestion for a mistyped option.
QString ParseErrorText(const QCommandLineParser& parser, const QStringList& names) {
  // Only the first unknown option is reported, with a suggestion when NearestOption finds exactly
  // one close name.
  if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty()) {
    QString text = u"unknown option "_s + OptionShown(unknown.first());
    if (const QString nearest = NearestOption(unknown.first(), names); !nearest.isEmpty()) {
      text += u"; did you mean --"_s + nearest + u'?';
    }
    return text;
  }
  // For any other failure Qt's English message is reworded. quoted takes the text between a known
  // opening and the next apostrophe. "Missing value after '--format'." gives "--format", which
  // becomes "--format needs a value". A message that starts some other way falls through to the
  // general tidying below.
  QString text = parser.errorText();
  const auto quoted = [&text](QStringView start) -> QString {
    if (!text.startsWith(start)) return {};
    const qsizetype end = text.indexOf(u'\'', start.size());
    return end < 0 ? QString() : text.mid(start.size(), end - start.size());
  };
  if (const QString option = quoted(u"Missing value after '"); !option.isEmpty()) {
    return ShownText(option) + u" needs a value"_s;
  }
  if (const QString option = quoted(u"Unexpected value after '"); !option.isEmpty()) {
    return ShownText(option) + u" takes no value"_s;
  }
  // Brings the remaining message into the program's style: no trailing full stop, first letter
  // lower case, and control characters escaped before it is printed.
  if (text.endsWith(u'.')) text.chop(1);
  if (!text.isEmpty()) text[0] = text[0].toLower();
  return EscapedControls(text);
}

}  // namespace

// For callers that only know the built-in site's address. The other fields of SiteSources keep
// their defaults, and the work is done by the full overload.
CommandLine ParseCommandLine(const QStringList& arguments, const QString& defaultBaseUrl) {
  SiteSources site;
  site.buildDefault = defaultBaseUrl;
  return ParseCommandLine(arguments, site);
}

namespace {

// Qt's usage line names the program as it was started: a path, on Windows the whole
// Z:\...\corvand-cli.exe. The program's own name is what a user types and what the rest of
// the help uses.
QString NamingThisProgram(QString helpText) {
  // Only the stretch between "Usage: " and " [options]" is replaced. "Usage:
  // /usr/local/bin/corvand-cli [options] [file...]" becomes "Usage: corvand-cli [options]
  // [file...]". If the text does not start that way, or " [options]" is not on the first line, it
  // is returned as it came.
  const QString usage = u"Usage: "_s;
  const qsizetype options = helpText.indexOf(u" [options]"_s);
  const qsizetype lineEnd = helpText.indexOf(u'\n');
  if (!helpText.startsWith(usage) || options < 0 || (lineEnd >= 0 && options > lineEnd)) {
    return helpText;
  }
  return helpText.replace(usage.size(), options - usage.size(), u"corvand-cli"_s);
}

// The default history file as a user of this system finds it.
QString ExamplesOnThisSystem() {
  // kExamples is copied before replace, which changes the string it works on. The shown path gets
  // the platform's example in parentheses only when there is one.
  const QString example = platform::HistoryFileExample();
  QString examples = kExamples;
  return examples.replace(
      u"{history}"_s,
      platform::HistoryFileShown() + (example.isEmpty() ? QString() : u" ("_s + example + u')'));
}

}  // namespace

// -h: what most runs need, on one screen; --help has every option and the fetch policy.
constexpr QStringView kShortHelp =
    u"Usage: corvand-cli [options] [file...]\n"
    u"Looks up the ICP filing number of every domain in the files (or standard input), one a\n"
    u"line, and writes one result line or record for each.\n"
    u"\n"
    u"  -f, --format <format>   lines (default), tsv, jsonl, csv, xlsx or changes\n"
    u"  -o, --output <file>     write there; .tsv, .csv, .jsonl or .xlsx sets the format\n"
    u"  -w, --workers <n>       lookups at a time (default 1)\n"
    u"  -q, --quiet             say errors and warnings only\n"
    u"  --delay <ms>            least time between two requests\n"
    u"  --site <name>           ask this described lookup site (again: the next to fall back to)\n"
    u"  --base-url <url>        the lookup site's search address\n"
    u"  --max-age <duration>    take answers younger than this from the history (12h, 7d)\n"
    u"  --changes               report what changed since the previous answers\n"
    u"  --notify <names>        send the changes to these [notify.NAME] sinks once each\n"
    u"  --due                   look up only answers --max-age old or none (--budget <n>)\n"
    u"  --no-history            keep no history of answers\n"
    u"  --show-settings         the settings in force, and where each comes from\n"
    u"  --help                  every option, the fetch policy, the exit status and examples\n"
    u"\n"
    u"  corvand-cli domains.txt\n"
    u"  corvand-cli --workers 4 -o filings.xlsx domains.txt\n";

// Builds the whole result in one pass. The order of the checks below decides which error a user
// sees when several options are wrong at once. Settings-file values are read only after the
// command line has passed every check.
CommandLine ParseCommandLine(const QStringList& arguments, const SiteSources& site) {
  CommandLine result;

  // Runs with parse rather than process, so Qt never prints or exits on its own; every outcome
  // goes back to the caller through result.
  QCommandLineParser parser;
  parser.setApplicationDescription(
      u"Looks up the ICP filing number of every domain in the given lists (one domain a\n"
      "line; standard input when no file is given or for \"-\") and reports every line,\n"
      "failures included."_s);
  // -h and --help are two options here, not Qt's combined help option, so each can print its own
  // text: the one-screen kShortHelp or the full help.
  const QCommandLineOption shortHelpOption(u"h"_s, u"Shows the common options on one screen."_s);
  const QCommandLineOption helpOption(u"help"_s, u"Shows this help."_s);
  const QCommandLineOption versionOption({u"v"_s, u"version"_s}, u"Shows the version."_s);
  // The default "lines" makes value() return "lines" when -f is absent. isSet still tells whether
  // it was given, which the -o extension rule below depends on.
  const QCommandLineOption formatOption(
      {u"f"_s, u"format"_s},
      u"Output format: lines (default), tsv, jsonl, csv, xlsx or changes; without it, -o FILE "
      "ending in .tsv, .jsonl, .csv or .xlsx (in any case) takes that format."_s,
      u"format"_s, u"lines"_s);
  // A default is a string that goes through the same BoundedInt check as a typed value, so it must
  // lie within its own range.
  const QCommandLineOption workersOption(
      {u"w"_s, u"workers"_s},
      u"Lookups at a time, 1 to "_s + QString::number(kMaxWorkers) + u" (default 1)."_s, u"n"_s,
      u"1"_s);
  const QCommandLineOption delayOption(
      u"delay"_s, u"Least time between the starts of two requests, in ms (default 0)."_s, u"ms"_s,
      u"0"_s);
  const QCommandLineOption noJitterOption(
      u"no-jitter"_s, u"Spaces requests by exactly --delay rather than 0.5 to 1.5 times it."_s);
  // kMaxRetries bounds both the help text and the check below, so the two cannot disagree.
  const QCommandLineOption retriesOption(
      u"retries"_s,
      u"Further tries of a lookup that failed in a way another try may mend (time-out, "
      "refused or reset connection, reply cut short, HTTP 408, 429, 500, 502, 503, 504), 0 "
      "to "_s +
          QString::number(kMaxRetries) +
          u" (default 0). Pages that were read are never fetched again."_s,
      u"n"_s, u"0"_s);
  const QCommandLineOption retryPauseOption(
      u"retry-pause"_s,
      u"Base of the waits before retries in ms: retry k waits a random time up to "
      "min(60 s, ms * 2^k); also the shortest wait a 429 or 503 asks for (default 1000)."_s,
      u"ms"_s, u"1000"_s);
  // max-wait's upper bound and the count of waits per lookup come from constants shared with the
  // rest of the program, and both appear in the help text.
  const QCommandLineOption maxWaitOption(
      u"max-wait"_s,
      u"Longest Retry-After wait in seconds, 0 to "_s + QString::number(kMaxMaxWaitSeconds) +
          u"; a site that asks for more, or asks one lookup to wait more than "_s +
          QString::number(kMostWaitsPerLookup) + u" times, fails the lookup (default 300)."_s,
      u"s"_s, u"300"_s);
  const QCommandLineOption giveUpOption(
      u"give-up-after"_s,
      u"Ends the run once the site has not answered for this many seconds, 0 to "_s +
          QString::number(kMaxGiveUpAfterSeconds) +
          u"; the lines not looked up are skipped (default 600)."_s,
      u"s"_s, u"600"_s);
  // No default value: when the option is not given, value() is empty and the settings file may
  // supply the domain later.
  const QCommandLineOption controlOption(
      u"control-domain"_s,
      u"A domain known to be filed at the site: looked up first, and again after 10 pages "
      "in a row without the details section, to tell block pages from answers (default: "
      "none)."_s,
      u"domain"_s);
  const QCommandLineOption timeoutOption(
      u"timeout-ms"_s, u"Per-lookup time limit in ms (default 120000)."_s, u"ms"_s, u"120000"_s);
  // The help names the default's sources through DescribeBaseUrlSources, so it follows the
  // settings and build the caller passed in.
  const QCommandLineOption baseUrlOption(
      u"base-url"_s,
      u"Address of the lookup site, http:// or https://; the domain is appended to it as it "
      "is, so the path need not end in \"/\" (a site may take it in a query, ...?q=); a \"#\" "
      "is refused (default "_s +
          DescribeBaseUrlSources(site) + u")."_s,
      u"url"_s);
  // Given as an empty string, the option is still set, and that empty value goes into SiteSources
  // as this run's proxy choice.
  const QCommandLineOption proxyOption(
      u"proxy"_s,
      u"Connect through this proxy: http://, https://, socks5:// or socks5h://host:port, the "
      "port named (default: Proxy in the settings file, else direct; \"\" for direct)."_s,
      u"url"_s);
  // An empty value is refused below. The default, standard output, is taken when the option is
  // absent.
  const QCommandLineOption outputOption(
      {u"o"_s, u"output"_s},
      u"Writes the results into this file instead of standard output (\"-\"). They go into a "
      "temporary file beside it, which takes the name only when the run is over, so the file "
      "may be the --resume file, and a run that cannot write leaves it as it was. A name that "
      "is no regular file (a device, a FIFO, /dev/stdout) is written directly."_s,
      u"file"_s);
  const QCommandLineOption siteOption(
      u"site"_s,
      u"Use this lookup site: a [site.NAME] group of the settings file, or builtin; repeat it "
      "to give the order (default: Sites= in the settings file, else builtin)."_s,
      u"name"_s);
  const QCommandLineOption sitesFileOption(
      u"sites-file"_s,
      u"Read the [site.NAME] groups and Sites= from this file instead of the settings file."_s,
      u"file"_s);
  const QCommandLineOption listSitesOption(
      u"list-sites"_s, u"Shows the lookup sites in force, in order, and where each comes from."_s);
  const QCommandLineOption showSettingsOption(
      u"show-settings"_s,
      u"Shows the fetch policy's settings in force and the lookup sites, each with where it "
      "comes from: an option, the settings file, or the default; with --notify, the notice "
      "sinks too."_s);
  // The path is only stored here and checked to be non-empty; the file itself is not opened here.
  const QCommandLineOption resumeOption(
      u"resume"_s,
      u"Copies the answers of an earlier tsv, jsonl or csv output of the same list and looks "
      "up only its failed, skipped and missing lines."_s,
      u"file"_s);
  const QCommandLineOption normalizeOption(
      u"normalize"_s,
      u"Trims blanks, sets aside blank, \"#\" comment and repeated lines, and looks up an "
      "address's lower-case host (records name it)."_s);
  // The default path in the help text is the platform's shown form, the same one the examples text
  // gets.
  const QCommandLineOption historyOption(u"history"_s,
                                         u"Keeps the answers in this history file (default "_s +
                                             platform::HistoryFileShown() + u")."_s,
                                         u"file"_s);
  const QCommandLineOption noHistoryOption(u"no-history"_s,
                                           u"Keeps no history and takes nothing from it."_s);
  const QCommandLineOption maxAgeOption(
      u"max-age"_s,
      u"Takes an answer the site gave less than this long ago (12h, 7d, ...) from the history, "
      "with no request."_s,
      u"duration"_s);
  const QCommandLineOption refreshOption(
      u"refresh"_s, u"Asks the site for every domain, whatever --max-age says."_s);
  const QCommandLineOption changesOption(
      u"changes"_s,
      u"Reports, after the run, the answers that changed since the history's last answer; "
      "exit status 4 when one did and no lookup failed."_s);
  const QCommandLineOption quietOption(
      {u"q"_s, u"quiet"_s},
      u"Standard error carries errors and warnings only: no progress, failure lines or summary, "
      "and --changes says nothing when nothing changed."_s);
  // Repeated --notify values and comma lists are merged into one list of names, and each name is
  // resolved to a settings-file group.
  const QCommandLineOption notifyOption(
      u"notify"_s,
      u"After the run, sends the changes to these notice sinks, [notify.NAME] groups of the "
      "settings file (a webhook, a DingTalk, WeCom or Feishu robot, mail, an Atom file); each "
      "change once to each sink. Repeat it, or separate the names by commas."_s,
      u"names"_s);
  const QCommandLineOption dueOption(
      u"due"_s,
      u"Looks up only the domains whose answer is --max-age old or older, or that have none, "
      "oldest first; the others are taken from the history, however old."_s);
  // Accepted only together with --due, and only as a whole number in its range; both are checked
  // after --due is read.
  const QCommandLineOption budgetOption(
      u"budget"_s,
      u"With --due: at most this many lookups a run; the domains left over wait for the next "
      "run."_s,
      u"n"_s);
  // This one list both registers the options and supplies the names for suggestions. An option
  // left out of it is neither accepted nor offered as a correction.
  const QList<QCommandLineOption> allOptions{
      shortHelpOption, helpOption,         versionOption,  formatOption,    outputOption,
      workersOption,   delayOption,        noJitterOption, retriesOption,   retryPauseOption,
      maxWaitOption,   giveUpOption,       controlOption,  timeoutOption,   baseUrlOption,
      proxyOption,     showSettingsOption, siteOption,     sitesFileOption, listSitesOption,
      resumeOption,    normalizeOption,    historyOption,  noHistoryOption, maxAgeOption,
      refreshOption,   changesOption,      quietOption,    notifyOption,    dueOption,
      budgetOption};
  parser.addOptions(allOptions);
  // Positional arguments are the list files. None at all, or "-", means standard input, as the
  // description says.
  parser.addPositionalArgument(u"files"_s, u"Domain list files (default: standard input)."_s,
                               u"[file...]"_s);

  // Marks the result as a usage error and returns a copy of it. Options filled in before the error
  // stay in the copy, but the action tells the caller not to use them.
  auto usageError = [&result](QString text) {
    result.action = CommandLine::Action::UsageError;
    result.text = std::move(text);
    return result;
  };

  // parse fails on an unknown option or a missing or unexpected value. Short and long names are
  // all offered to NearestOption, which skips the short ones.
  if (!parser.parse(arguments)) {
    QStringList names;
    for (const QCommandLineOption& option : allOptions) names += option.names();
    return usageError(ParseErrorText(parser, names));
  }
  // Help and version are answered before any other option is checked, so "--help --workers 0"
  // prints help rather than a range error. --help wins over -h, and both win over --version.
  if (parser.isSet(helpOption)) {
    result.action = CommandLine::Action::Help;
    // Qt's list of options with the program's plain name on the usage line, followed by the long
    // examples text.
    result.text = NamingThisProgram(parser.helpText()) + ExamplesOnThisSystem();
    return result;
  }
  if (parser.isSet(shortHelpOption)) {
    result.action = CommandLine::Action::Help;
    result.text = kShortHelp.toString();
    return result;
  }
  if (parser.isSet(versionOption)) {
    result.action = CommandLine::Action::Version;
    // The version line ends in a newline, like the help texts.
    result.text = u"corvand-cli "_s + kVersionText.toString() + u'\n';
    return result;
  }

  CliOptions& options = result.options;
  // Stored as typed; whether each file can be read is not checked here.
  options.inputs = parser.positionalArguments();

  // Compared exactly, so "TSV" or "Lines" is refused with the list of accepted names.
  const QString format = parser.value(formatOption);
  if (format == u"lines"_s) {
    options.format = OutputFormat::Lines;
  } else if (format == u"tsv"_s) {
    options.format = OutputFormat::Tsv;
  } else if (format == u"jsonl"_s) {
    options.format = OutputFormat::Jsonl;
  } else if (format == u"csv"_s) {
    options.format = OutputFormat::Csv;
  } else if (format == u"xlsx"_s) {
    options.format = OutputFormat::Xlsx;
  } else if (format == u"changes"_s) {
    options.format = OutputFormat::Changes;
  } else {
    return usageError(u"--format takes lines, tsv, jsonl, csv, xlsx or changes, not "_s +
                      QuotedText(format));
  }
  options.outputPath = parser.value(outputOption);
  // "-o ''" is refused, while -o left out leaves outputPath empty and standard output in use.
  if (parser.isSet(outputOption) && options.outputPath.isEmpty()) {
    return usageError(u"--output takes the name of the file to write the results to"_s);
  }
  // The extension only counts when --format is absent: "-o filings.CSV" gives Csv, but "--format
  // lines -o a.tsv" keeps lines.
  if (!parser.isSet(formatOption)) {
    // A file named filings.xlsx is meant to be a workbook, not result lines; a format given
    // by name still wins, and any other name keeps the default.
    if (const auto named = FormatOfFileName(options.outputPath)) options.format = *named;
  }
  options.resumePath = parser.value(resumeOption);
  if (parser.isSet(resumeOption) && options.resumePath.isEmpty()) {
    return usageError(u"--resume takes the name of an earlier output file"_s);
  }
  options.normalize = parser.isSet(normalizeOption);
  options.quiet = parser.isSet(quietOption);
  options.jitter = !parser.isSet(noJitterOption);
  // A domain is refused when it is empty or holds a blank or a control character, so "a .example"
  // gives a usage error. This check applies only to the value given on the command line.
  if (parser.isSet(controlOption)) {
    options.controlDomain = parser.value(controlOption);
    const bool usable =
        !options.controlDomain.isEmpty() &&
        std::none_of(options.controlDomain.cbegin(), options.controlDomain.cend(),
                     [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; });
    if (!usable) {
      return usageError(u"--control-domain takes a domain without blanks, not "_s +
                        QuotedText(options.controlDomain));
    }
  }

  HistorySettings& history = options.history;
  // With --no-history the path is never set, and every option that needs the history is refused.
  // The table's order decides which is named: "--no-history --due --changes" reports --changes,
  // the earlier entry.
  if (parser.isSet(noHistoryOption)) {
    if (parser.isSet(historyOption)) {
      return usageError(u"--history and --no-history exclude each other"_s);
    }
    // Each of these only means something with a history to read or keep.
    const std::pair<bool, QString> needing[] = {
        {parser.isSet(maxAgeOption), u"--max-age"_s},
        {parser.isSet(refreshOption), u"--refresh"_s},
        {parser.isSet(changesOption), u"--changes"_s},
        {options.format == OutputFormat::Changes, u"--format changes"_s},
        {parser.isSet(notifyOption), u"--notify"_s},
        {parser.isSet(dueOption), u"--due"_s},
    };
    for (const auto& [given, name] : needing) {
      if (given) return usageError(name + u" needs the history, which --no-history turns off"_s);
    }
  } else {
    // An explicit --history path wins. Otherwise the store's default path is used, and an empty
    // explicit value is refused just below.
    history.path =
        parser.isSet(historyOption) ? parser.value(historyOption) : HistoryStore::DefaultPath();
    if (parser.isSet(historyOption) && history.path.isEmpty()) {
      return usageError(u"--history takes the name of the history file"_s);
    }
  }
  if (parser.isSet(maxAgeOption)) {
    // ParseDuration returns either a value or an error text; the error is reported after the
    // option's name.
    const ParsedDuration maxAge = ParseDuration(parser.value(maxAgeOption));
    if (!maxAge.value) return usageError(u"--max-age: "_s + maxAge.error);
    history.maxAge = maxAge.value;
  }
  history.refresh = parser.isSet(refreshOption);
  // --format changes turns on change reports on its own, as --changes does.
  history.reportChanges = parser.isSet(changesOption) || options.format == OutputFormat::Changes;
  if (parser.isSet(notifyOption)) {
    // Sinks are read from the settings file, not from --sites-file. A missing group or an unusable
    // description stops the run before any lookup, and names are kept in the history settings so
    // queued changes can be matched to their sinks.
    const QStringList names = NoticeSinkNames(parser.values(notifyOption));
    if (names.isEmpty()) return usageError(u"--notify takes the names of notice sinks"_s);
    NoticeSinks sinks = ReadNoticeSinks(site.settingsFile, names);
    if (!sinks.ok()) return usageError(sinks.error);
    options.notices = std::move(sinks.sinks);
    history.noticeSinks = names;
  }
  if (parser.isSet(dueOption)) {
    // This must come after --max-age and --refresh are read, because --due tests both. Without a
    // maximum age nothing could be due.
    if (!history.maxAge) return usageError(u"--due needs --max-age, the age an answer is due at"_s);
    if (history.refresh) return usageError(u"--due and --refresh exclude each other"_s);
    history.due = true;
  }
  if (parser.isSet(budgetOption)) {
    // The upper bound, 4194304, is the most lines an input may have, so no budget can be larger
    // than a whole list.
    if (!history.due) return usageError(u"--budget needs --due"_s);
    // No run has more lookups than a list has lines.
    constexpr int kMostBudget = 4 * 1024 * 1024;
    const auto budget = BoundedInt(parser.value(budgetOption), 1, kMostBudget);
    if (!budget) {
      return usageError(RangeError(u"budget"_s, parser.value(budgetOption), 1, kMostBudget));
    }
    history.budget = *budget;
  }

  // A table of the plain integer options: the parser option, its range, the unit shown in errors,
  // and where the parsed value goes. target points at a field of options or at one of the local
  // ints below.
  struct IntOption {
    const QCommandLineOption& option;
    int low;
    int high;
    QString unit;
    int* target;
  };
  // These five hold milliseconds or seconds only until the table is parsed, then become chrono
  // durations.
  int delayMs = 0;
  int retryPauseMs = 0;
  int timeoutMs = 0;
  int maxWaitS = 0;
  int giveUpAfterS = 0;
  const IntOption intOptions[] = {
      {workersOption, 1, kMaxWorkers, {}, &options.workers},
      {delayOption, 0, kMostDelayMs, u" ms"_s, &delayMs},
      {retriesOption, 0, kMaxRetries, {}, &options.retries},
      {retryPauseOption, 0, 600'000, u" ms"_s, &retryPauseMs},
      {timeoutOption, 1, 3'600'000, u" ms"_s, &timeoutMs},
      {maxWaitOption, 0, kMaxMaxWaitSeconds, u" s"_s, &maxWaitS},
      {giveUpOption, 0, kMaxGiveUpAfterSeconds, u" s"_s, &giveUpAfterS},
  };
  // The loop also covers options that were not given, through their default strings. The error
  // names the option by its last name, "workers" rather than "w".
  for (const IntOption& o : intOptions) {
    const QString text = parser.value(o.option);
    const auto value = BoundedInt(text, o.low, o.high);
    if (!value) return usageError(RangeError(o.option.names().last(), text, o.low, o.high, o.unit));
    *o.target = *value;
  }
  options.delay = std::chrono::milliseconds(delayMs);
  options.retryPause = std::chrono::milliseconds(retryPauseMs);
  options.timeout = std::chrono::milliseconds(timeoutMs);
  options.maxWait = std::chrono::seconds(maxWaitS);
  options.giveUpAfter = std::chrono::seconds(giveUpAfterS);

  // One settings story for both programs: the settings file sets the fetch policy as the
  // window reads it, and an option overrides it for this run.
  const PolicySettings fromFile = ReadPolicySettings(site.settingsFile);
  // A settings file that cannot be read as policy settings is a usage error too, so nothing is
  // looked up with half a policy.
  if (!fromFile.error.isEmpty()) return usageError(fromFile.error);
  // One line per policy value for --show-settings: name, value and origin, separated by tabs.
  QStringList shown;
  const QString inFile = u" in "_s + ShownText(site.settingsFile, kQuotedPathLength);
  // Records the value in force and where it came from: the option when given on the command line,
  // else the settings-file key when the file has it, else the default. It must run after the
  // overrides below so that the value shown is the one used.
  const auto take = [&](const QCommandLineOption& option, QStringView key, bool fromSettings,
                        const QString& value, const QString& name) {
    const QString origin = parser.isSet(option) ? u"--"_s + option.names().last()
                           : fromSettings       ? key.toString() + inFile
                                                : u"default"_s;
    shown.append(name + u'\t' + value + u'\t' + origin);
  };
  // A settings-file value replaces the command-line default only when the option was not typed.
  // With no --delay and a file giving 500, delay becomes 500 ms and is shown as coming from
  // kDelayMsKey in the file.
  if (!parser.isSet(delayOption) && fromFile.delayMs) {
    options.delay = std::chrono::milliseconds(*fromFile.delayMs);
  }
  if (!parser.isSet(retriesOption) && fromFile.retries) options.retries = *fromFile.retries;
  if (!parser.isSet(maxWaitOption) && fromFile.maxWaitS) {
    options.maxWait = std::chrono::seconds(*fromFile.maxWaitS);
  }
  if (!parser.isSet(giveUpOption) && fromFile.giveUpAfterS) {
    options.giveUpAfter = std::chrono::seconds(*fromFile.giveUpAfterS);
  }
  if (!parser.isSet(controlOption) && fromFile.controlDomain) {
    options.controlDomain = *fromFile.controlDomain;
  }
  // Only these five values are reported, in this order, before the site lines.
  take(delayOption, kDelayMsKey, fromFile.delayMs.has_value(),
       QString::number(options.delay.count()) + u" ms"_s, u"delay"_s);
  take(retriesOption, kRetriesKey, fromFile.retries.has_value(), QString::number(options.retries),
       u"retries"_s);
  take(maxWaitOption, kMaxWaitSKey, fromFile.maxWaitS.has_value(),
       QString::number(options.maxWait.count()) + u" s"_s, u"max-wait"_s);
  take(giveUpOption, kGiveUpAfterSKey, fromFile.giveUpAfterS.has_value(),
       QString::number(options.giveUpAfter.count()) + u" s"_s, u"give-up-after"_s);
  take(controlOption, kControlDomainKey, fromFile.controlDomain.has_value(),
       options.controlDomain.isEmpty() ? u"(none)"_s : ShownText(options.controlDomain),
       u"control-domain"_s);

  // A copy, so that the caller's SiteSources stays untouched; options typed on the command line
  // are laid over it here.
  SiteSources sources = site;
  if (parser.isSet(baseUrlOption)) sources.baseUrlOption = parser.value(baseUrlOption);
  if (parser.isSet(proxyOption)) sources.proxyOption = parser.value(proxyOption);
  // sitesFile is optional. Setting it to an empty name would still count as given, so it is
  // refused here.
  if (parser.isSet(sitesFileOption)) {
    sources.sitesFile = parser.value(sitesFileOption);
    if (sources.sitesFile->isEmpty()) return usageError(u"--sites-file takes a file name"_s);
  }
  sources.siteOptions = parser.values(siteOption);
  // Every --site name is checked for its form before ChooseSites looks any of them up.
  for (const QString& name : std::as_const(sources.siteOptions)) {
    if (!IsSiteName(name)) {
      return usageError(u"--site takes the name of a lookup site, not "_s + QuotedText(name));
    }
  }
  // ChooseSites settles the sites in force, in order, and reports whether they are described at
  // all and whether the file describes sites.
  SitesChoice choice = ChooseSites(sources);
  if (!choice.error.isEmpty()) return usageError(choice.error);
  options.sites = std::move(choice.sites);
  options.sitesDescribed = choice.described;
  options.sitesInFile = choice.fileDescribesSites;

  // Both listing actions come after every check, so a bad option still gives a usage error.
  // --list-sites wins when both are given.
  if (parser.isSet(listSitesOption)) {
    result.action = CommandLine::Action::ListSites;
    result.text = SitesListing(options.sites);
    return result;
  }
  if (parser.isSet(showSettingsOption)) {
    result.action = CommandLine::Action::ShowSettings;
    for (const QString& line : std::as_const(shown)) result.text += line + u'\n';
    // The site listing is reused with "site" put before each line, so its tab-separated fields
    // line up with the policy lines.
    for (const QString& line : SitesListing(options.sites).split(u'\n', Qt::SkipEmptyParts)) {
      result.text += u"site\t"_s + line + u'\n';
    }
    // Where each notice goes, as far as that says no secret: the host, or the file.
    for (const NoticeSink& sink : std::as_const(options.notices)) {
      // One line per sink: name, kind, then the file when the sink writes one and the sink's
      // shownUrl otherwise, then the sink's origin. The list is empty unless --notify was given.
      result.text +=
          u"notify\t"_s + sink.name + u'\t' + NoticeKindName(sink.kind) + u", "_s +
          (sink.file.isEmpty() ? sink.shownUrl : ShownText(sink.file, kQuotedPathLength)) + u'\t' +
          sink.origin + u'\n';
    }
    return result;
  }
  // Reached only when every option has passed its check and no other action was asked for.
  result.action = CommandLine::Action::Run;
  return result;
}

// Only the query string is examined; an address with no "?" comes back unchanged. Each name=value
// pair whose name contains key, token, secret, pass, sign or auth (in any case) gets the value
// ***. "q?access_token=abc&q=1" becomes "q?access_token=***&q=1", and "design=x" is masked too,
// since the name contains "sign".
QString MaskedAddress(const QString& address) {
  const qsizetype query = address.indexOf(u'?');
  if (query < 0) return address;
  QStringList pairs = address.mid(query + 1).split(u'&');
  for (QString& pair : pairs) {
    const qsizetype equals = pair.indexOf(u'=');
    // A pair without "=" has no value to hide and is kept as it is.
    if (equals < 0) continue;
    const QStringView name = QStringView(pair).left(equals);
    const QStringView value = QStringView(pair).mid(equals + 1);
    // A place ("{env:NAME}", "{token}") names where the value comes from, never the value.
    if (value.isEmpty() || (value.startsWith(u'{') && value.endsWith(u'}'))) continue;
    // Matching is by substring, so "apikey" and "Password" are caught through "key" and "pass".
    for (const QStringView secret : {u"key", u"token", u"secret", u"pass", u"sign", u"auth"}) {
      if (name.contains(secret, Qt::CaseInsensitive)) {
        pair = name.toString() + u"=***"_s;
        break;
      }
    }
  }
  // The part up to and including "?" is kept as written; the pairs are joined again with "&" in
  // their order.
  return address.left(query + 1) + pairs.join(u'&');
}

// One newline-ended line per site, fields separated by tabs: name, masked address, source with the
// proxy if there is one, and the kind in words. --show-settings splits this text back into lines.
QString SitesListing(const QList<LookupSite>& sites) {
  QString text;
  for (const LookupSite& site : sites) {
    text += site.name + u'\t' + MaskedAddress(SiteAddress(site.endpoint)) + u'\t' + site.source;
    if (!site.endpoint.proxy.isEmpty()) {
      // The proxy address is stored as bytes and read as Latin-1 for display.
      text += u", through the proxy "_s + QString::fromLatin1(site.endpoint.proxy);
    }
    text += u'\t' + site.Kind().Words() + u'\n';
  }
  return text;
}

}  // namespace corvand
