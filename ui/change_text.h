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

// "第N行 domain：": the line, counted from 1, and its domain, as a line's tooltip begins.
QString LineHeadText(const RunRecords& records, int index);

// "第3行 a.example：未备案 → 京ICP备12345678号" for a changed line, so that a tooltip says
// which domain it is about; empty for a line without a change.
QString ChangeToolTipText(const RunRecords& records, int index);
// "未备案 → 京ICP备12345678号": the change alone, for a tooltip that names the line already.
QString ChangeWordsText(const RunRecords& records, int index);

// "，k个网址备案有变化", added to a run's end text; empty when nothing changed.
QString ChangesEndText(const RunRecords& records);

// The changed lines for a screen reader, as FailedLinesDescription gives the failed ones: the
// count, at most `limit` lines as ChangeToolTipText, then how many more; empty for none.
QString ChangedLinesDescription(const RunRecords& records, int limit = 20);

}  // namespace corvand
