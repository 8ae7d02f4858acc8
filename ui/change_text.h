// The window's words for what changed against the history: an answer as the marks' tooltips
// name it, one changed line, the count that the end of a run adds, and the changed lines for a
// screen reader.
#pragma once

#include "history/answer.h"

#include <QString>

namespace corvand {

class RunRecords;

// The filing number, "未备案" or "无详细信息".
QString AnswerWords(const Answer& answer);

// "未备案 → 京ICP备12345678号" for a changed line; empty for a line without a change.
QString ChangeToolTipText(const RunRecords& records, int index);

// "，k个网址备案有变化", added to a run's end text; empty when nothing changed.
QString ChangesEndText(const RunRecords& records);

// The changed lines for a screen reader, as FailedLinesDescription gives the failed ones: the
// count, at most `limit` lines ("第N行 domain：old → new"), then how many more; empty for none.
QString ChangedLinesDescription(const RunRecords& records, int limit = 20);

}  // namespace corvand
