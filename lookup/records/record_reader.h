// Reads back what records.h writes: tab-separated, comma-separated (with its header row, in
// English as the command line writes it or in Chinese as the window does) or JSON lines, told
// apart by their first line. Pure.
#pragma once

#include "records/records.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace corvand {

struct RecordsRead {
  QList<LineRecord> records;  // in the order of the file
  // The first thing that could not be read, with the file's line where it starts (from 1).
  // Nothing is read past it.
  int errorLine = 0;
  QString error;
  // The file ended inside a record: an interrupted writer's last, unfinished line. It is left
  // out of `records` and is no error.
  bool unfinishedTail = false;

  bool ok() const { return error.isEmpty(); }
};

// The inverse of StatusName; the window's Chinese status words (kChineseRecordWords) too.
std::optional<LookupOutcome::Status> StatusFromName(QStringView name);

// A leading UTF-8 byte-order mark is skipped. Empty input reads as no records.
RecordsRead ReadRecords(const QByteArray& bytes);

}  // namespace corvand
