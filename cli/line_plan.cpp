#include "line_plan.h"

#include "normalize.h"
#include "resume.h"
#include "text/quoted_text.h"

#include <QHash>

namespace corvand {

using namespace Qt::Literals::StringLiterals;

namespace {

LineRecord PresetRecord(int lineIndex, const QString& domain, LookupOutcome::Status status,
                        QString reason) {
  LineRecord record;
  record.lineNumber = lineIndex + 1;
  record.domain = domain;
  record.status = status;
  record.reason = std::move(reason);
  return record;
}

}  // namespace

QString SameDomainReason(int firstLineNumber) {
  return u"same domain as line "_s + QString::number(firstLineNumber);
}

LinePlan LinePlan::Plain(const QStringList& lines) {
  LinePlan plan;
  plan.domains.reserve(lines.size());
  for (const QString& line : lines) plan.domains.append(RecordedDomain(line));
  plan.preset.resize(lines.size());
  plan.lookups = plan.domains;
  plan.lineOfLookup.reserve(lines.size());
  for (int i = 0; i < lines.size(); ++i) plan.lineOfLookup.append(i);
  return plan;
}

PlannedRun PlanRun(const QStringList& lines, const PlanRequest& request) {
  PlannedRun result;
  LinePlan& plan = result.plan;
  const qsizetype count = lines.size();

  QList<NormalizedLine> normalized;
  if (request.normalize) {
    normalized.reserve(count);
    for (const QString& line : lines) normalized.append(NormalizeLine(line));
  }
  // The record of a line names what was looked up for it: with --normalize the domain, for a
  // line that has one; else the line as it stands; either as far as a worker reads it. An
  // earlier output is checked against the same, so a long line resumes like any other.
  plan.domains.reserve(count);
  for (qsizetype i = 0; i < count; ++i) {
    const bool hasDomain = request.normalize && normalized[i].kind == NormalizedLine::Kind::Domain;
    plan.domains.append(RecordedDomain(hasDomain ? normalized[i].domain : lines[i]));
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

  plan.preset.resize(count);
  QHash<QString, int> firstLineOf;  // --normalize: the first line of each domain
  for (int i = 0; i < count; ++i) {
    const QString& domain = plan.domains[i];
    const bool hasDomain = request.normalize && normalized[i].kind == NormalizedLine::Kind::Domain;
    const int first = hasDomain ? firstLineOf.value(domain, -1) : -1;
    if (hasDomain && first < 0) firstLineOf.insert(domain, i);

    if (i < earlier.byLine.size() && earlier.byLine[i]) {
      plan.preset[i] = earlier.byLine[i];
      ++plan.copied;
      continue;
    }
    if (request.normalize) {
      using Kind = NormalizedLine::Kind;
      switch (normalized[i].kind) {
        case Kind::Blank:
          plan.preset[i] =
              PresetRecord(i, domain, LookupOutcome::Status::Skipped, kBlankLineReason.toString());
          continue;
        case Kind::Comment:
          plan.preset[i] =
              PresetRecord(i, domain, LookupOutcome::Status::Skipped, kCommentReason.toString());
          continue;
        case Kind::NoDomain:
          // Nothing can be looked up for it, which is no answer: it counts as a failure.
          plan.preset[i] =
              PresetRecord(i, domain, LookupOutcome::Status::Failed, kNoDomainReason.toString());
          continue;
        case Kind::Domain:
          if (first >= 0) {
            plan.preset[i] = PresetRecord(i, domain, LookupOutcome::Status::Skipped,
                                          SameDomainReason(first + 1));
            continue;
          }
          break;
      }
    }
    plan.lookups.append(domain);
    plan.lineOfLookup.append(i);
  }
  result.ok = true;
  return result;
}

}  // namespace corvand
