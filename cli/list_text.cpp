/*
 * Keeps the lines as one string in which each line ends with an LF, plus 32-bit offsets of those
 * LFs. A line spans from one past the previous LF to its own LF. FromText adopts a whole text as
 * this storage, while append copies lines in and records where each one ends. Appending a list
 * moves its offsets by the current length.
 */
#include "list_text.h"

#include <limits>

namespace corvand {

ListText::ListText(const QStringList& lines) {
  qsizetype characters = 0;
  // The +1 counts each line's LF, so one reserve covers the whole text.
  for (const QString& line : lines) characters += line.size() + 1;
  reserve(lines.size(), characters);
  for (const QString& line : lines) append(line);
}

ListText::ListText(std::initializer_list<QString> lines) {
  for (const QString& line : lines) append(line);
}

ListText ListText::FromText(QString text) {
  ListText list;
  if (text.isEmpty()) return list;
  // The missing final LF is added so the last line has an end: "a\nb" and "a\nb\n" both give two
  // lines, and empty text gives none.
  if (!text.endsWith(u'\n')) text.append(u'\n');
  // The lists this program reads stop at 64 Mi characters, far below the offsets' range.
  Q_ASSERT(text.size() <= std::numeric_limits<quint32>::max());
  const QStringView view(text);
  // One counting pass sizes ends_ exactly.
  list.ends_.reserve(view.count(u'\n'));
  for (qsizetype at = view.indexOf(u'\n'); at >= 0; at = view.indexOf(u'\n', at + 1)) {
    list.ends_.append(static_cast<quint32>(at));
  }
  list.text_ = std::move(text);
  return list;
}

QStringView ListText::at(qsizetype n) const {
  const qsizetype begin = n == 0 ? 0 : qsizetype{ends_[n - 1]} + 1;
  return QStringView(text_).sliced(begin, qsizetype{ends_[n]} - begin);
}

QString ListText::value(qsizetype n) const {
  return n >= 0 && n < size() ? at(n).toString() : QString();
}

void ListText::reserve(qsizetype lines, qsizetype characters) {
  ends_.reserve(lines);
  text_.reserve(characters);
}

void ListText::append(QStringView line) {
  text_.append(line);
  text_.append(u'\n');
  // The LF just appended stands at size - 1.
  ends_.append(static_cast<quint32>(text_.size() - 1));
}

void ListText::append(const ListText& lines) {
  if (isEmpty()) {
    *this = lines;
    return;
  }
  // Appending ends {1} to text "ab\n" (size 3) records an end of 4.
  const auto shift = static_cast<quint32>(text_.size());
  text_.append(lines.text_);
  ends_.reserve(ends_.size() + lines.ends_.size());
  for (const quint32 end : lines.ends_) ends_.append(end + shift);
}

QStringList ListText::ToStringList() const {
  QStringList lines;
  lines.reserve(size());
  for (qsizetype n = 0; n < size(); ++n) lines.append(at(n).toString());
  return lines;
}

bool operator==(const ListText& a, const ListText& b) {
  // Equal offsets and equal text mean the lists hold the same lines.
  return a.ends_ == b.ends_ && a.text_ == b.text_;
}

bool operator==(const ListText& a, const QStringList& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype n = 0; n < a.size(); ++n) {
    if (a.at(n) != b[n]) return false;
  }
  return true;
}

}  // namespace corvand
