#include "console_view.h"

#include "run/messages.h"

namespace corvand {

QString ListLines::Line(int n) const {
  return n >= 0 && n < lines_.size() ? lines_.at(n) : QString();
}

ConsoleView::ConsoleView(QStringList domains, int workerCount, ConsoleEvents& events)
    : domains_(std::move(domains)),
      results_(events),
      workerCountText_(QString::number(workerCount)),
      events_(events) {}

QString ConsoleView::Results::Line(int n) const {
  return n >= 0 && n < lines_.size() ? lines_.at(n) : QString();
}

void ConsoleView::Results::AppendLine(const QString& line) {
  lines_.append(line);
  events_.ResultLineAppended(line);
}

void ConsoleView::ShowMessage(const QString& text) {
  events_.MessageShown(text, false);
}

void ConsoleView::ShowError(const QString& message) {
  events_.MessageShown(WithFullStop(message), true);
}

void ConsoleView::ShowHistoryWarning(const QString& text) {
  events_.MessageShown(QStringLiteral("warning: ") + text, false);
}

void ConsoleView::ReportOutcome(qint32 lineIndex, const LookupOutcome& outcome) {
  events_.OutcomeReported(lineIndex, outcome);
}

}  // namespace corvand
