// What a run does with each input line: look it up, or write a record known before the run
// (copied from an earlier output, or set aside by --normalize).
#pragma once

#include "list_text.h"
#include "records/records.h"

#include <QList>
#include <QMap>
#include <QString>

namespace corvand {

// A list may have millions of lines: what is kept for each is its text once and a few bytes.
struct LinePlan {
  ListText domains;              // per input line: the domain its record names
  QMap<int, LineRecord> preset;  // by input line: the records known already
  ListText lookups;              // the domains to look up, in input order
  QList<int> lineOfLookup;       // per lookup: its input line, from 0
  int copied = 0;                // presets copied from an earlier output
  int waiting = 0;               // presets --due leaves for a later run (skipped)

  int LineCount() const { return static_cast<int>(domains.size()); }

  // Every line looked up as it stands.
  static LinePlan Plain(const ListText& lines);
};

struct PlanRequest {
  bool normalize = false;
  QString resumePath;  // empty: no earlier output
};

struct PlannedRun {
  bool ok = false;
  LinePlan plan;
  QString error;    // when !ok: why nothing can be looked up
  QString warning;  // a note for standard error, even when ok
};

// The reasons of lines --normalize sets aside.
inline constexpr QStringView kBlankLineReason = u"blank line";
inline constexpr QStringView kCommentReason = u"comment";
inline constexpr QStringView kNoDomainReason = u"no domain on the line";
// "same domain as line 3"
QString SameDomainReason(int firstLineNumber);

// Reads the earlier output when asked to, refusing one that does not match the list.
PlannedRun PlanRun(const ListText& lines, const PlanRequest& request);

}  // namespace corvand
