/*
 * Turns a fetched page into a LookupOutcome, and that outcome into its result line. A failed fetch
 * keeps the fetch's reason. Otherwise ExtractFilingNumber, run on the page's text, decides the
 * outcome: no value means NoDetails, an empty value means NotFiled, and any other value means
 * Filed with that value.
 */
#include "lookup_outcome.h"

#include "extraction.h"
#include "messages.h"
#include "page_text.h"

namespace corvand {

LookupOutcome JudgeFetchedPage(const QString& domain, const FetchedPage& page) {
  LookupOutcome outcome;
  outcome.domain = domain;
  if (!page.ok) {
    outcome.status = LookupOutcome::Status::Failed;
    outcome.failureReason = page.failureReason;
    return outcome;
  }
  const std::optional<QString> value = ExtractFilingNumber(PageText(page.body, page.contentType));
  if (!value) {
    outcome.status = LookupOutcome::Status::NoDetails;
  } else if (value->isEmpty()) {
    outcome.status = LookupOutcome::Status::NotFiled;
  } else {
    outcome.status = LookupOutcome::Status::Filed;
    outcome.value = *value;
  }
  return outcome;
}

std::optional<QString> ResultLine(const LookupOutcome& outcome) {
  switch (outcome.status) {
    case LookupOutcome::Status::Filed:
      return outcome.domain + u' ' + outcome.value;
    case LookupOutcome::Status::NotFiled:
      return QString(outcome.domain).append(kNotFiledSuffix);
    case LookupOutcome::Status::NoDetails:
    case LookupOutcome::Status::Failed:
    // These outcomes leave no line, so they never reach the log.
    case LookupOutcome::Status::Skipped:
      break;
  }
  return std::nullopt;
}

}  // namespace corvand
