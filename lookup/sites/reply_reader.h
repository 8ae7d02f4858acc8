// How a described site's reply is read: an HTML page by markers or by a regular expression with
// one group, a JSON reply by paths (JSONP unwrapped first, document.write('...') before a page),
// and the site's own words for what is no answer. Made once per description; reading is safe
// from any thread.
#pragma once

#include "sites/site_kind.h"
#include "text/extraction.h"
#include "text/json_path.h"

#include <QByteArrayMatcher>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <memory>
#include <optional>

namespace corvand {

struct ReplyReader {
  enum class Format { Markers, Pattern, Json };

  // "PATH=VALUE" of a JSON reply: the scalar at PATH is VALUE, or one of the values "|" parts.
  struct Condition {
    QString key;  // the description's key, for the words
    JsonPath path;
    QStringList values;
    bool Holds(const QJsonValue& root) const;
  };
  // A text of the reply, searched as written.
  struct Words {
    QString key;
    QString text;
    QByteArray utf8;  // the text in UTF-8, for a JSON reply's bytes
  };

  QString site;  // the site's name, for the reasons
  Format format = Format::Markers;
  // Markers: as today; Pattern: the details marker is optional and begins the part searched.
  std::optional<PreparedMarkers> markers;
  QString detailsMarker;  // Pattern only
  QString notFiledText;   // Markers keep theirs in `markers`
  std::optional<QRegularExpression> pattern;
  // Json
  std::optional<JsonPath> recordPath;
  std::optional<JsonPath> numberField;
  QList<Condition> notFiledWhen, slowDownWhen, blockedWhen, invalidWhen;
  // The words of every format.
  std::optional<Words> slowDownText, blockedText, invalidText;

  SiteReading Read(const FetchedPage& page, QByteArrayView charset) const;
  // Reads the first request's reply for the token: `tokenPath` of a JSON reply, else the
  // first group of `tokenPattern` in the reply's text.
  FirstReading ReadToken(const FetchedPage& page, QByteArrayView charset,
                         const std::optional<JsonPath>& tokenPath,
                         const std::optional<QRegularExpression>& tokenPattern) const;

 private:
  SiteReading ReadPage(const QString& text) const;
  SiteReading ReadJson(const FetchedPage& page, QByteArrayView charset) const;
  QString Misfit(const QString& what) const;
};

}  // namespace corvand
