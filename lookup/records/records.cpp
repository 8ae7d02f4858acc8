#include "records/records.h"

#include "run/Unit2.h"
#include "run/messages.h"

#include <QChar>
#include <QStringList>

namespace corvand {

using namespace Qt::Literals::StringLiterals;

namespace {

// A control character in a field would break the record apart or, on a terminal, act as a
// command; it goes as an escape instead: C0 and DEL as \xHH, C1 as \u00HH (not \xHH, which
// reads as a byte of the UTF-8 around it).
QByteArray TsvField(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  QByteArray out;
  out.reserve(utf8.size());
  for (qsizetype i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0');
        } else if (c == 0xC2 && i + 1 < utf8.size() &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
          // U+0080 to U+009F: C2 followed by the code itself.
          out += "\\u00" + QByteArray::number(static_cast<unsigned char>(utf8[++i]), 16);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// A cell that begins with one of these is a formula when a spreadsheet opens the file: a site
// or a list could make it run.
bool StartsFormula(QByteArrayView field) {
  while (field.startsWith('\'')) field = field.sliced(1);
  if (field.isEmpty()) return false;
  const char c = field.front();
  return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// The same escapes as TSV, so a control character is never written raw in any format; then a
// cell a spreadsheet would take for a formula gets a leading apostrophe, the common way to
// keep it text. Apostrophes that already lead such a cell get one more, so the reader can
// take exactly one away again.
QByteArray CsvField(const QString& text) {
  QByteArray out = TsvField(text);
  if (StartsFormula(out)) out.prepend('\'');
  const bool quote = out.contains(',') || out.contains('"');
  if (!quote) return out;
  out.replace('"', "\"\"");
  return '"' + out + '"';
}

void AppendUnicodeEscape(QByteArray& out, char16_t unit) {
  out += "\\u";
  out += QByteArray::number(unit, 16).rightJustified(4, '0');
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

QString StatusName(LookupOutcome::Status status) {
  switch (status) {
    case LookupOutcome::Status::Filed:
      return u"filed"_s;
    case LookupOutcome::Status::NotFiled:
      return u"not-filed"_s;
    case LookupOutcome::Status::NoDetails:
      return u"no-details"_s;
    case LookupOutcome::Status::Failed:
      return u"failed"_s;
    case LookupOutcome::Status::Skipped:
      return u"skipped"_s;
  }
  return u"skipped"_s;
}

const RecordWords kEnglishRecordWords{
    {u"line", u"domain", u"status", u"number", u"reason", u"site", u"cached", u"answered"},
    {u"filed", u"not-filed", u"no-details", u"failed", u"skipped"},
    false};
const RecordWords kChineseRecordWords{
    {u"行号", u"域名", u"状态", u"备案号", u"原因", u"查询网站", u"来自历史记录", u"答复时间"},
    {u"已备案", u"未备案", u"无详细信息", u"查询失败", u"未查询"},
    true};

QString RecordWords::Status(LookupOutcome::Status status) const {
  switch (status) {
    case LookupOutcome::Status::Filed:
      return statuses[0].toString();
    case LookupOutcome::Status::NotFiled:
      return statuses[1].toString();
    case LookupOutcome::Status::NoDetails:
      return statuses[2].toString();
    case LookupOutcome::Status::Failed:
      return statuses[3].toString();
    case LookupOutcome::Status::Skipped:
      break;
  }
  return statuses[4].toString();
}

QString RecordedDomain(QStringView line) {
  QStringView domain = line.left(T1::kMaxLineLength);
  // Half a surrogate pair is no character, and would not read back as itself.
  if (domain.size() < line.size() && !domain.isEmpty() && domain.back().isHighSurrogate()) {
    domain.chop(1);
  }
  return domain.toString();
}

std::optional<QByteArray> UndoCsvFormulaGuard(QByteArrayView field) {
  if (!field.startsWith('\'') || !StartsFormula(field)) return std::nullopt;
  return field.sliced(1).toByteArray();
}

LineRecord RecordFromOutcome(int lineIndex, const QString& domain, const LookupOutcome& outcome) {
  LineRecord record;
  record.lineNumber = lineIndex + 1;
  record.domain = domain;
  record.status = outcome.status;
  record.site = outcome.site;
  record.cachedAt = outcome.cachedAt;
  switch (outcome.status) {
    case LookupOutcome::Status::Filed:
      // The extracted value carries the blank that separates it from the domain in the
      // window's result line; the number itself begins after it.
      record.number = outcome.value.startsWith(u' ') ? outcome.value.mid(1) : outcome.value;
      break;
    case LookupOutcome::Status::Failed:
      record.reason = outcome.failureReason.isEmpty() ? u"lookup failed"_s : outcome.failureReason;
      break;
    case LookupOutcome::Status::Skipped:
      // The fetch policy says why it sent nothing; a worker stopped before its lookup began
      // says nothing, and the run was stopped then.
      record.reason =
          outcome.failureReason.isEmpty() ? kStoppedReason.toString() : outcome.failureReason;
      break;
    case LookupOutcome::Status::NotFiled:
    case LookupOutcome::Status::NoDetails:
      break;
  }
  return record;
}

LineRecord SkippedRecord(int lineIndex, const QString& domain) {
  LineRecord record;
  record.lineNumber = lineIndex + 1;
  record.domain = domain;
  record.status = LookupOutcome::Status::Skipped;
  record.reason = kStoppedReason.toString();
  return record;
}

std::optional<QString> RecordResultLine(const LineRecord& record) {
  LookupOutcome outcome;
  outcome.status = record.status;
  outcome.domain = record.domain;
  // The record's number lost the blank that separates it in the result line.
  outcome.value = u' ' + record.number;
  outcome.cachedAt = record.cachedAt;
  return ResultLine(outcome);
}

QByteArray TsvEscaped(const QString& text) {
  return TsvField(text);
}

QByteArray FormatChangeLine(const QString& domain, const QString& before, const QString& now) {
  return TsvField(domain) + '\t' + TsvField(before) + '\t' + TsvField(now) + '\n';
}

QString CachedWord(const LineRecord& record) {
  return record.cachedAt ? u"cached"_s : QString();
}

QString AnsweredText(const LineRecord& record) {
  return record.cachedAt ? AnswerTimeText(*record.cachedAt) : QString();
}

QByteArray FormatTsv(const LineRecord& record, SiteField site, CachedFields cached) {
  QByteArray out = QByteArray::number(record.lineNumber);
  out += '\t';
  out += TsvField(record.domain);
  out += '\t';
  out += StatusName(record.status).toLatin1();
  out += '\t';
  out += TsvField(record.number);
  out += '\t';
  out += TsvField(record.reason);
  if (site == SiteField::Present) {
    out += '\t';
    out += TsvField(record.site);
  }
  if (cached == CachedFields::Present) {
    out += '\t';
    out += CachedWord(record).toLatin1();
    out += '\t';
    out += AnsweredText(record).toLatin1();
  }
  out += '\n';
  return out;
}

// The TSV writer's escapes undone: \\, \t, \n, \r, \xHH (C0 and DEL) and \u00HH (C1).
// Anything else after a backslash is no record this program wrote.
std::optional<QByteArray> UnescapeTsvField(QByteArrayView field) {
  QByteArray out;
  out.reserve(field.size());
  for (qsizetype i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == field.size()) return std::nullopt;
    switch (field[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 'x':
      case 'u': {
        // \xHH for C0 and DEL, \u00HH for C1: the code, in UTF-8.
        const bool c1 = field[i] == 'u';
        const qsizetype digits = c1 ? 4 : 2;
        if (i + digits >= field.size()) return std::nullopt;
        uint code = 0;
        for (const char digit : field.sliced(i + 1, digits)) {
          const int value = HexDigit(digit);
          if (value < 0) return std::nullopt;
          code = code * 16 + static_cast<uint>(value);
        }
        // Only what the writer escapes this way: tab, LF and CR have escapes of their own.
        const bool fits =
            c1 ? code >= 0x80 && code <= 0x9F
               : (code < 0x20 && code != '\t' && code != '\n' && code != '\r') || code == 0x7F;
        if (!fits) return std::nullopt;
        out += QString(QChar(static_cast<char16_t>(code))).toUtf8();
        i += digits;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

QByteArray CsvHeader(SiteField site, CachedFields cached, const RecordWords& words) {
  QStringList names;
  for (int i = 0; i < 5; ++i) names.append(words.columns[i].toString());
  if (site == SiteField::Present) names.append(words.columns[5].toString());
  if (cached == CachedFields::Present) {
    names.append(words.columns[6].toString());
    names.append(words.columns[7].toString());
  }
  return names.join(u',').toUtf8() + "\r\n";
}

QByteArray FormatCsv(const LineRecord& record, SiteField site, CachedFields cached,
                     const RecordWords& words) {
  QByteArray out = QByteArray::number(record.lineNumber);
  out += ',';
  out += CsvField(record.domain);
  out += ',';
  out += words.Status(record.status).toUtf8();
  out += ',';
  out += CsvField(record.number);
  out += ',';
  out += CsvField(record.reason);
  if (site == SiteField::Present) {
    out += ',';
    out += CsvField(record.site);
  }
  if (cached == CachedFields::Present) {
    out += ',';
    out += CachedWord(record).toLatin1();
    out += ',';
    out += AnsweredText(record).toLatin1();
  }
  out += "\r\n";
  return out;
}

QByteArray JsonString(const QString& text) {
  QByteArray out;
  out.reserve(text.size() + 2);
  out += '"';
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text.at(i).unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
      out += QStringView(text).mid(i, 2).toUtf8();
      ++i;
      continue;
    }
    if (QChar::isSurrogate(c)) {
      AppendUnicodeEscape(out, c);
      continue;
    }
    switch (c) {
      case u'"':
        out += "\\\"";
        break;
      case u'\\':
        out += "\\\\";
        break;
      case u'\b':
        out += "\\b";
        break;
      case u'\f':
        out += "\\f";
        break;
      case u'\n':
        out += "\\n";
        break;
      case u'\r':
        out += "\\r";
        break;
      case u'\t':
        out += "\\t";
        break;
      default:
        // Control characters go as escapes in every format, C1 included, which a terminal
        // showing the file could otherwise obey. U+2028 and U+2029 are valid in JSON but end a
        // line in JavaScript source; escaping them keeps a record safe to paste anywhere.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
          AppendUnicodeEscape(out, c);
        } else {
          out += QStringView(text).mid(i, 1).toUtf8();
        }
    }
  }
  out += '"';
  return out;
}

QByteArray FormatJsonLine(const LineRecord& record, SiteField site) {
  QByteArray out = "{\"line\":";
  out += QByteArray::number(record.lineNumber);
  out += ",\"domain\":";
  out += JsonString(record.domain);
  out += ",\"status\":";
  out += JsonString(StatusName(record.status));
  if (record.status == LookupOutcome::Status::Filed) {
    out += ",\"number\":";
    out += JsonString(record.number);
  }
  if (!record.reason.isEmpty()) {
    out += ",\"reason\":";
    out += JsonString(record.reason);
  }
  if (site == SiteField::Present && !record.site.isEmpty()) {
    out += ",\"site\":";
    out += JsonString(record.site);
  }
  if (record.cachedAt) {
    out += ",\"cached\":true,\"answered\":";
    out += JsonString(AnsweredText(record));
  }
  out += "}\n";
  return out;
}

}  // namespace corvand
