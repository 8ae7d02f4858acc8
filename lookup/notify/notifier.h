// After a run: every change the history queued for each sink goes out, once. Per sink, the
// messages are claimed in the history (notice_ledger.h), then sent, each confirmed as soon as
// the receiver took it. A send that fails is tried again up to `retries` times, waiting
// retryPause, twice that, four times that; then the sink's messages wait for the next run and a
// problem says so. The command line and the window share this; neither waits on it for its
// exit status.
#pragma once

#include "notify/notice_sinks.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace corvand {

struct NotifySettings {
  QString historyPath;
  QList<NoticeSink> sinks;
  int retries = 3;
  std::chrono::milliseconds retryPause{1000};
  std::chrono::milliseconds timeout{30'000};  // one exchange
  std::chrono::milliseconds busyTimeout{5000};
  // Between two messages to the same robot: DingTalk, WeCom and Feishu take about 20 a minute
  // from one robot and refuse the rest.
  std::chrono::milliseconds robotGap{3000};
  // How long to wait for another program that is sending notices from the same history.
  std::chrono::milliseconds lockWait{120'000};
  // UTC; empty: the system's clock. Tests inject one, and the sleeper.
  std::function<std::chrono::system_clock::time_point()> clock;
  std::function<void(std::chrono::milliseconds)> sleep;
};

struct NotifyResult {
  int messagesSent = 0;
  int changesSent = 0;
  // One line for each sink that could not be served ("notice to ops (dingtalk,
  // https://oapi.dingtalk.com) not sent: HTTP 403, after 4 tries; its 3 changes wait for the
  // next run"): for standard error or a status bar. Never a secret.
  QStringList problems;
};

NotifyResult SendNotices(const NotifySettings& settings);

}  // namespace corvand
