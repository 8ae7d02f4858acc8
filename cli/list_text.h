// A list of text lines kept as one string and the offsets of its line ends. A list of millions
// of short lines held as a QStringList costs about 90 bytes a line beyond its characters (the
// list entry, each string's header and its allocation); this costs 4.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <initializer_list>

namespace corvand {

class ListText {
 public:
  ListText() = default;
  // For callers (and tests) that have the lines at hand as strings.
  ListText(const QStringList& lines);  // NOLINT(google-explicit-constructor)
  ListText(std::initializer_list<QString> lines);

  // The lines of a decoded text whose line breaks are LF, counted as CountLines counts them:
  // an empty line is a line, and a final line break adds none. The text becomes the storage.
  static ListText FromText(QString text);

  qsizetype size() const { return ends_.size(); }
  bool isEmpty() const { return ends_.isEmpty(); }
  // Every line's characters plus one for its break.
  qsizetype Characters() const { return text_.size(); }

  // Line `n`, valid while this list lives and is not changed; `n` must be in range.
  QStringView at(qsizetype n) const;
  QString operator[](qsizetype n) const { return at(n).toString(); }
  // Line `n`, or an empty string past the end (or for n < 0).
  QString value(qsizetype n) const;

  void reserve(qsizetype lines, qsizetype characters);
  void append(QStringView line);
  void append(const ListText& lines);

  QStringList ToStringList() const;

  friend bool operator==(const ListText& a, const ListText& b);
  friend bool operator==(const ListText& a, const QStringList& b);

 private:
  QString text_;         // every line followed by its LF
  QList<quint32> ends_;  // per line: where its LF stands in text_
};

}  // namespace corvand
