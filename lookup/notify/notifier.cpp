/*
 * Sends each sink's queued notices once, after taking a lock next to the history file so that only
 * one sender works at a time. For each sink, the ledger claims the waiting changes, cut into
 * messages by SplitNotice. Each message goes out through SendOnce, is tried again with doubling
 * pauses while the failure is worth it, and is confirmed in the ledger as soon as it is taken. A
 * failure stops that sink's remaining messages, which wait for the next run. Each problem becomes
 * one line in the result.
 */
#include "notify/notifier.h"

#include "history/notice_ledger.h"
#include "notify/notice_format.h"
#include "notify/notice_transport.h"
#include "text/quoted_text.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <thread>

namespace corvand {

using namespace Qt::Literals::StringLiterals;
using Clock = std::chrono::system_clock;

namespace {

// An empty failure means the receiver took it. worthAgain false makes the retry loop stop at once.
struct Attempt {
  QString failure;  // empty: taken
  bool worthAgain = true;
};

// Reads the current feed if there is one and lets AtomWithNotice add the message. It then writes
// through QSaveFile, which replaces the file only on commit, so a failed write leaves the old feed
// whole.
Attempt WriteAtom(const NoticeSink& sink, const NoticeMessage& message) {
  QByteArray existing;
  if (QFileInfo::exists(sink.file)) {
    QFile file(sink.file);
    if (!file.open(QIODevice::ReadOnly)) return {u"cannot read it: "_s + file.errorString()};
    existing = file.readAll();
  }
  QString error;
  const std::optional<QByteArray> feed = AtomWithNotice(existing, sink, message, error);
  // A file of someone else's is left as it is: trying again changes nothing.
  if (!feed) return {error + u"; it is left as it is"_s, false};
  QSaveFile file(sink.file);
  if (!file.open(QIODevice::WriteOnly) || file.write(*feed) != feed->size() || !file.commit()) {
    return {u"cannot write it: "_s + file.errorString()};
  }
  return {};
}

// Atom and mail sinks are settled in the switch. The HTTP kinds fall through to one POST whose
// reply NoticeReplyProblem judges.
Attempt SendOnce(const NotifySettings& settings, const NoticeSink& sink,
                 const NoticeMessage& message, Clock::time_point now) {
  switch (sink.kind) {
    case NoticeKind::Atom:
      return WriteAtom(sink, message);
    case NoticeKind::Mail: {
      const MailEnvelope envelope{sink.server,   sink.startTls, sink.user,
                                  sink.password, sink.from,     sink.to};
      return {SendMail(envelope, MailNotice(sink, message), settings.timeout)};
    }
    case NoticeKind::Webhook:
    case NoticeKind::DingTalk:
    case NoticeKind::WeCom:
    case NoticeKind::Feishu:
      break;
  }
  // Signed anew at each try: the robots refuse a signature more than an hour old.
  const TransportReply reply = PostNotice(NoticeRequest(sink, message, now), settings.timeout);
  if (!reply.completed) return {reply.failure};
  if (const auto problem = NoticeReplyProblem(sink.kind, reply.httpStatus, reply.body)) {
    // A 4xx other than these says the request itself is wrong: the same request will be too.
    const bool again = reply.httpStatus < 400 || reply.httpStatus >= 500 ||
                       reply.httpStatus == 408 || reply.httpStatus == 429;
    return {*problem, again};
  }
  return {};
}

QString SinkName(const NoticeSink& sink) {
  QString name = u"notice to "_s + ShownText(sink.name) + u" ("_s + NoticeKindName(sink.kind);
  if (!sink.shownUrl.isEmpty()) name += u", "_s + ShownText(sink.shownUrl);
  if (!sink.file.isEmpty()) name += u", "_s + ShownText(sink.file, kQuotedPathLength);
  return name + u')';
}

// 1 gives "its change waits"; 3 gives "its 3 changes wait".
QString ChangesText(int count) {
  return count == 1 ? u"its change waits"_s
                    : u"its "_s + QString::number(count) + u" changes wait"_s;
}

}  // namespace

NotifyResult SendNotices(const NotifySettings& settings) {
  NotifyResult result;
  if (settings.sinks.isEmpty()) return result;
  // Without injected ones, the system clock and a real thread sleep are used.
  const auto clock = settings.clock ? settings.clock : [] { return Clock::now(); };
  const auto sleep = settings.sleep ? settings.sleep : [](std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
  };
  if (settings.historyPath.isEmpty() || !QFileInfo::exists(settings.historyPath)) {
    result.problems.append(u"no notices sent: there is no history to send them from"_s);
    return result;
  }
  // One sender at a time: two would each send what the other is sending. A sender that died
  // leaves a lock that the next one takes over.
  QLockFile lock(settings.historyPath + u".notify-lock"_s);
  // A stale time of zero means age alone never makes the lock stale.
  lock.setStaleLockTime(0);
  if (!lock.tryLock(static_cast<int>(settings.lockWait.count()))) {
    result.problems.append(
        u"no notices sent: another program has been sending notices from the history "_s +
        ShownText(settings.historyPath, kQuotedPathLength) +
        u" for too long; they wait for the next run"_s);
    return result;
  }
  QString error;
  const std::unique_ptr<NoticeLedger> ledger =
      NoticeLedger::Open(settings.historyPath, settings.busyTimeout, error);
  if (!ledger) {
    result.problems.append(u"no notices sent: cannot use the history file "_s +
                           ShownText(settings.historyPath, kQuotedPathLength) + u": "_s +
                           EscapedControls(error));
    return result;
  }
  for (const NoticeSink& sink : settings.sinks) {
    // Claim passes the sink's changes through this, so they are cut into messages by the sink's
    // kind and title.
    const NoticeSplit split = [&sink](const QList<NoticeChange>& changes) {
      return SplitNotice(sink.kind, sink.title, changes);
    };
    const std::optional<QList<NoticeMessage>> messages =
        ledger->Claim(sink.name, split, clock(), error);
    // On a ledger failure only this sink is skipped; the others still get their turn.
    if (!messages) {
      result.problems.append(SinkName(sink) + u" not sent: the history: "_s +
                             EscapedControls(error));
      continue;
    }
    const bool robot = sink.kind == NoticeKind::DingTalk || sink.kind == NoticeKind::WeCom ||
                       sink.kind == NoticeKind::Feishu;
    for (const NoticeMessage& message : *messages) {
      // The gap comes before each message but the first, found by address within the claimed list.
      if (robot && &message != &messages->first()) sleep(settings.robotGap);
      Attempt attempt;
      int tries = 0;
      // tries counts attempts, so retries 3 allows 4 sends. The pauses are retryPause times 1, 2
      // and 4: with 1000 ms, that is 1 s, 2 s and 4 s.
      for (;;) {
        attempt = SendOnce(settings, sink, message, clock());
        ++tries;
        if (attempt.failure.isEmpty() || !attempt.worthAgain || tries > settings.retries) break;
        sleep(settings.retryPause * (1 << (tries - 1)));
      }
      if (!attempt.failure.isEmpty()) {
        // The waiting count falls back to 0 when the ledger cannot give it.
        const int waiting = ledger->Waiting(sink.name, error).value_or(0);
        result.problems.append(
            SinkName(sink) + u" not sent: "_s + EscapedControls(attempt.failure) +
            (tries == 1 ? QString() : u", after "_s + QString::number(tries) + u" tries"_s) +
            u"; "_s + ChangesText(waiting) + u" for the next run"_s);
        // The sink's later messages are not tried this run; they wait for the next.
        break;
      }
      if (!ledger->Confirm(sink.name, message.id, clock(), error)) {
        // Sent, but not marked so: the next run sends it again under the same id.
        result.problems.append(SinkName(sink) + u" sent, but the history could not keep that: "_s +
                               EscapedControls(error));
        // This stops the sink's remaining messages too.
        break;
      }
      ++result.messagesSent;
      // changesSent adds each message's changes only after Confirm has succeeded.
      result.changesSent += static_cast<int>(message.changes.size());
    }
  }
  return result;
}

}  // namespace corvand
