/*
 * Maps answer statuses and change kinds to the words the records use, reads a status word back,
 * and judges how a domain's new answer compares with its previous one. AnswerStatusFromName tries
 * each status's word in turn, so the two directions cannot drift apart.
 */
#include "history/answer.h"

namespace corvand {

using namespace Qt::Literals::StringLiterals;

QString AnswerStatusName(AnswerStatus status) {
  switch (status) {
    case AnswerStatus::Filed:
      return u"filed"_s;
    case AnswerStatus::NotFiled:
      return u"not-filed"_s;
    case AnswerStatus::NoDetails:
      return u"no-details"_s;
  }
  // Reached only by a value outside the three enumerators, which then reads as no-details.
  return u"no-details"_s;
}

std::optional<AnswerStatus> AnswerStatusFromName(QStringView name) {
  for (const AnswerStatus status :
       {AnswerStatus::Filed, AnswerStatus::NotFiled, AnswerStatus::NoDetails}) {
    // The match is exact and case-sensitive: "not-filed" gives NotFiled, while "Filed" gives
    // nullopt.
    if (name == AnswerStatusName(status)) return status;
  }
  return std::nullopt;
}

bool IsFilingAnswer(const Answer& answer) {
  return answer.status != AnswerStatus::NoDetails;
}

QString AnswerText(const Answer& answer) {
  // A Filed answer with number "123" gives "123", and a NotFiled answer gives "not-filed".
  return answer.status == AnswerStatus::Filed ? answer.number : AnswerStatusName(answer.status);
}

QString ChangeKindName(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::None:
      return {};
    case ChangeKind::NewlyFiled:
      return u"newly-filed"_s;
    case ChangeKind::NoLongerFiled:
      return u"no-longer-filed"_s;
    case ChangeKind::NumberChanged:
      return u"number-changed"_s;
  }
  return {};
}

ChangeStep JudgeChange(const std::optional<Answer>& previous, const Observation& now) {
  auto report = [](ChangeKind kind) { return ChangeStep{ChangeStep::Action::Report, kind}; };
  if (!previous || !IsFilingAnswer(*previous)) return {};
  if (!now.answer || !IsFilingAnswer(*now.answer)) return {};
  const bool wasFiled = previous->status == AnswerStatus::Filed;
  const bool isFiled = now.answer->status == AnswerStatus::Filed;
  if (wasFiled && isFiled) {
    return previous->number == now.answer->number ? ChangeStep{}
                                                  : report(ChangeKind::NumberChanged);
  }
  // From here at least one side is NotFiled, so a filing now means the previous answer was
  // NotFiled.
  if (isFiled) return report(ChangeKind::NewlyFiled);
  // Both sides are NotFiled, so nothing changed.
  if (!wasFiled) return {};
  // Filed before and NotFiled now: a first such word only asks for a second lookup, and a
  // confirming word reports it.
  if (!now.confirming) return {ChangeStep::Action::Confirm, ChangeKind::NoLongerFiled};
  return report(ChangeKind::NoLongerFiled);
}

}  // namespace corvand
