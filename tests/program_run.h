// Runs a built program as a child process in an environment the test controls: none of the
// developer's display, lookup settings or proxies reach it, and its home is the test's.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace corvand::test {

struct ProgramRun {
  int exitCode = -1;
  bool crashed = false;
  QByteArray out;
  QByteArray err;
};

// HOME, XDG_CONFIG_HOME and XDG_DATA_HOME (the history) inside `home`; no display, no Qt platform,
// no lookup address and no proxy variables unless the test sets them.
inline QProcessEnvironment CleanEnvironment(const QString& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name :
       {"CORVAND_LOOKUP_BASE_URL", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "http_proxy",
        "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "NO_PROXY",
        "no_proxy", "XDG_SESSION_TYPE"}) {
    env.remove(QString::fromLatin1(name));
  }
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
  return env;
}

// Where a program started in CleanEnvironment(home) finds its settings file.
inline QString SettingsFileIn(const QString& home) {
  return home + QStringLiteral("/config/corvand/corvand.ini");
}

inline void WriteSettings(const QString& home, const QByteArray& ini) {
  const QString path = SettingsFileIn(home);
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(ini), ini.size());
}

inline ProgramRun RunProgram(const QString& program, const QStringList& args,
                             const QProcessEnvironment& env, int guardMs = 60'000) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(args);
  process.setProcessEnvironment(env);
  process.start();
  ProgramRun run;
  if (!process.waitForStarted(guardMs)) {
    ADD_FAILURE() << program.toStdString() << ": " << process.errorString().toStdString();
    return run;
  }
  process.closeWriteChannel();
  if (!process.waitForFinished(guardMs)) {
    ADD_FAILURE() << program.toStdString() << " did not end";
    process.kill();
    process.waitForFinished(5'000);
  }
  run.crashed = process.exitStatus() != QProcess::NormalExit;
  run.exitCode = process.exitCode();
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  return run;
}

}  // namespace corvand::test
