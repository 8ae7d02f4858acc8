// A domain list file from disk to the text the domain list pane will hold: read within the
// pane's capacity, decoded, and every failure worded as the user is shown it. No widgets.
#pragma once

#include "text/domain_list.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace corvand {

// What the domain list pane takes at most. A text document spends a few hundred bytes on
// every line on top of its characters, so lines are limited as well as characters: a file of
// nothing but line breaks then still costs no more than about two gigabytes, while a list of a
// million domains fits many times over.
struct MemoCapacity {
  qsizetype characters = qsizetype{64} * 1024 * 1024;  // UTF-16 code units
  qsizetype lines = qsizetype{4} * 1024 * 1024;
};

inline constexpr QStringView kMemoCapacityMessage = u"Text exceeds memo capacity";

// The most bytes a file may have and still yield a text within `capacity`: UTF-16 behind its
// mark whose every character is a CR LF pair, plus an odd last byte. Anything longer cannot
// fit, so it is not read to the end.
qsizetype MaxFileBytes(const MemoCapacity& capacity);

struct FileBytes {
  enum class Status { Read, CannotOpen, TooLarge };
  Status status = Status::CannotOpen;
  QByteArray bytes;      // Read: every byte of the file
  QString errorMessage;  // CannotOpen: "Cannot open file "path". description"
};

// Reads the whole file, but never more than `maxBytes` + 1 bytes: an endless device or a huge
// file ends as TooLarge. Never waits on a pipe that has no writer. A folder cannot be opened.
FileBytes ReadFileBytes(const QString& path, qsizetype maxBytes);

// "Cannot open file "path". description", with the description trimmed.
QString CannotOpenFileMessage(const QString& path, QStringView systemDescription);

// The system's error text without what it ends in: blanks, line breaks, other control
// characters and full stops (the ideographic one included).
QString TrimSystemDescription(QStringView description);

// The text as the pane's document keeps it. The document takes U+2029 and the frame marks
// U+FDD0 and U+FDD1 as line breaks and can hold none of them as a character, so they become
// line breaks here already: the lines counted against the capacity are the pane's, and a
// second import of the same file finds the list unchanged.
QString WithPaneLineBreaks(QString text);

// The import of one file: its text for the domain list, or the message of the failure.
DomainListText ImportDomainListFile(const QString& path, QByteArrayView legacyCodePage,
                                    const MemoCapacity& capacity);

}  // namespace corvand
