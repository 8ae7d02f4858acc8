/*
 * Turns a RunTally into the progress line and the closing summary. ProgressParts makes ranked
 * pieces of text from the tally, and ProgressLine puts them behind any site notice. While the line
 * is wider than the room, ProgressLine drops the lowest-ranked piece, then trims what is left with
 * KeepStart, or trims a lone notice with KeepEnd. Widths are display columns: DisplayWidth is
 * applied over Characters, so a surrogate pair is never split. SummaryText adds its optional
 * clauses only when their counts are above zero.
 */
#include "progress_line.h"

#include "run/messages.h"
#include "text/display_width.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace corvand {

using namespace Qt::Literals::StringLiterals;

namespace {

// One decimal place: 16700 ms gives "16.7 s".
QString Seconds(std::chrono::milliseconds span) {
  return QString::number(static_cast<double>(span.count()) / 1000.0, 'f', 1) + u" s"_s;
}

QString LinesText(int n) {
  return QString::number(n) + (n == 1 ? u" line"_s : u" lines"_s);
}

// A part of the progress text and how long it stays when the line is short of room: the part
// with the lowest `keep` goes first.
struct ProgressPart {
  QString text;
  int keep = 0;
};

// The order of the enumerators is the drop order: kKeepRate is 0, so the rate goes first, and
// kKeepDone goes last.
enum Keep : int { kKeepRate, kKeepNotFiled, kKeepFiled, kKeepTimeLeft, kKeepFailed, kKeepDone };

QList<ProgressPart> ProgressParts(const RunTally& tally, std::chrono::milliseconds elapsed,
                                  bool withTimeLeft) {
  const int done = tally.Done();
  QList<ProgressPart> parts{
      {QString::number(done) + u'/' + QString::number(tally.total) + u" done"_s, kKeepDone},
      {QString::number(tally.filed) + u" filed"_s, kKeepFiled},
      {QString::number(tally.notFiled) + u" not filed"_s, kKeepNotFiled},
      {QString::number(tally.failed) + u" failed"_s, kKeepFailed},
  };
  // The preset lines (set aside, waiting, copied) are done without a lookup, so they are left out
  // of the rate. For example, done 12, preset 2 and 4000 ms elapsed give 10 looked up and "2.5/s".
  const int lookedUp = done - tally.Preset();
  if (lookedUp > 0 && elapsed.count() > 0) {
    const double perSecond = lookedUp * 1000.0 / static_cast<double>(elapsed.count());
    // One decimal place below 10 per second, none from 10 up.
    parts.append({QString::number(perSecond, 'f', perSecond < 10 ? 1 : 0) + u"/s"_s, kKeepRate});
    if (withTimeLeft) {
      const int remaining = std::max(tally.total - done, 0);
      // For example, 28 remaining at 2.5/s gives llround(11.2) = 11, shown as "11 s left". The
      // guard above ensures the rate is above zero here.
      const auto left = std::chrono::seconds(std::llround(remaining / perSecond));
      parts.append({DurationText(left) + u" left"_s, kKeepTimeLeft});
    }
  }
  return parts;
}

QString Joined(const QList<ProgressPart>& parts) {
  QStringList texts;
  for (const ProgressPart& part : parts) texts.append(part.text);
  return texts.join(u", "_s);
}

// The characters of `text`, a surrogate pair as one.
QStringList Characters(const QString& text) {
  QStringList chars;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // The bound check keeps a lone high surrogate at the end as a character of its own.
    const bool pair =
        text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
    chars.append(text.mid(i, pair ? 2 : 1));
    if (pair) ++i;
  }
  return chars;
}

// The first characters of `text` and "…", in at most `columns` columns.
QString KeepStart(const QString& text, int columns) {
  if (DisplayWidth(text) <= columns) return text;
  if (columns <= 0) return {};
  QString kept;
  // For example, "abcdefg" in 5 columns: the width reaches 5 after "abcd", "e" would make 6, so
  // the result is "abcd…". Trailing spaces are chopped before the ellipsis.
  int width = 1;  // the ellipsis
  for (const QString& c : Characters(text)) {
    width += DisplayWidth(c);
    if (width > columns) break;
    kept += c;
  }
  while (kept.endsWith(u' ')) kept.chop(1);
  return kept + u'…';
}

// "…" and the last words of `text`, in at most `columns` columns: the end of a notice says how
// long the wait is. A word is cut only when no whole one fits.
QString KeepEnd(const QString& text, int columns) {
  if (DisplayWidth(text) <= columns) return text;
  if (columns <= 0) return {};
  const QStringList chars = Characters(text);
  qsizetype from = chars.size();
  int width = 1;  // the ellipsis
  // Walks back from the end while one more character still fits beside the ellipsis.
  while (from > 0 && width + DisplayWidth(chars[from - 1]) <= columns) {
    width += DisplayWidth(chars[--from]);
  }
  // If the cut lands inside a word, the start moves past the next space. If no such space exists
  // before the last character, the word is cut. For example, "next try in 30 s" in 7 columns stops
  // inside "in" and moves on to "…30 s"; in 8 columns it stops right after a space and keeps "…in
  // 30 s".
  if (from > 0 && chars[from - 1] != u" "_s) {
    for (qsizetype i = from; i + 1 < chars.size(); ++i) {
      if (chars[i] == u" "_s) {
        from = i + 1;
        break;
      }
    }
  }
  return u'…' + chars.mid(from).join(QString());
}

}  // namespace

// Skipped is not part of Done(), so a line skipped by a stop shows in SummaryText as not looked
// up.
void RunTally::Count(LookupOutcome::Status status) {
  switch (status) {
    case LookupOutcome::Status::Filed:
      ++filed;
      break;
    case LookupOutcome::Status::NotFiled:
      ++notFiled;
      break;
    case LookupOutcome::Status::NoDetails:
      ++noDetails;
      break;
    case LookupOutcome::Status::Failed:
      ++failed;
      break;
    case LookupOutcome::Status::Skipped:
      ++skipped;
      break;
  }
}

QString DurationText(std::chrono::seconds span) {
  // A negative span counts as 0. For example, 185 s gives "3 min 05 s" and 3720 s gives "1 h 02
  // min": past an hour the seconds are dropped.
  const qint64 s = std::max<qint64>(span.count(), 0);
  if (s < 60) return QString::number(s) + u" s"_s;
  if (s < 3600) {
    return QString::number(s / 60) + u" min "_s + QString::number(s % 60).rightJustified(2, u'0') +
           u" s"_s;
  }
  return QString::number(s / 3600) + u" h "_s +
         QString::number((s % 3600) / 60).rightJustified(2, u'0') + u" min"_s;
}

QString ProgressText(const RunTally& tally, std::chrono::milliseconds elapsed) {
  // Always includes the time left, with no width limit.
  return Joined(ProgressParts(tally, elapsed, true));
}

QString ProgressLine(const RunTally& tally, std::chrono::milliseconds elapsed,
                     const SiteNotice& notice, int columns) {
  // For example, 80 columns give 79 columns of room, and 0 or less falls back to kDefaultColumns,
  // also giving 79.
  const int room = (columns > 0 ? columns : kDefaultColumns) - 1;
  const QString noticeText = NoticeText(notice);
  // A slowing-down notice is not a hold-up, so the time left is still shown with it.
  const bool heldUp = notice.kind == SiteNotice::Kind::AskedToWait ||
                      notice.kind == SiteNotice::Kind::NotAnswering ||
                      notice.kind == SiteNotice::Kind::Blocking;
  QList<ProgressPart> parts = ProgressParts(tally, elapsed, !heldUp);
  const auto line = [&] {
    const QString counts = Joined(parts);
    if (noticeText.isEmpty()) return counts;
    return counts.isEmpty() ? noticeText : noticeText + u"; "_s + counts;
  };
  // Without a notice the done count stays to the last.
  while (parts.size() > (noticeText.isEmpty() ? 1 : 0) && DisplayWidth(line()) > room) {
    // Each pass removes the part with the lowest keep. The loop stops at one part without a notice
    // and at none with one, or as soon as the line fits.
    parts.erase(std::min_element(
        parts.begin(), parts.end(),
        [](const ProgressPart& a, const ProgressPart& b) { return a.keep < b.keep; }));
  }
  // When parts remain, or there is no notice, the joined line is cut at its end. When only the
  // notice is left and it is still too long, KeepEnd keeps its closing duration.
  return noticeText.isEmpty() || !parts.isEmpty() ? KeepStart(line(), room)
                                                  : KeepEnd(noticeText, room);
}

QString NoticeText(const SiteNotice& notice) {
  const QString left = DurationText(notice.left);
  switch (notice.kind) {
    case SiteNotice::Kind::AskedToWait:
      return u"the site asked to wait: going on in "_s + left;
    case SiteNotice::Kind::NotAnswering:
      return u"the site is not answering: next try in "_s + left;
    case SiteNotice::Kind::Blocking:
      return u"the site seems to be blocking: next try in "_s + left;
    case SiteNotice::Kind::SlowingDown:
      return SlowingDownText(notice.site, notice.gap);
    case SiteNotice::Kind::None:
      break;
  }
  // Kind::None gives the empty string, which ProgressLine treats as no notice.
  return {};
}

QString SummaryText(const RunTally& tally, std::chrono::milliseconds elapsed, bool stopped,
                    const QList<FallbackAnswers>& fallbacks) {
  QString text = LinesText(tally.total) + u" in "_s + Seconds(elapsed) + u": "_s +
                 QString::number(tally.filed) + u" filed, "_s + QString::number(tally.notFiled) +
                 u" not filed, "_s + QString::number(tally.noDetails) + u" no details, "_s +
                 QString::number(tally.failed) + u" failed"_s;
  if (tally.setAside > 0) {
    text += u", "_s + QString::number(tally.setAside) + u" set aside by --normalize"_s;
  }
  if (tally.waiting > 0) {
    text += u", "_s + QString::number(tally.waiting) + u" left for a later run by --budget"_s;
  }
  // Covers skipped lines and lines never reached. For example, a total of 40 with 37 done gives "3
  // not looked up".
  const int notLookedUp = tally.total - tally.Done();
  if (notLookedUp > 0) text += u", "_s + QString::number(notLookedUp) + u" not looked up"_s;
  if (stopped) text += u" (stopped)"_s;
  // Copied answers are already counted in the status figures, so they come after a semicolon as a
  // separate note.
  if (tally.copied > 0) {
    text += u"; "_s + QString::number(tally.copied) +
            (tally.copied == 1 ? u" answer"_s : u" answers"_s) + u" copied from --resume"_s;
  }
  if (const QString fallback = FallbackText(fallbacks); !fallback.isEmpty()) {
    text += u"; "_s + fallback;
  }
  return text;
}

QString FallbackText(const QList<FallbackAnswers>& fallbacks) {
  QStringList phrases;
  for (const FallbackAnswers& answers : fallbacks) {
    // One phrase for each entry, with the reasons for the sites passed over in parentheses. An
    // empty list gives an empty string, which SummaryText leaves out.
    QString phrase = QString::number(answers.answered) +
                     (answers.answered == 1 ? u" lookup"_s : u" lookups"_s) +
                     u" answered by site "_s + answers.site;
    QStringList why;
    for (const PassedOverSite& site : answers.passedOver) {
      why.append(u"site "_s + site.site + u": "_s + site.reason);
    }
    if (!why.isEmpty()) phrase += u" ("_s + why.join(u"; "_s) + u')';
    phrases.append(phrase);
  }
  return phrases.join(u", "_s);
}

}  // namespace corvand
