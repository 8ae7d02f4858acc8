// What a lookup site said about a domain, as the history keeps it, and how a new word on a
// domain compares with the previous one. Pure; no Qt beyond its strings.
#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace corvand {

// Only answers: a failed lookup has no place here, so it can never be stored or replace one.
// NoDetails stays for the rows an older history holds (the file's words are kept as they are);
// such a page is no answer about a filing (IsFilingAnswer).
enum class AnswerStatus { Filed, NotFiled, NoDetails };

struct Answer {
  AnswerStatus status = AnswerStatus::NoDetails;
  QString number;  // Filed: the filing number as the records write it; empty otherwise

  friend bool operator==(const Answer&, const Answer&) = default;
};

// An answer as the history holds it: when it was first given, and when last given unchanged.
struct StoredAnswer {
  Answer answer;
  std::chrono::system_clock::time_point firstSeen;
  std::chrono::system_clock::time_point lastSeen;
};

// "filed", "not-filed", "no-details": the records' words, which the store keeps too.
QString AnswerStatusName(AnswerStatus status);
std::optional<AnswerStatus> AnswerStatusFromName(QStringView name);

// Whether the site said something about a filing. A page without the details section is the
// site's page for a name it cannot read, or a block page: not a word on the filing, so it is
// never kept, never served from the history and never part of a change.
bool IsFilingAnswer(const Answer& answer);

// A change's side as the report, the marks and the notices show it: the filing number, or the
// status's word ("not-filed").
QString AnswerText(const Answer& answer);

// This run's word on a domain.
struct Observation {
  std::optional<Answer> answer;  // nullopt: the lookup failed
  // This is the second lookup that a Confirm asked for; its word stands.
  bool confirming = false;
};

enum class ChangeKind {
  None,
  NewlyFiled,     // not filed before, filed now
  NoLongerFiled,  // filed before; not filed now, confirmed
  NumberChanged,  // filed before and now, under another number
};

// "newly-filed", "no-longer-filed", "number-changed"; empty for None.
QString ChangeKindName(ChangeKind kind);

struct ChangeStep {
  enum class Action {
    None,     // nothing to report
    Report,   // report `kind`
    Confirm,  // look the domain up once more and judge that word, marked confirming
  };
  Action action = Action::None;
  ChangeKind kind = ChangeKind::None;
};

// How `now` compares with the previous answer at the same site. Nothing changed for a domain
// never answered before, nor when a side says nothing about the filing: a failed lookup (it
// stays a failure, reported as one) or a page without details. A filing that seems gone is never
// reported from one lookup: a site's bad moment looks just like it, so the first such word asks for
// a confirming lookup, and only a confirming word that agrees reports it.
ChangeStep JudgeChange(const std::optional<Answer>& previous, const Observation& now);

}  // namespace corvand
