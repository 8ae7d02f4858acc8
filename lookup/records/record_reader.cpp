#include "records/record_reader.h"

#include "text/quoted_text.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <limits>

namespace corvand {

using namespace Qt::Literals::StringLiterals;

namespace {

// The fields after the five every record has.
struct Layout {
  bool site = false;
  bool cached = false;
  qsizetype Size() const { return 5 + (site ? 1 : 0) + (cached ? 2 : 0); }
};

struct CsvHeaderRow {
  QByteArray names;  // without its line break
  Layout layout;
};

// Every header row a CSV file of records may start with: the command line's English and the
// window's Chinese, each with or without the site and the history's fields; the longest first,
// so a header is matched whole.
const QList<CsvHeaderRow>& CsvHeaderRows() {
  static const QList<CsvHeaderRow> rows = [] {
    QList<CsvHeaderRow> made;
    for (const RecordWords* words : {&kEnglishRecordWords, &kChineseRecordWords}) {
      for (const Layout layout :
           {Layout{true, true}, Layout{false, true}, Layout{true, false}, Layout{false, false}}) {
        QByteArray names =
            CsvHeader(layout.site ? SiteField::Present : SiteField::Absent,
                      layout.cached ? CachedFields::Present : CachedFields::Absent, *words);
        names.chop(2);
        made.append({names, layout});
      }
    }
    return made;
  }();
  return rows;
}

// A file of tab-separated records tells its layout by its count of fields.
std::optional<Layout> LayoutOfCount(qsizetype count) {
  switch (count) {
    case 5:
      return Layout{false, false};
    case 6:
      return Layout{true, false};
    case 7:
      return Layout{false, true};
    case 8:
      return Layout{true, true};
    default:
      return std::nullopt;
  }
}

// "2024-05-01T08:30:00Z" as the writer puts it: UTC, to the second.
std::optional<std::chrono::system_clock::time_point> AnswerTime(const QString& text) {
  if (!text.endsWith(u'Z')) return std::nullopt;
  const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
  if (!time.isValid()) return std::nullopt;
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(time.toMSecsSinceEpoch()));
}

// One row as read: its fields and where it starts. `ended` says whether its line break came,
// so an interrupted writer's last row can be told from a broken one.
struct Row {
  QList<QByteArray> fields;
  int fileLine = 0;
  bool ended = false;
};

// Strict UTF-8: a record cut inside a character, or bytes that were never UTF-8, are not read
// as something else.
std::optional<QString> Utf8(QByteArrayView bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

std::optional<int> LineNumber(QByteArrayView text) {
  if (text.isEmpty() || text.size() > 10) return std::nullopt;
  qint64 value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(value);
}

// A record from its raw fields (already unescaped) as `layout` has them, or what is wrong with
// it.
std::optional<LineRecord> RecordFromFields(const QList<QByteArray>& fields, Layout layout,
                                           QString& error) {
  if (fields.size() != layout.Size()) {
    error = u"a record has "_s + QString::number(layout.Size()) + u" fields, this line has "_s +
            QString::number(fields.size());
    return std::nullopt;
  }
  LineRecord record;
  const auto line = LineNumber(fields[0]);
  if (!line) {
    error = u"the line number is not a whole number from 1"_s;
    return std::nullopt;
  }
  record.lineNumber = *line;
  const auto domain = Utf8(fields[1]);
  const auto status = Utf8(fields[2]);
  const auto number = Utf8(fields[3]);
  const auto reason = Utf8(fields[4]);
  const auto site = layout.site ? Utf8(fields[5]) : QString();
  if (!domain || !status || !number || !reason || !site) {
    error = u"the record is not valid UTF-8"_s;
    return std::nullopt;
  }
  const auto parsed = StatusFromName(*status);
  if (!parsed) {
    error = u"unknown status "_s + QuotedText(*status);
    return std::nullopt;
  }
  record.domain = *domain;
  record.status = *parsed;
  record.number = *number;
  record.reason = *reason;
  record.site = *site;
  if (layout.cached) {
    const qsizetype at = layout.site ? 6 : 5;
    const QByteArray& word = fields[at];
    const QString answered = QString::fromLatin1(fields[at + 1]);
    if (word.isEmpty() && answered.isEmpty()) return record;
    record.cachedAt = word == "cached" ? AnswerTime(answered) : std::nullopt;
    if (!record.cachedAt) {
      error = u"a record from the history has \"cached\" and the time it was answered"_s;
      return std::nullopt;
    }
  }
  return record;
}

constexpr QStringView kUnknownEscape = u"a backslash starts no known escape";

// CSV fields as the writer had them: the apostrophe before a formula taken away, then TSV's
// escapes undone. False for an escape the writer never makes.
bool CsvFieldsWritten(QList<QByteArray>& fields) {
  for (QByteArray& field : fields) {
    if (std::optional<QByteArray> unguarded = UndoCsvFormulaGuard(field)) field = *unguarded;
    const std::optional<QByteArray> unescaped = UnescapeTsvField(field);
    if (!unescaped) return false;
    field = *unescaped;
  }
  return true;
}

// `fieldCount`: the fields of the file's first record, 5 to 8 (LayoutOfCount); 0 before it.
// A file keeps the count its first record has.
std::optional<LineRecord> TsvRecord(QByteArrayView line, qsizetype& fieldCount, QString& error) {
  // A file that went through a CRLF conversion; the writer never leaves a CR unescaped.
  if (line.endsWith('\r')) line.chop(1);
  QList<QByteArray> fields;
  for (const QByteArrayView raw : QByteArray::fromRawData(line.data(), line.size()).split('\t')) {
    const auto field = UnescapeTsvField(raw);
    if (!field) {
      error = kUnknownEscape.toString();
      return std::nullopt;
    }
    fields.append(*field);
  }
  if (fieldCount != 0 && fields.size() != fieldCount) {
    error = u"a record has as many fields as the first one ("_s + QString::number(fieldCount) +
            u"), this line has "_s + QString::number(fields.size());
    return std::nullopt;
  }
  const std::optional<Layout> layout = LayoutOfCount(fields.size());
  if (!layout) {
    error = u"a record has 5 fields (6 with the site, 2 more from the history), this line has "_s +
            QString::number(fields.size());
    return std::nullopt;
  }
  std::optional<LineRecord> record = RecordFromFields(fields, *layout, error);
  if (record) fieldCount = fields.size();
  return record;
}

std::optional<LineRecord> JsonRecord(QByteArrayView line, QString& error) {
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(line.toByteArray(), &parseError);
  if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
    error = u"not a JSON object"_s;
    return std::nullopt;
  }
  const QJsonObject object = doc.object();
  const QJsonValue line_ = object.value(u"line"_s);
  const double number = line_.toDouble(-1);
  if (!line_.isDouble() || number < 1 || number > std::numeric_limits<int>::max() ||
      std::floor(number) != number) {
    error = u"\"line\" is not a whole number from 1"_s;
    return std::nullopt;
  }
  for (const QString& key : {u"domain"_s, u"status"_s}) {
    if (!object.value(key).isString()) {
      error = u"\""_s + key + u"\" is missing or not a text"_s;
      return std::nullopt;
    }
  }
  for (const QString& key : {u"number"_s, u"reason"_s, u"site"_s}) {
    if (object.contains(key) && !object.value(key).isString()) {
      error = u"\""_s + key + u"\" is not a text"_s;
      return std::nullopt;
    }
  }
  const auto status = StatusFromName(object.value(u"status"_s).toString());
  if (!status) {
    error = u"unknown status "_s + QuotedText(object.value(u"status"_s).toString());
    return std::nullopt;
  }
  LineRecord record;
  record.lineNumber = static_cast<int>(number);
  record.domain = object.value(u"domain"_s).toString();
  record.status = *status;
  record.number = object.value(u"number"_s).toString();
  record.reason = object.value(u"reason"_s).toString();
  record.site = object.value(u"site"_s).toString();
  if (object.contains(u"cached"_s)) {
    record.cachedAt = object.value(u"cached"_s) == QJsonValue(true)
                          ? AnswerTime(object.value(u"answered"_s).toString())
                          : std::nullopt;
    if (!record.cachedAt) {
      error = u"\"cached\" is true and \"answered\" the time, or neither is there"_s;
      return std::nullopt;
    }
  }
  return record;
}

// Lines ended by LF, each read by `parse`. A last line without its LF that cannot be read is
// the unfinished tail of an interrupted writer.
template <typename Parse>
RecordsRead ReadLines(QByteArrayView text, Parse parse) {
  RecordsRead result;
  int fileLine = 0;
  qsizetype start = 0;
  while (start < text.size()) {
    ++fileLine;
    const qsizetype end = text.indexOf('\n', start);
    const bool ended = end >= 0;
    const QByteArrayView line = text.sliced(start, (ended ? end : text.size()) - start);
    start = ended ? end + 1 : text.size();
    QString error;
    auto record = parse(line, error);
    if (record) {
      result.records.append(std::move(*record));
      continue;
    }
    if (!ended) {
      result.unfinishedTail = true;
      break;
    }
    result.errorLine = fileLine;
    result.error = error;
    break;
  }
  return result;
}

// RFC 4180 rows: fields separated by commas, rows ended by CR LF (a bare LF is taken too),
// a quoted field may hold commas, line breaks and doubled quotes.
class CsvRows {
 public:
  explicit CsvRows(QByteArrayView text) : text_(text) {}

  // The next row, nullopt at the end; `error` set when the text breaks the rules, with the
  // row then marked not ended if the text simply stopped inside it.
  std::optional<Row> Next(QString& error) {
    if (pos_ >= text_.size()) return std::nullopt;
    Row row;
    row.fileLine = line_;
    QByteArray field;
    while (true) {
      if (pos_ < text_.size() && text_[pos_] == '"') {
        ++pos_;
        while (true) {
          if (pos_ >= text_.size()) {
            error = u"a quoted field is not closed"_s;
            row.ended = false;
            return row;
          }
          const char c = text_[pos_++];
          if (c == '"') {
            if (pos_ < text_.size() && text_[pos_] == '"') {
              field += '"';
              ++pos_;
              continue;
            }
            break;
          }
          if (c == '\n') ++line_;
          field += c;
        }
      } else {
        while (pos_ < text_.size()) {
          const char c = text_[pos_];
          if (c == ',' || c == '\n' || c == '\r') break;
          if (c == '"') {
            error = u"a double quote inside a field that is not quoted"_s;
            row.ended = true;
            return row;
          }
          field += c;
          ++pos_;
        }
      }
      row.fields.append(std::exchange(field, {}));
      if (pos_ >= text_.size()) return row;  // the last row, without its line break
      const char c = text_[pos_++];
      if (c == ',') continue;
      if (c == '\r') {
        if (pos_ < text_.size() && text_[pos_] == '\n') {
          ++pos_;
        } else if (pos_ < text_.size()) {
          error = u"a CR that ends no row"_s;
          row.ended = true;
          return row;
        }
      } else if (c != '\n') {
        error = u"text after a closing double quote"_s;
        row.ended = true;
        return row;
      }
      ++line_;
      row.ended = true;
      return row;
    }
  }

 private:
  QByteArrayView text_;
  qsizetype pos_ = 0;
  int line_ = 1;
};

RecordsRead ReadCsv(QByteArrayView text) {
  RecordsRead result;
  CsvRows rows(text);
  bool header = true;
  qsizetype fieldCount = 0;
  Layout layout;
  while (true) {
    QString error;
    std::optional<Row> row = rows.Next(error);
    if (!row) break;
    std::optional<LineRecord> record;
    if (error.isEmpty() && header) {
      header = false;
      const QByteArray names = row->fields.join(',');
      const QList<CsvHeaderRow>& known = CsvHeaderRows();
      const auto found = std::find_if(known.begin(), known.end(),
                                      [&names](const CsvHeaderRow& h) { return h.names == names; });
      if (found != known.end()) {
        fieldCount = row->fields.size();
        layout = found->layout;
        continue;
      }
      error =
          u"the header row is not \"line,domain,status,number,reason\" (with \",site\", "
          "\",cached,answered\", both or neither)"_s;
    }
    if (error.isEmpty() && row->fields.size() != fieldCount) {
      error = u"a record has as many fields as the header row ("_s + QString::number(fieldCount) +
              u"), this row has "_s + QString::number(row->fields.size());
    }
    if (error.isEmpty()) {
      if (CsvFieldsWritten(row->fields)) {
        record = RecordFromFields(row->fields, layout, error);
      } else {
        error = kUnknownEscape.toString();
      }
    }
    if (record) {
      result.records.append(std::move(*record));
      continue;
    }
    if (!row->ended) {
      result.unfinishedTail = true;
      break;
    }
    result.errorLine = row->fileLine;
    result.error = error;
    break;
  }
  return result;
}

bool StartsWithCsvHeader(QByteArrayView text) {
  for (const CsvHeaderRow& header : CsvHeaderRows()) {
    if (!text.startsWith(header.names)) continue;
    const QByteArrayView rest = text.sliced(header.names.size());
    if (rest.isEmpty() || rest.startsWith('\n') || rest.startsWith("\r\n")) return true;
  }
  return false;
}

}  // namespace

std::optional<LookupOutcome::Status> StatusFromName(QStringView name) {
  for (const auto status : {LookupOutcome::Status::Filed, LookupOutcome::Status::NotFiled,
                            LookupOutcome::Status::NoDetails, LookupOutcome::Status::Failed,
                            LookupOutcome::Status::Skipped}) {
    if (name == StatusName(status) || name == kChineseRecordWords.Status(status)) return status;
  }
  return std::nullopt;
}

RecordsRead ReadRecords(const QByteArray& bytes) {
  QByteArrayView text(bytes);
  if (text.startsWith(kUtf8Bom)) text = text.sliced(sizeof(kUtf8Bom) - 1);
  if (text.isEmpty()) return {};
  if (StartsWithCsvHeader(text)) return ReadCsv(text);
  if (text.startsWith('{')) return ReadLines(text, JsonRecord);
  qsizetype fieldCount = 0;
  return ReadLines(text, [&fieldCount](QByteArrayView line, QString& error) {
    return TsvRecord(line, fieldCount, error);
  });
}

}  // namespace corvand
