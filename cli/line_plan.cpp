#include "line_plan.h"

#include "normalize.h"
#include "resume.h"
#include "run/Unit2.h"
#include "text/quoted_text.h"

#include <QHash>

namespace corvand {

using namespace Qt::Literals::StringLiterals;

namespace {

LineRecord PresetRecord(int lineIndex, QStringView domain, LookupOutcome::Status status,
                        QString reason) {
  LineRecord record;
  record.lineNumber = lineIndex + 1;
  record.domain = domain.toString();
  record.status = status;
  record.reason = std::move(reason);
  return record;
}

// The domains records name for `lines`: the lines themselves, sharing their text, unless one
// is longer than a worker reads.
ListText RecordedDomains(const ListText& lines) {
  bool cut = false;
  for (qsizetype i = 0; i < lines.size() && !cut; ++i)
    cut = lines.at(i).size() > T1::kMaxLineLength;
  if (!cut) return lines;
  ListText domains;
  domains.reserve(lines.size(), lines.Characters());
  for (qsizetype i = 0; i < lines.size(); ++i) domains.append(RecordedDomain(lines.at(i)));
  return domains;
}

}  // namespace

QString SameDomainReason(int firstLineNumber) {
  return u"same domain as line "_s + QString::number(firstLineNumber);
}

LinePlan LinePlan::Plain(const ListText& lines) {
  LinePlan plan;
  plan.domains = RecordedDomains(lines);
  plan.lookups = plan.domains;
  plan.lineOfLookup.reserve(lines.size());
  for (int i = 0; i < lines.size(); ++i) plan.lineOfLookup.append(i);
  return plan;
}

PlannedRun PlanRun(const ListText& lines, const PlanRequest& request) {
  PlannedRun result;
  LinePlan& plan = result.plan;
  const qsizetype count = lines.size();

  // The record of a line names what was looked up for it: with --normalize the domain, for a
  // line that has one; else the line as it stands; either as far as a worker reads it. An
  // earlier output is checked against the same, so a long line resumes like any other.
  using Kind = NormalizedLine::Kind;
  QList<Kind> kinds;  // --normalize: what each line is
  if (request.normalize) {
    kinds.reserve(count);
    plan.domains.reserve(count, lines.Characters());
    for (qsizetype i = 0; i < count; ++i) {
      const NormalizedLine normalized = NormalizeLine(lines[i]);
      kinds.append(normalized.kind);
      plan.domains.append(RecordedDomain(
          normalized.kind == Kind::Domain ? QStringView(normalized.domain) : lines.at(i)));
    }
  } else {
    plan.domains = RecordedDomains(lines);
  }

  EarlierAnswers earlier;
  if (!request.resumePath.isEmpty()) {
    earlier = ReadEarlierAnswers(request.resumePath, plan.domains);
    if (!earlier.ok) {
      result.error = u"--resume "_s + earlier.error;
      return result;
    }
    if (earlier.unfinishedTail) {
      result.warning = QuotedText(request.resumePath, kQuotedPathLength) +
                       u" ends inside a record, as an interrupted run leaves it; that line is "
                       "looked up again"_s;
    }
  }

  // --normalize: the first line of each domain. The views stay valid: the domains are done.
  QHash<QStringView, int> firstLineOf;
  for (int i = 0; i < count; ++i) {
    const QStringView domain = plan.domains.at(i);
    const bool hasDomain = request.normalize && kinds[i] == Kind::Domain;
    const int first = hasDomain ? firstLineOf.value(domain, -1) : -1;
    if (hasDomain && first < 0) firstLineOf.insert(domain, i);

    if (i < earlier.byLine.size() && earlier.byLine[i]) {
      plan.preset.insert(i, std::move(*earlier.byLine[i]));
      ++plan.copied;
      continue;
    }
    if (request.normalize) {
      switch (kinds[i]) {
        case Kind::Blank:
          plan.preset.insert(i, PresetRecord(i, domain, LookupOutcome::Status::Skipped,
                                             kBlankLineReason.toString()));
          continue;
        case Kind::Comment:
          plan.preset.insert(i, PresetRecord(i, domain, LookupOutcome::Status::Skipped,
                                             kCommentReason.toString()));
          continue;
        case Kind::NoDomain:
          // Nothing can be looked up for it, which is no answer: it counts as a failure.
          plan.preset.insert(i, PresetRecord(i, domain, LookupOutcome::Status::Failed,
                                             kNoDomainReason.toString()));
          continue;
        case Kind::Domain:
          if (first >= 0) {
            plan.preset.insert(i, PresetRecord(i, domain, LookupOutcome::Status::Skipped,
                                               SameDomainReason(first + 1)));
            continue;
          }
          break;
      }
    }
    plan.lineOfLookup.append(i);
  }
  // Most runs look up every line: those share the domains' text rather than copy it.
  if (plan.lineOfLookup.size() == count) {
    plan.lookups = plan.domains;
  } else {
    for (const int line : std::as_const(plan.lineOfLookup))
      plan.lookups.append(plan.domains.at(line));
  }
  result.ok = true;
  return result;
}

}  // namespace corvand
