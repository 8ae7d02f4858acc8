/*
 * Hands each report the run controller makes to its view on to the ConsoleEvents receiver,
 * counting result lines on the way and adding the prefix or full stop that messages need.
 */
#include "console_view.h"

#include "run/messages.h"

namespace corvand {

ConsoleView::ConsoleView(ListText domains, int workerCount, ConsoleEvents& events)
    : domains_(std::move(domains)),
      results_(events),
      workerCountText_(QString::number(workerCount)),
      events_(events) {}

void ConsoleView::Results::AppendLine(const QString& line) {
  // The count is all the pane keeps; LineCount and IsEmpty answer from it.
  ++count_;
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
