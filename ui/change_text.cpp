/*
 * Builds the Chinese texts for lines whose answer changed against the history, each looked up in
 * RunRecords by line index. One answer becomes its words, a change joins the earlier and current
 * words with an arrow, a tooltip puts the line head before that, and the screen-reader description
 * strings such tooltips after the count of changed lines.
 */
#include "change_text.h"

#include "run/messages.h"
#include "run_records.h"

#include <QStringList>
#include <optional>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

QString ChangedCountText(int changed) {
  return QString::number(changed) + u"个网址备案有变化"_s;
}

QString ChangeWords(const RunRecords::LineChange& change) {
  return AnswerWords(change.before) + u" → "_s + AnswerWords(change.now);
}

}  // namespace

QString AnswerWords(const Answer& answer) {
  switch (answer.status) {
    case AnswerStatus::Filed:
      return answer.number;
    case AnswerStatus::NotFiled:
      // The results pane's word, without the blanks that set it off from the domain there.
      return kNotFiledSuffix.trimmed().toString();
    case AnswerStatus::NoDetails:
      break;
  }
  return u"无详细信息"_s;
}

QString LineHeadText(const RunRecords& records, int index) {
  const LineRecord record = records.At(index);
  return u"第"_s + QString::number(record.lineNumber) + u"行 "_s + record.domain + u"："_s;
}

QString ChangeWordsText(const RunRecords& records, int index) {
  const std::optional<RunRecords::LineChange> change = records.ChangeAt(index);
  return change ? ChangeWords(*change) : QString();
}

QString ChangeToolTipText(const RunRecords& records, int index) {
  const QString words = ChangeWordsText(records, index);
  // A line without a change gives empty words and then no line head either, so a caller can test
  // the result for emptiness.
  return words.isEmpty() ? QString() : LineHeadText(records, index) + words;
}

QString ChangesEndText(const RunRecords& records) {
  const int changed = records.ChangedCount();
  return changed > 0 ? u"，"_s + ChangedCountText(changed) : QString();
}

QString ChangedLinesDescription(const RunRecords& records, int limit) {
  const QList<int> lines = records.ChangedLines();
  if (lines.isEmpty()) return {};
  QStringList parts;
  parts.append(ChangedCountText(static_cast<int>(lines.size())));
  for (int i = 0; i < lines.size() && i < limit; ++i) {
    parts.append(ChangeToolTipText(records, lines.at(i)));
  }
  // With 23 changed lines and the default limit of 20, the result is the count, 20 tooltip texts
  // and "另有3个", all joined with "；".
  if (lines.size() > limit) {
    parts.append(u"另有"_s + QString::number(lines.size() - limit) + u"个"_s);
  }
  return parts.join(u"；"_s);
}

}  // namespace corvand
