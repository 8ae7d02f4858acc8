// One record per list line (line, domain, status, number, reason) and its formats: tab-separated,
// comma-separated and JSON lines. The command line and the window's export both write these.
// Pure formatting.
#pragma once

#include "run/lookup_outcome.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <array>
#include <chrono>
#include <optional>

namespace corvand {

struct LineRecord {
  int lineNumber = 0;  // counted from 1, as editors number lines
  QString domain;      // the input line as it was looked up: RecordedDomain
  LookupOutcome::Status status = LookupOutcome::Status::Skipped;
  QString number;  // Filed: the filing number, without the blank that separates it
  QString reason;  // Failed and Skipped: why there is no answer
  QString site;    // the name of the site asked; empty when none was
  // The answer came from the history, as the site gave it at this time; no request was sent.
  std::optional<std::chrono::system_clock::time_point> cachedAt;
};

// The domain a record names for a list line: what a worker looks up of it, the line's first
// T1::kMaxLineLength characters (less the first half of a surrogate pair the cut would split).
// Every writer of records names it so, and --resume checks an earlier record against it.
QString RecordedDomain(QStringView line);

// Whether a file of records carries the site field after the five others. It does when the
// run's sites were described (Sites= or --site); with the built-in site alone the records read
// as they always have.
enum class SiteField { Absent, Present };

// Whether a file of records carries two fields after the others (and after the site): "cached"
// when the answer came from the history, and the time the site gave it ("answered"). They do
// when the run may take answers from the history (a maximum age); otherwise the records read
// as they always have. JSON lines name them on a cached record only, whatever this says.
enum class CachedFields { Absent, Present };

// "filed", "not-filed", "no-details", "failed", "skipped".
QString StatusName(LookupOutcome::Status status);

// The words a CSV file or a workbook of records names its columns and statuses with. The
// command line writes English; the window, whose files are for people with spreadsheets,
// Chinese. Whoever reads records back (--resume) takes either.
struct RecordWords {
  // line, domain, status, number, reason, site, cached, answered
  std::array<QStringView, 8> columns;
  // in the order of LookupOutcome::Status: filed, not-filed, no-details, failed, skipped
  std::array<QStringView, 5> statuses;
  // A workbook's line numbers as numbers, which a spreadsheet sorts and sums; else as text.
  bool numericLines = false;

  QString Status(LookupOutcome::Status status) const;
};
extern const RecordWords kEnglishRecordWords;
// 行号, 域名, 状态, 备案号, 原因, 查询网站, 来自历史记录, 答复时间; 已备案, 未备案, 无详细信息,
// 查询失败, 未查询.
extern const RecordWords kChineseRecordWords;

// The two fields of CachedFields for a record: "cached" and the time, or two empty ones.
QString CachedWord(const LineRecord& record);
QString AnsweredText(const LineRecord& record);

// The record of one lookup; `domain` is the input line, which the outcome may hold cut short.
LineRecord RecordFromOutcome(int lineIndex, const QString& domain, const LookupOutcome& outcome);
// A line the run never looked up because it was stopped first.
LineRecord SkippedRecord(int lineIndex, const QString& domain);
// The window's result line for a record: "domain number" for a filed line (two blanks between,
// as the window shows it), "domain  未备案" for a not-filed one, none for the rest.
std::optional<QString> RecordResultLine(const LineRecord& record);

// line, domain, status, number, reason (and site), separated by tabs and ended by LF, in UTF-8.
// Backslash, tab, LF and CR inside a field are written as \\, \t, \n and \r, every other
// control character as \xHH (C0 and DEL) or \u00HH (C1), so every record stays one line of
// five fields and shows as text on a terminal.
QByteArray FormatTsv(const LineRecord& record, SiteField site = SiteField::Absent,
                     CachedFields cached = CachedFields::Absent);
// One field as FormatTsv writes it, escapes and all.
QByteArray TsvEscaped(const QString& text);
// One field of a tsv or csv record with FormatTsv's escapes undone; nullopt for an escape it
// never writes (a character that needs none, \x09 for a tab, say).
std::optional<QByteArray> UnescapeTsvField(QByteArrayView field);

// RFC 4180: the header row "line,domain,status,number,reason" (",site" after it when present)
// and one row per record, each ended by CR LF, in UTF-8. A field gets TSV's escapes first, so no
// control character is ever written raw and every row is one line; a field a spreadsheet would
// take for a formula (beginning with "=", "+", "-" or "@", after any apostrophes) then gets a
// leading apostrophe; a field holding a comma or a double quote is quoted, its double quotes
// doubled. No byte-order mark: a file for spreadsheets adds it (kUtf8Bom).
QByteArray CsvHeader(SiteField site = SiteField::Absent, CachedFields cached = CachedFields::Absent,
                     const RecordWords& words = kEnglishRecordWords);
QByteArray FormatCsv(const LineRecord& record, SiteField site = SiteField::Absent,
                     CachedFields cached = CachedFields::Absent,
                     const RecordWords& words = kEnglishRecordWords);
// A CSV field without the apostrophe FormatCsv put before a formula; nullopt when it put none.
std::optional<QByteArray> UndoCsvFormulaGuard(QByteArrayView field);
inline constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// One JSON object and LF, in UTF-8: "line", "domain", "status", and "number" for a filed
// line or "reason" for a failed or skipped one; "site", when present and a site was asked;
// last, for an answer from the history, "cached": true and "answered": its time.
QByteArray FormatJsonLine(const LineRecord& record, SiteField site = SiteField::Absent);

// One change against the history as --format changes writes it: domain, old answer and new
// answer (the filing number, "not-filed", "no-details" or "failed"), FormatTsv's fields.
QByteArray FormatChangeLine(const QString& domain, const QString& before, const QString& now);

// A JSON string literal, quotes included. Control characters (C0, DEL and C1), U+2028,
// U+2029 and unpaired surrogates are written as \u escapes, so the output is valid UTF-8
// whatever the input holds, and a terminal showing it is sent no control character.
QByteArray JsonString(const QString& text);

}  // namespace corvand
