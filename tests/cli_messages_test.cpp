// corvand-cli's messages end to end: text from outside (an option's value, a settings file, a
// folder's name, a domain) reaches standard error escaped and cut, never as terminal commands.
#include "cli_fixture.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QStringList>

namespace corvand {
namespace {

// Every byte a terminal would take for a command: C0 but line feed and tab, and DEL.
QByteArray ControlBytesIn(const QByteArray& text) {
  QByteArray found;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // The unsigned cast makes bytes from 0x80 up, such as the UTF-8 bytes of the ellipsis, compare
    // as large values, so they are never reported; each control byte found is written as \x and
    // lowercase hex, so ESC gives \x1b.
    if ((u < 0x20 && u != '\n' && u != '\t') || u == 0x7F)
      found += "\\x" + QByteArray::number(u, 16);
  }
  return found;
}

class CliMessagesTest : public CliTest {
 protected:
  // Every run points the program at the scripted site and gets a clean environment rooted in the
  // test folder, so no case reaches another server or reads the user's settings.
  test::ProgramRun RunCli(QStringList args) {
    args << u"--base-url"_s << site_.BaseUrl();
    return test::RunProgram(QString::fromUtf8(CORVAND_CLI_PATH), args,
                            test::CleanEnvironment(dir_.path()));
  }
};

TEST_F(CliMessagesTest, OutsideTextIsEscapedAndCut) {
  const QString list = WriteList(u"l.txt"_s, "a.example\n");
  site_.Serve(u"a.example"_s, {Ok(kNotFiledPage)});
  // The literal is split after \x1b because a hex escape would otherwise also take the following
  // d, which is a hex digit; the folder is named h, ESC, d.
  const QString escFolder = dir_.filePath(
      u"h\x1b"
      "d"_s);
  ASSERT_TRUE(QDir().mkpath(escFolder));
  // One hundred thousand digits: with the BEL added in its case, standard error must stay under
  // 1,000 bytes, so the value has to be cut rather than echoed.
  const QString longDigits(100'000, u'1');
  // Two hundred letters and a BEL, so only its start, "aaaa", may be expected in a message, with
  // the end cut off.
  const QString longName = QString(200, u'a') + u'\a';

  const struct {
    const char* name;
    QStringList args;
    QByteArray settings;  // the settings file; none when empty
    QByteArray shows;     // on standard error, as it must read
    // When set, the message must hold an ellipsis and all of standard error stays under 1,000
    // bytes.
    bool cut;             // the value is too long to be shown whole
  } cases[] = {
      {"--control-domain",
       {u"--control-domain"_s, u"a\x1b[2Jb\a"_s, list},
       {},
       R"(--control-domain takes a domain without blanks, not "a\x1b[2Jb\x07")",
       false},
      {"--control-domain, long",
       {u"--control-domain"_s, longName + u'\x1b', list},
       {},
       R"(not "aaaa)",
       true},
      {"--max-age",
       {u"--max-age"_s, u"1\x1b"_s, list},
       {},
       R"("1\x1b" is no length of time)",
       false},
      {"--max-age, 100,000 digits",
       {u"--max-age"_s, longDigits + u"\a"_s, list},
       {},
       R"(--max-age: "11111)",
       true},
      {"--history, a folder with ESC in its name",
       {u"--history"_s, escFolder, list},
       {},
       R"(h\x1bd: it is a folder)",
       false},
      {"--sites-file missing",
       {u"--sites-file"_s, u"no\x1b]0;x\afile"_s, list},
       {},
       R"(there is no file no\x1b]0;x\x07file)",
       false},
      {"an unknown option", {u"--x\x1by"_s, list}, {}, R"(unknown option --x\x1by)", false},
      {"Sites=",
       {list},
       "Sites=a\x1b"
       "b\n",
       R"(names a\x1bb, which no [site.a\x1bb] group)",
       false},
      {"Sites=, long", {list}, "Sites=" + longName.toUtf8() + "\n", R"(names aaaa)", true},
      {"an unknown key of a site",
       {list},
       "Sites=m\n[site.m]\nBaseUrl=http://127.0.0.1:9/\nDetailsMarker=x\nLinkOpenMarker=y\n"
       "LinkCloseMarker=z\nFo\x1bo=1\n",
       R"(has the unknown key Fo\x1bo; a site takes)",
       false},
      {"an unknown section of the settings file",
       {list},
       "[X\x1b\a]\nA=1\n",
       R"(unknown section [X\x1b\x07])",
       false},
      {"a failed domain",
       {WriteList(u"esc.txt"_s, "b\x1b[31m.example\n")},
       {},
       R"(corvand-cli: b\x1b[31m.example: HTTP 404)",
       false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The settings file is removed before each case so one case's file cannot carry into the next;
    // a case with empty settings runs with none at all.
    QFile::remove(test::SettingsFileIn(dir_.path()));
    if (!row.settings.isEmpty()) test::WriteSettings(dir_.path(), row.settings);
    const test::ProgramRun run = RunCli(row.args);
    EXPECT_FALSE(run.crashed);
    // Any control byte in standard error fails the case; the bytes found are shown as \xNN text,
    // so the failure output itself holds no raw control byte.
    EXPECT_EQ(ControlBytesIn(run.err), QByteArray()) << run.err.toStdString();
    // The expected text is a raw string in the escaped form the program must print, ESC as \x1b
    // and BEL as \x07, so a match proves the bytes were escaped and not dropped.
    EXPECT_TRUE(run.err.contains(row.shows)) << run.err.toStdString();
    if (row.cut) {
      EXPECT_TRUE(run.err.contains(u"…"_s.toUtf8())) << run.err.toStdString();
      EXPECT_LT(run.err.size(), 1'000) << "the value is not echoed whole";
    }
  }
}

}  // namespace
}  // namespace corvand
