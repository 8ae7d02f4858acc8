/*
 * Turns a site description's value into pieces of literal text and places, then fills the places
 * per request with the name, the token or a stored environment value, each encoded for where the
 * result goes. Parse runs once per value and resolves every "{env:...}" place then, so Fill reads
 * only the pieces. EncodedFor is the per-place encoding Fill uses for "{name}", "{token}" and
 * environment values; "{name:url}" and "{name:base64}" choose their own.
 */
#include "sites/request_template.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

// ASCII only: any other letter ends a place's name, so "{naïve}" stays text.
bool IsWordChar(QChar c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'_';
}

// Each byte either stays or becomes "%" and two uppercase hex digits, so a UTF-8 "é" (C3 A9) that
// `keep` rejects comes out as "%C3%A9".
QByteArray Percent(QByteArrayView bytes, bool (*keep)(unsigned char)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  QByteArray out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (keep(u)) {
      out.append(c);
    } else {
      out.append('%');
      out.append(kHex[u >> 4]);
      out.append(kHex[u & 15]);
    }
  }
  return out;
}

// Keeps 0x21 to 0x7E except "#": a space becomes "%20" and "#" becomes "%23", so a value can
// neither split the request line nor start a fragment.
bool KeepInAddress(unsigned char c) {
  return c > 0x20 && c < 0x7F && c != '#';
}
// Bytes from 0x80 up pass unchanged, while a carriage return or line feed becomes "%0D" or "%0A"
// and cannot begin another header.
bool KeepInHeader(unsigned char c) {
  return c >= 0x20 && c != 0x7F;
}

QByteArray JsonEscaped(QStringView value) {
  QByteArray out;
  const QByteArray utf8 = value.toUtf8();
  out.reserve(utf8.size());
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : utf8) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (u < 0x20 || u == 0x7F) {
          out.append("\\u00");
          out.append(kHex[u >> 4]);
          out.append(kHex[u & 15]);
        } else {
          out.append(c);
        }
    }
  }
  return out;
}

}  // namespace

QByteArray EncodedFor(TemplatePlace place, QStringView value) {
  switch (place) {
    case TemplatePlace::Address:
      return Percent(value.toUtf8(), KeepInAddress);
    case TemplatePlace::FormBody:
      return QUrl::toPercentEncoding(value.toString());
    case TemplatePlace::JsonBody:
      return JsonEscaped(value);
    case TemplatePlace::Header:
      return Percent(value.toUtf8(), KeepInHeader);
  }
  return {};
}

// Gathers literal characters in `literal` and flushes them as one Text piece before each place and
// at the end, so Text pieces are never empty or adjacent. "id={name}&k={env:KEY}" with KEY set to
// "s3" gives Text "id=", Name, Text "&k=", Env "s3".
std::optional<RequestTemplate> RequestTemplate::Parse(
    QStringView text, const std::function<std::optional<QString>(const QString&)>& environment,
    QString* error) {
  RequestTemplate made;
  made.text_ = text.toString();
  QString literal;
  const auto flush = [&] {
    if (literal.isEmpty()) return;
    made.pieces_.append({Piece::Kind::Text, {}, literal.toUtf8()});
    literal.clear();
  };
  for (qsizetype at = 0; at < text.size();) {
    // A place is "{word}" or "{word:...}"; any other brace (a JSON body's) is text.
    qsizetype end = at + 1;
    while (end < text.size() && IsWordChar(text[end])) ++end;
    // `end` has skipped the word characters after `at`; a place needs "{" and at least one of
    // them, so "{}" and a JSON body's "{\"a\":1}" stay text.
    const bool word = text[at] == u'{' && end > at + 1;
    // "{name" at the very end can only be a place left open.
    const bool place = word && (end == text.size() || text[end] == u'}' || text[end] == u':');
    if (!place) {
      literal.append(text[at]);
      ++at;
      continue;
    }
    // The argument runs to the first "}" after the name, so "{env:A}" gives "A"; an empty
    // argument, as in "{env:}", falls to the unknown-place error.
    const qsizetype close = end < text.size() ? text.indexOf(u'}', end) : -1;
    if (close < 0) {
      *error = u"opens the place %1 and does not close it with \"}\""_s.arg(
          text.sliced(at, end - at).toString());
      return std::nullopt;
    }
    const QString name = text.sliced(at + 1, end - at - 1).toString();
    const bool hasArgument = text[end] == u':';
    const QString argument =
        hasArgument ? text.sliced(end + 1, close - end - 1).toString() : QString();
    Piece piece;
    if (name == u"name" && !hasArgument) {
      piece.kind = Piece::Kind::Name;
    } else if (name == u"name" && argument == u"url") {
      piece.kind = Piece::Kind::NameUrl;
    } else if (name == u"name" && argument == u"base64") {
      piece.kind = Piece::Kind::NameBase64;
    } else if (name == u"token" && !hasArgument) {
      piece.kind = Piece::Kind::Token;
    } else if (name == u"env" && hasArgument && !argument.isEmpty()) {
      const std::optional<QString> value = environment(argument);
      if (!value) {
        *error = u"names the environment variable %1, which is not set"_s.arg(argument);
        return std::nullopt;
      }
      piece.kind = Piece::Kind::Env;
      piece.text = *value;
    } else {
      *error =
          u"holds the place {%1}, which this program does not know; a value may hold "
          "{name}, {name:url}, {name:base64}, {token} and {env:VARIABLE}"_s.arg(
              text.sliced(at + 1, close - at - 1).toString());
      return std::nullopt;
    }
    flush();
    made.pieces_.append(std::move(piece));
    at = close + 1;
  }
  flush();
  return made;
}

bool RequestTemplate::HasName() const {
  for (const Piece& piece : pieces_) {
    if (piece.kind == Piece::Kind::Name || piece.kind == Piece::Kind::NameUrl ||
        piece.kind == Piece::Kind::NameBase64) {
      return true;
    }
  }
  return false;
}

bool RequestTemplate::HasToken() const {
  for (const Piece& piece : pieces_) {
    if (piece.kind == Piece::Kind::Token) return true;
  }
  return false;
}

// Pieces are appended in order with no separator. Env values are encoded here, not when parsed, so
// one template can fill an address and a header differently.
QByteArray RequestTemplate::Fill(TemplatePlace place, QStringView name, QStringView token) const {
  QByteArray out;
  for (const Piece& piece : pieces_) {
    switch (piece.kind) {
      case Piece::Kind::Text:
        out.append(piece.bytes);
        break;
      case Piece::Kind::Name:
        out.append(EncodedFor(place, name));
        break;
      case Piece::Kind::NameUrl:
        // Percent-encoded whatever the place: that is what the site asked for.
        out.append(QUrl::toPercentEncoding(name.toString()));
        break;
      case Piece::Kind::NameBase64: {
        const QByteArray base64 = name.toUtf8().toBase64();
        // "+", "/" and "=" mean something in an address and a form.
        out.append(place == TemplatePlace::Address || place == TemplatePlace::FormBody
                       ? QUrl::toPercentEncoding(QString::fromLatin1(base64))
                       : base64);
        break;
      }
      case Piece::Kind::Token:
        out.append(EncodedFor(place, token));
        break;
      case Piece::Kind::Env:
        out.append(EncodedFor(place, piece.text));
        break;
    }
  }
  return out;
}

}  // namespace corvand
