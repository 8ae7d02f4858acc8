// The command line and the input lists, checked before anything is looked up.
#include "cli_options.h"
#include "cli_run.h"
#include "domain_input.h"
#include "terminal_input.h"

#include "temp_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

namespace corvand {
namespace {

using namespace Qt::Literals::StringLiterals;

const QString kDefaultBase = u"http://127.0.0.1:8964/search/"_s;

// Puts a program name first, as a real argument vector has it, so that every argument a test
// passes is read as an option or a file; each call parses against kDefaultBase.
CommandLine Parse(QStringList args) {
  args.prepend(u"corvand-cli"_s);
  return ParseCommandLine(args, kDefaultBase);
}

// With no arguments the action is Run, there are no inputs, one worker, no retries and no delay.
// QList::value(0) gives a default site on an empty list, so a missing site fails these comparisons
// instead of crashing.
TEST(CliOptions, Defaults) {
  const CommandLine cl = Parse({});
  ASSERT_EQ(cl.action, CommandLine::Action::Run) << cl.text.toStdString();
  EXPECT_TRUE(cl.options.inputs.isEmpty());
  EXPECT_EQ(cl.options.format, OutputFormat::Lines);
  EXPECT_EQ(cl.options.workers, 1);
  EXPECT_EQ(cl.options.retries, 0);
  EXPECT_EQ(cl.options.delay.count(), 0);
  EXPECT_EQ(cl.options.sites.value(0).endpoint.host, QByteArray("127.0.0.1"));
  EXPECT_EQ(cl.options.sites.value(0).endpoint.port, 8964);
  EXPECT_EQ(cl.options.sites.value(0).endpoint.path, u"/search/"_s);
}

// Short and long options mix, "-" stays among the inputs in the order given, and an https base
// without a port gets port 443.
TEST(CliOptions, EverythingSet) {
  const CommandLine cl =
      Parse({u"--format"_s, u"jsonl"_s, u"-w"_s, u"4"_s, u"--delay"_s, u"250"_s, u"--retries"_s,
             u"2"_s, u"--retry-pause"_s, u"10"_s, u"--timeout-ms"_s, u"1500"_s, u"--base-url"_s,
             u"https://lookup.example/q/"_s, u"a.txt"_s, u"-"_s, u"b.txt"_s});
  ASSERT_EQ(cl.action, CommandLine::Action::Run) << cl.text.toStdString();
  EXPECT_EQ(cl.options.inputs, (QStringList{u"a.txt"_s, u"-"_s, u"b.txt"_s}));
  EXPECT_EQ(cl.options.format, OutputFormat::Jsonl);
  EXPECT_EQ(cl.options.workers, 4);
  EXPECT_EQ(cl.options.delay.count(), 250);
  EXPECT_EQ(cl.options.retries, 2);
  EXPECT_EQ(cl.options.retryPause.count(), 10);
  EXPECT_EQ(cl.options.timeout.count(), 1500);
  EXPECT_EQ(cl.options.sites.value(0).endpoint.scheme, QByteArray("https"));
  EXPECT_EQ(cl.options.sites.value(0).endpoint.port, 443);

  // SettingsFor turns --timeout-ms into the overall deadline, which the connect and idle timeouts
  // may not exceed; --retry-pause becomes the policy's retryBase.
  const LookupSettings settings = SettingsFor(cl.options);
  EXPECT_EQ(settings.limits.overallDeadline.count(), 1500);
  EXPECT_LE(settings.limits.connectTimeout.count(), 1500);
  EXPECT_LE(settings.limits.idleTimeout.count(), 1500);
  EXPECT_EQ(settings.policy.delay.count(), 250);
  EXPECT_EQ(settings.policy.retries, 2);
  EXPECT_EQ(settings.policy.retryBase.count(), 10);
}

// Each row must give UsageError with a message containing the given text. Because 0 and 65 both
// fail while 4 passes, the accepted worker counts lie within 1 to 64. The escape-sequence row
// expects the control byte written out as \x1b, so the raw byte never reaches the terminal through
// the message.
TEST(CliOptions, UsageErrorsNameTheProblem) {
  const struct {
    const char* name;
    QStringList args;
    QString mentions;
  } cases[] = {
      {"no workers", {u"--workers"_s, u"0"_s}, u"--workers"_s},
      {"too many workers", {u"--workers"_s, u"65"_s}, u"--workers"_s},
      {"negative workers", {u"--workers=-1"_s}, u"--workers"_s},
      {"fractional workers", {u"--workers"_s, u"1.5"_s}, u"--workers"_s},
      {"blank around workers", {u"--workers"_s, u" 2"_s}, u"--workers"_s},
      {"workers in words", {u"--workers"_s, u"two"_s}, u"\"two\""_s},
      {"workers past 32 bits", {u"--workers"_s, u"99999999999"_s}, u"--workers"_s},
      {"negative delay", {u"--delay"_s, u"-5"_s}, u"--delay"_s},
      {"too many retries", {u"--retries"_s, u"11"_s}, u"--retries"_s},
      {"no time at all", {u"--timeout-ms"_s, u"0"_s}, u"--timeout-ms"_s},
      {"unknown format", {u"--format"_s, u"xml"_s}, u"xml"_s},
      {"a format with an escape sequence, shown escaped",
       {u"--format"_s, u"x\x1b[2J"_s},
       u"not \"x\\x1b[2J\""_s},
      {"ftp base", {u"--base-url"_s, u"ftp://lookup.example/search/"_s}, u"ftp://"_s},
      {"relative base", {u"--base-url"_s, u"/search/"_s}, u"--base-url"_s},
      {"base without host", {u"--base-url"_s, u"http:///search/"_s}, u"--base-url"_s},
      {"base with a #, which would swallow every domain",
       {u"--base-url"_s, u"http://lookup.example/#/search/"_s},
       u"cannot hold a \"#\""_s},
      {"unknown option", {u"--frobnicate"_s}, u"unknown option --frobnicate"_s},
      {"option without value", {u"--workers"_s}, u"--workers needs a value"_s},
      {"value for an option that takes none", {u"--quiet=yes"_s}, u"--quiet takes no value"_s},
      {"a site that is not a name", {u"--site"_s, u"a,b"_s}, u"--site takes"_s},
      {"a site nothing describes", {u"--site"_s, u"mirror"_s}, u"--site mirror"_s},
      {"an empty sites file", {u"--sites-file="_s}, u"--sites-file"_s},
  };
  // SCOPED_TRACE labels any failure with the row's name, since every row runs in the same test.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const CommandLine cl = Parse(row.args);
    EXPECT_EQ(cl.action, CommandLine::Action::UsageError);
    EXPECT_TRUE(cl.text.contains(row.mentions)) << cl.text.toStdString();
  }
}

// With no options, the policy jitters its waits, does not retry, and uses a retryBase of 1000, a
// maxWait of 300 and a giveUpAfter of 600. The help later names the last two as "default 300" and
// "default 600".
TEST(CliOptions, TheFetchPolicysOptions) {
  const CommandLine defaults = Parse({});
  ASSERT_EQ(defaults.action, CommandLine::Action::Run);
  const FetchPolicyOptions none = SettingsFor(defaults.options).policy;
  EXPECT_EQ(none.delay.count(), 0);
  EXPECT_TRUE(none.jitter);
  EXPECT_EQ(none.retries, 0);
  EXPECT_EQ(none.retryBase.count(), 1000);
  EXPECT_EQ(none.maxWait.count(), 300);
  EXPECT_EQ(none.giveUpAfter.count(), 600);
  EXPECT_TRUE(none.controlDomain.isEmpty());

  // A --max-wait of 0 is accepted, and 604800 is the largest --give-up-after accepted, since
  // 604801 is refused below.
  const CommandLine set = Parse({u"--no-jitter"_s, u"--max-wait"_s, u"0"_s, u"--give-up-after"_s,
                                 u"604800"_s, u"--control-domain"_s, u"filed.example"_s});
  ASSERT_EQ(set.action, CommandLine::Action::Run) << set.text.toStdString();
  const FetchPolicyOptions options = SettingsFor(set.options).policy;
  EXPECT_FALSE(options.jitter);
  EXPECT_EQ(options.maxWait.count(), 0);
  EXPECT_EQ(options.giveUpAfter.count(), 604800);
  EXPECT_EQ(options.controlDomain, u"filed.example"_s);

  // Out-of-range, unit-suffixed and malformed values each give a usage error. A control domain
  // holding a blank or a line break is refused, and the blank case quotes the value back.
  const struct {
    const char* name;
    QStringList args;
    QString mentions;
  } errors[] = {
      {"a negative wait",
       {u"--max-wait=-1"_s},
       u"--max-wait takes a whole number from 0 to 86400 s"_s},
      {"a wait over a day", {u"--max-wait"_s, u"86401"_s}, u"--max-wait"_s},
      {"a unit", {u"--give-up-after"_s, u"10m"_s}, u"--give-up-after"_s},
      {"a budget over a week", {u"--give-up-after"_s, u"604801"_s}, u"604800"_s},
      {"an empty control", {u"--control-domain="_s}, u"--control-domain"_s},
      {"a control with a blank", {u"--control-domain"_s, u"a b.example"_s}, u"\"a b.example\""_s},
      {"a control with a line break", {u"--control-domain"_s, u"a\nb"_s}, u"--control-domain"_s},
  };
  for (const auto& row : errors) {
    SCOPED_TRACE(row.name);
    const CommandLine cl = Parse(row.args);
    EXPECT_EQ(cl.action, CommandLine::Action::UsageError);
    EXPECT_TRUE(cl.text.contains(row.mentions)) << cl.text.toStdString();
  }

  // The help wraps its lines wherever they are full.
  const QString help = Parse({u"--help"_s}).text.simplified();
  // The help text was simplified, so each phrase matches even where a wrapped line broke inside
  // it; for example "408, 429" still matches when a line ends after the comma.
  for (const QString& word :
       {u"--no-jitter"_s, u"--max-wait"_s, u"default 300"_s, u"--give-up-after"_s, u"default 600"_s,
        u"--control-domain"_s, u"0.5 to 1.5 times"_s, u"Retry-After"_s, u"408, 429"_s,
        u"min(60 s, retry-pause * 2^k)"_s, u"\"skipped\" record"_s}) {
    EXPECT_TRUE(help.contains(word)) << word.toStdString();
  }
}

// A mistyped option names the one meant, when one is near enough; every message is in the
// program's own style: lower case, no full stop.
TEST(CliOptions, AMistypedOptionSuggestsTheNearestOne) {
  // Every case below is near its intended option: one differs in case, one swaps two letters, one
  // is a prefix, one uses an underscore for a dash, and one drops a suffix. --parallel,
  // --frobnicate and -x get no suggestion.
  const struct {
    const char* typed;
    const char* text;
  } cases[] = {
      {"--worker", "unknown option --worker; did you mean --workers?"},
      {"--Workers", "unknown option --Workers; did you mean --workers?"},
      {"--fromat", "unknown option --fromat; did you mean --format?"},
      {"--norm", "unknown option --norm; did you mean --normalize?"},
      {"--base_url", "unknown option --base_url; did you mean --base-url?"},
      {"--retrys", "unknown option --retrys; did you mean --retries?"},
      {"--timeout", "unknown option --timeout; did you mean --timeout-ms?"},
      {"--ouput", "unknown option --ouput; did you mean --output?"},
      {"--parallel", "unknown option --parallel"},
      {"--frobnicate", "unknown option --frobnicate"},
      {"-x", "unknown option -x"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.typed);
    // list.txt is added so that the mistyped option is the only fault. The whole message is
    // compared exactly, so it may carry no trailing full stop or line break.
    const CommandLine cl = Parse({QString::fromLatin1(row.typed), u"list.txt"_s});
    EXPECT_EQ(cl.action, CommandLine::Action::UsageError);
    EXPECT_EQ(cl.text.toStdString(), row.text);
  }
}

// --list-sites never shows a secret written into an address; a place for one shows where the
// value comes from, which is no secret.
TEST(CliOptions, ListSitesMasksTheSecretsOfAnAddress) {
  // MaskedAddress replaces the values of secret-looking query keys with ***, matching keys in any
  // case, as Token and AUTH show. An empty value stays empty, an {env:...} placeholder is kept,
  // and other keys and plain paths pass unchanged.
  const struct {
    QString address;
    QString shown;
  } rows[] = {
      {u"http://h/q?apikey=abc&d={name:url}"_s, u"http://h/q?apikey=***&d={name:url}"_s},
      {u"http://h/q?d=x&Token=t1&sign=s&pass=p&AUTH=a&secret="_s,
       u"http://h/q?d=x&Token=***&sign=***&pass=***&AUTH=***&secret="_s},
      {u"http://h/q?key={env:ICP_KEY}"_s, u"http://h/q?key={env:ICP_KEY}"_s},
      {u"http://h/search/"_s, u"http://h/search/"_s},
  };
  for (const auto& row : rows) EXPECT_EQ(MaskedAddress(row.address), row.shown);
}

// --site builtin marks the sites as described, which the default run does not. --list-sites then
// prints one tab-separated line per site: name, address, description, and "HTML, GET".
TEST(CliOptions, ListSitesShowsTheSitesInForce) {
  const CommandLine cl = Parse({u"--list-sites"_s, u"--site"_s, u"builtin"_s, u"a.txt"_s});
  ASSERT_EQ(cl.action, CommandLine::Action::ListSites) << cl.text.toStdString();
  EXPECT_EQ(cl.text,
            u"builtin\t"_s + kDefaultBase + u"\tthe built-in markers and address\tHTML, GET\n"_s);
  EXPECT_TRUE(cl.options.sitesDescribed);
  EXPECT_FALSE(Parse({}).options.sitesDescribed);
}

// The help must begin with the usage line; every other word is only searched for, ignoring case.
// The InputLimits defaults are put into the expected words, so a change to the limits must show in
// the help.
TEST(CliOptions, HelpAndVersion) {
  const CommandLine help = Parse({u"--help"_s});
  ASSERT_EQ(help.action, CommandLine::Action::Help);
  // The program's own name, however it was started (this test program's path, here).
  EXPECT_TRUE(help.text.startsWith(u"Usage: corvand-cli [options] [file...]\n"_s))
      << help.text.left(help.text.indexOf(u'\n')).toStdString();
  for (const QString& word : {u"--format"_s,
                              u"--workers"_s,
                              u"--delay"_s,
                              u"--retries"_s,
                              u"--base-url"_s,
                              u"--timeout-ms"_s,
                              u"per-lookup time limit"_s,
                              u"Examples:"_s,
                              u"corvand-cli --format tsv"_s,
                              kDefaultBase,
                              u"  3    the results could not be written"_s,
                              u"128 + the"_s,
                              u"143 with SIGTERM"_s,
                              u"\"#\" is refused"_s,
                              u"--site"_s,
                              u"--sites-file"_s,
                              u"--list-sites"_s,
                              u"[site.mirror]"_s,
                              QString::number(InputLimits{}.characters) + u" characters"_s,
                              QString::number(InputLimits{}.lines) + u" lines"_s}) {
    EXPECT_TRUE(help.text.contains(word, Qt::CaseInsensitive)) << word.toStdString();
  }
  // The version text is compared whole, line break included.
  const CommandLine version = Parse({u"--version"_s});
  ASSERT_EQ(version.action, CommandLine::Action::Version);
  EXPECT_EQ(version.text, u"corvand-cli 1.01.20140828\n"_s);
}

// The options go before the sources beneath them; a bad source that an option overrides is
// never read, one that is used is a usage error naming it.
TEST(CliOptions, TheSiteAndProxyFromTheOptionsBeforeTheirSources) {
  // The environment's base address is an ftp one, which is refused, so each row shows whether that
  // source was consulted at all.
  SiteSources site;
  site.buildDefault = kDefaultBase;
  site.baseUrlVariable = u"ftp://env.example/"_s;
  const struct {
    const char* name;
    QStringList args;
    QByteArray host;  // empty: a usage error
    QByteArray proxy;
    QString mentions;
  } rows[] = {
      {"--base-url over a bad variable",
       {u"--base-url"_s, u"http://cli.example/s/"_s},
       "cli.example",
       "",
       {}},
      {"the bad variable", {}, "", "", u"CORVAND_LOOKUP_BASE_URL"_s},
      {"--proxy",
       {u"--base-url"_s, u"http://cli.example/s/"_s, u"--proxy"_s, u"socks5h://127.0.0.1:9050"_s},
       "cli.example",
       "socks5h://127.0.0.1:9050",
       {}},
      {"--proxy with another scheme",
       {u"--base-url"_s, u"http://cli.example/s/"_s, u"--proxy=socks4://127.0.0.1:9050"_s},
       "",
       "",
       u"--proxy"_s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // This overload takes SiteSources in place of a single default base, letting the test set the
    // build default and the variable separately.
    const CommandLine cl = ParseCommandLine(QStringList{u"corvand-cli"_s} + row.args, site);
    // An empty expected host marks a row that must fail; only its message is checked.
    if (row.host.isEmpty()) {
      EXPECT_EQ(cl.action, CommandLine::Action::UsageError);
      EXPECT_TRUE(cl.text.contains(row.mentions)) << cl.text.toStdString();
      continue;
    }
    ASSERT_EQ(cl.action, CommandLine::Action::Run) << cl.text.toStdString();
    EXPECT_EQ(cl.options.sites.value(0).endpoint.host, row.host);
    EXPECT_EQ(cl.options.sites.value(0).endpoint.proxy, row.proxy);
    // The proxy must also reach the endpoint in SettingsFor's site, not just the parsed options.
    EXPECT_EQ(SettingsFor(cl.options).site.endpoint.proxy, row.proxy);
  }
}

// SplitListText splits on line breaks. A final break adds no line, an empty text gives no lines,
// and blanks inside lines are kept rather than trimmed.
TEST(CliInput, LinesAreCountedAsTheWindowCountsThem) {
  const struct {
    const char* name;
    QString text;
    QStringList lines;
  } cases[] = {
      {"empty", QString(), {}},
      {"one line break is one empty line", u"\n"_s, {QString()}},
      {"final break adds no line", u"a\nb\n"_s, {u"a"_s, u"b"_s}},
      {"no final break", u"a\nb"_s, {u"a"_s, u"b"_s}},
      {"empty lines inside and at the end count",
       u"a\n\nb\n\n"_s,
       {u"a"_s, QString(), u"b"_s, QString()}},
      {"blanks kept", u" a \n\t\n"_s, {u" a "_s, u"\t"_s}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SplitListText(row.text), row.lines);
  }
}

// A fixture on test::TempDirTest: Write puts a file into the test's temporary folder and returns
// its path, and dir is that folder.
class CliInputFiles : public test::TempDirTest {};

// The first list is UTF-8 with a byte order mark and CRLF; the second is UTF-16 little-endian
// after FF FE. Each is decoded by its own mark, and the marks and carriage returns are dropped.
// The second "-" finds standard input already consumed, so it adds nothing.
TEST_F(CliInputFiles, ListsAreJoinedInOrderEachDecodedOnItsOwn) {
  const QString first = Write(u"first.txt"_s,
                              "\xEF\xBB\xBF"
                              "a.example\r\nb.example");
  const QString second = Write(u"second.txt"_s, test::Bytes("\xFF\xFE"
                                                            "c\0.\0t\0\r\0\n\0\n\0"));
  QBuffer standardInput;
  standardInput.setData("from-stdin\r\n\r\n");
  standardInput.open(QIODevice::ReadOnly);
  const DomainInput input = ReadDomainInput({first, u"-"_s, second, u"-"_s}, standardInput);
  ASSERT_TRUE(input.ok) << input.error.toStdString();
  EXPECT_EQ(input.lines, (QStringList{u"a.example"_s, u"b.example"_s, u"from-stdin"_s, QString(),
                                      u"c.t"_s, QString()}))
      << "standard input is read once, however often \"-\" is named";
}

// Every failure leaves lines empty, even when a good file came first. Its error names the path and
// the problem: the decoder's own message for the bytes C3 28, which are no valid UTF-8.
TEST_F(CliInputFiles, UnreadableInputNamesTheFileAndTheProblem) {
  const QString badUtf8 = Write(u"bad.txt"_s,
                                "\xEF\xBB\xBF"
                                "ok\n\xC3\x28\n");
  const QString good = Write(u"good.txt"_s, "a.example\n");
  QBuffer standardInput;
  // An empty buffer stands in for standard input, since no path here is "-".
  standardInput.open(QIODevice::ReadOnly);
  const struct {
    const char* name;
    QStringList paths;
    QStringList mentions;
  } cases[] = {
      {"missing file", {good, dir.filePath(u"missing.txt"_s)}, {u"missing.txt"_s}},
      {"folder", {dir.path()}, {dir.path(), u"folder"_s}},
      {"invalid UTF-8 after a mark",
       {badUtf8},
       {u"bad.txt"_s, u"No mapping for the Unicode character"_s}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const DomainInput input = ReadDomainInput(row.paths, standardInput);
    EXPECT_FALSE(input.ok);
    EXPECT_TRUE(input.lines.isEmpty());
    for (const QString& word : row.mentions) {
      EXPECT_TRUE(input.error.contains(word)) << input.error.toStdString();
    }
  }
}

// Standard input that never ends: `yes a.example |` or /dev/zero. Counts what is taken from it.
class EndlessInput : public QIODevice {
 public:
  // The device opens itself read-only so that reads work as soon as it is built.
  explicit EndlessInput(QByteArray pattern) : pattern_(std::move(pattern)) {
    open(QIODevice::ReadOnly);
  }
  // Sequential, so a reader cannot seek in it or learn a size, and must read on as it would from a
  // pipe.
  bool isSequential() const override { return true; }
  // Counts every byte handed out; the test bounds it to show that reading stopped.
  qint64 taken = 0;

 protected:
  // Fills each request in full by cycling through the pattern from position taken, and never
  // returns 0, so no end is ever seen. With "a.example\n" (ten bytes), taken 7 and maxSize 5, it
  // gives "le\na.".
  qint64 readData(char* data, qint64 maxSize) override {
    for (qint64 i = 0; i < maxSize; ++i) data[i] = pattern_[(taken + i) % pattern_.size()];
    taken += maxSize;
    return maxSize;
  }
  // Writing is refused with -1.
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray pattern_;
};

TEST(CliInput, AnInputPastTheLimitIsRefusedAndNotReadOn) {
  const InputLimits limits{10'000, 100};
  const struct {
    const char* name;
    QByteArray pattern;
    QString says;
  } cases[] = {
      {"endless lines", "a.example\n",
       u"more than corvand-cli takes, 10000 characters or 100 lines"_s},
      {"endless zeros", QByteArray(1, '\0'), u"line 1 holds a NUL character"_s},
      {"one endless line", "a", u"more than corvand-cli takes"_s},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EndlessInput input(row.pattern);
    const DomainInput read = ReadDomainInput({}, input, limits);
    EXPECT_FALSE(read.ok);
    EXPECT_TRUE(read.error.contains(row.says)) << read.error.toStdString();
    // Whatever the pattern, no more than 2 MiB may be taken from the endless source before the
    // refusal.
    EXPECT_LE(input.taken, 2 * 1024 * 1024) << "reading stops at the limit";
  }
}

// A pseudo-terminal in its usual mode, as a user's shell has it; what is written to `typed`
// is what the user types, Ctrl+D included.
class PseudoTerminal {
 public:
  // posix_openpt, grantpt and unlockpt prepare the main end, and ptsname names the side end to
  // open. O_NOCTTY keeps either from becoming the test's controlling terminal. Any failure leaves
  // side_ at -1, so Ok() reports it.
  PseudoTerminal() {
    main_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (main_ < 0 || ::grantpt(main_) != 0 || ::unlockpt(main_) != 0) return;
    side_ = ::open(::ptsname(main_), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (side_ >= 0) ::close(side_);
    if (main_ >= 0) ::close(main_);
  }
  bool Ok() const { return side_ >= 0; }
  // Bytes written to the main end reach the side end as typed keys, passing through the terminal's
  // line handling. The assertion requires the whole write, and on failure it returns only from
  // Type.
  void Type(QByteArrayView keys) const {
    ASSERT_EQ(::write(main_, keys.data(), static_cast<size_t>(keys.size())), keys.size());
  }
  int Side() const { return side_; }

 private:
  int main_ = -1;
  int side_ = -1;
};

// In each case the list must end at the first Ctrl+D, whether it falls on an empty line, directly
// after unterminated text, or at once. The "c.example" typed afterwards must never appear.
TEST(CliInput, OneCtrlDEndsTheListOnATerminal) {
  const struct {
    const char* name;
    QByteArray typed;
    QStringList lines;
  } cases[] = {
      {"on an empty line", "a.example\nb.example\n\x04", {u"a.example"_s, u"b.example"_s}},
      {"right after a typed line", "a.example\nb.example\x04", {u"a.example"_s, u"b.example"_s}},
      {"at once", "\x04", {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Ok());
    // Typed on after the end, and then Ctrl+D twice on empty lines, which ends any reader: a
    // wrong one shows in the lines rather than in a read that never ends.
    terminal.Type(row.typed + "c.example\n\x04\x04");
    // TerminalInput reads the side end's descriptor, as a program started in that terminal would
    // read its standard input.
    TerminalInput input(terminal.Side());
    const DomainInput read = ReadDomainInput({}, input);
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    EXPECT_EQ(read.lines, row.lines);
  }
}

// With a limit of 3 lines, three lines pass and a fourth without a final break fails. Under the
// limit of 1000 characters, 999 x's and a break pass, while 1000 x's and a break fail.
TEST_F(CliInputFiles, TheLimitHoldsForAllListsTogether) {
  const InputLimits limits{1'000, 3};
  const struct {
    const char* name;
    QByteArray list;
    bool ok;
  } cases[] = {
      {"as many lines as allowed", "a\nb\nc\n", true},
      {"one line more", "a\nb\nc\nd", false},
      {"as many characters as allowed", QByteArray(999, 'x') + '\n', true},
      {"one character more", QByteArray(1000, 'x') + '\n', false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    QBuffer input;
    input.setData(row.list);
    input.open(QIODevice::ReadOnly);
    EXPECT_EQ(ReadDomainInput({}, input, limits).ok, row.ok);
  }
  // The limit counts lists together: two lines from standard input plus two from a file make four,
  // over the limit of three.
  QBuffer twice;
  twice.setData("a\nb\n");
  twice.open(QIODevice::ReadOnly);
  EXPECT_FALSE(ReadDomainInput({u"-"_s, Write(u"more.txt"_s, "c\nd\n")}, twice, limits).ok)
      << "two lists of two lines are four";
}

}  // namespace
}  // namespace corvand

namespace corvand {
namespace {

using namespace Qt::Literals::StringLiterals;

// Fixture on test::TempDirTest, whose Write gives the settings files their paths.
class CliSettingsStory : public test::TempDirTest {};

// One settings story: the fetch policy's settings come from the settings file as the window
// reads them, an option overrides one for a run, and --show-settings says where each came from.
TEST_F(CliSettingsStory, TheSettingsFileSetsThePolicyAndAnOptionOverridesIt) {
  // Every policy value in the file differs from the defaults, so a value taken from the file
  // cannot pass by chance.
  SiteSources site;
  site.buildDefault = u"http://build.example/search/"_s;
  site.settingsFile = Write(u"corvand.ini"_s,
                            "[General]\nDelayMs=500\nRetries=3\nMaxWaitS=40\nGiveUpAfterS=90\n"
                            "ControlDomain=c.example\n");
  const struct {
    const char* name;
    QStringList args;
    std::chrono::milliseconds delay;
    int retries;
    std::chrono::seconds maxWait;
    std::chrono::seconds giveUpAfter;
    QString control;
  } rows[] = {
      {"all from the file",
       {},
       std::chrono::milliseconds(500),
       3,
       std::chrono::seconds(40),
       std::chrono::seconds(90),
       u"c.example"_s},
      {"options override",
       {u"--delay"_s, u"100"_s, u"--retries"_s, u"0"_s, u"--max-wait"_s, u"5"_s,
        u"--give-up-after"_s, u"7"_s, u"--control-domain"_s, u"k.example"_s},
       std::chrono::milliseconds(100),
       0,
       std::chrono::seconds(5),
       std::chrono::seconds(7),
       u"k.example"_s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // "list" is given as a file, so the action is Run and not a usage error for missing input.
    const CommandLine cl =
        ParseCommandLine(QStringList{u"corvand-cli"_s} + row.args + QStringList{u"list"_s}, site);
    ASSERT_EQ(cl.action, CommandLine::Action::Run) << cl.text.toStdString();
    const LookupSettings settings = SettingsFor(cl.options);
    EXPECT_EQ(settings.policy.delay, row.delay);
    EXPECT_EQ(settings.policy.retries, row.retries);
    EXPECT_EQ(settings.policy.maxWait, row.maxWait);
    EXPECT_EQ(settings.policy.giveUpAfter, row.giveUpAfter);
    EXPECT_EQ(settings.policy.controlDomain, row.control);
  }

  // --show-settings prints each setting as name, value and source, separated by tabs. A source is
  // the file's key and the file's native path, or the option that set it; here --retries overrides
  // the file's 3.
  const CommandLine shown =
      ParseCommandLine({u"corvand-cli"_s, u"--retries"_s, u"1"_s, u"--show-settings"_s}, site);
  ASSERT_EQ(shown.action, CommandLine::Action::ShowSettings) << shown.text.toStdString();
  const QString file = QDir::toNativeSeparators(site.settingsFile);
  EXPECT_TRUE(shown.text.contains(u"delay\t500 ms\tDelayMs in "_s + file))
      << shown.text.toStdString();
  EXPECT_TRUE(shown.text.contains(u"retries\t1\t--retries\n"_s)) << shown.text.toStdString();
  EXPECT_TRUE(shown.text.contains(u"site\tbuiltin\thttp://build.example/search/"_s))
      << shown.text.toStdString();

  // A value the file cannot hold, here "many" for Retries, is a usage error that names the key.
  site.settingsFile = Write(u"bad.ini"_s, "[General]\nRetries=many\n");
  const CommandLine bad = ParseCommandLine({u"corvand-cli"_s, u"list"_s}, site);
  EXPECT_EQ(bad.action, CommandLine::Action::UsageError);
  EXPECT_TRUE(bad.text.contains(u"Retries"_s)) << bad.text.toStdString();
}

}  // namespace
}  // namespace corvand

namespace corvand {
namespace {

using namespace Qt::Literals::StringLiterals;

// The long options --help lists: the shell completions must offer each, and nothing else.
QSet<QString> HelpOptions() {
  // Collects the long options from the help text. The pattern accepts a line beginning with
  // blanks, an optional short form with a comma, then the long name, so "  -w, --workers N" yields
  // "--workers".
  const CommandLine help = ParseCommandLine({u"corvand-cli"_s, u"--help"_s}, u"http://x/"_s);
  QSet<QString> names;
  const QRegularExpression option(uR"(^\s+(?:-\w, )?(--[a-z][a-z-]*))"_s,
                                  QRegularExpression::MultilineOption);
  for (auto match = option.globalMatch(help.text); match.hasNext();) {
    names.insert(match.next().captured(1));
  }
  return names;
}

// -h must fit a 24-line screen with lines of at most 100 characters and still mention --help. The
// full help must list more than 20 long options.
TEST(CliHelp, ShortHelpFitsOneScreenAndTheCompletionsKnowEveryOption) {
  const CommandLine shortHelp = ParseCommandLine({u"corvand-cli"_s, u"-h"_s}, u"http://x/"_s);
  ASSERT_EQ(shortHelp.action, CommandLine::Action::Help);
  const QStringList lines = shortHelp.text.split(u'\n');
  EXPECT_LE(lines.size(), 24) << "one screen";
  for (const QString& line : lines) EXPECT_LE(line.size(), 100) << line.toStdString();
  const QSet<QString> options = HelpOptions();
  ASSERT_GT(options.size(), 20);
  EXPECT_TRUE(shortHelp.text.contains(u"--help"_s));

  // The look-behind takes a long option only where it starts a word, so a dash-joined text such as
  // "x--foo" yields nothing.
  const QRegularExpression offered(uR"((?<![\w-])--[a-z][a-z-]*)"_s);
  for (const char* file : {"corvand-cli.bash", "_corvand-cli", "corvand-cli.fish"}) {
    SCOPED_TRACE(file);
    // CORVAND_COMPLETIONS_DIR comes from the build and locates the bash, zsh and fish completion
    // files.
    QFile completion(QStringLiteral(CORVAND_COMPLETIONS_DIR) + u'/' + QString::fromLatin1(file));
    ASSERT_TRUE(completion.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(completion.readAll());
    // fish names long options without their dashes.
    if (text.contains(u"complete -c"_s)) text.replace(u" -l "_s, u" --"_s);
    QSet<QString> named;
    for (auto match = offered.globalMatch(text); match.hasNext();) {
      named.insert(match.next().captured(0));
    }
    // Both directions are checked: every help option is offered, and nothing is offered that the
    // help does not list.
    for (const QString& option : options)
      EXPECT_TRUE(named.contains(option)) << option.toStdString();
    for (const QString& name : named) EXPECT_TRUE(options.contains(name)) << name.toStdString();
  }
}

}  // namespace
}  // namespace corvand
