/*
 * Turns a user's [site.NAME] group of keys into a checked DescribedKind, then uses that kind to
 * build each request and to read each reply. MakeDescribedKind checks the keys in a fixed order
 * and stops at the first fault: how to ask, the headers, the first request and its token, and then
 * where the answer is. It picks one of three reply formats: JSON, HTML by pattern, or HTML by
 * markers. Request and FirstRequest both build through Made, which lays the described headers over
 * the built-in ones. Read and ReadFirst pass pages to the ReplyReader filled in here.
 */
#include "sites/described_kind.h"

#include "sites/lookup_site.h"
#include "sites/settings_keys.h"
#include "text/quoted_text.h"

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

// The longest SessionLifetimeS accepted: 366 days, 366 × 24 × 3600 = 31,622,400 seconds.
constexpr qint64 kLongestSessionS = 366LL * 24 * 3600;

// Accepts ASCII letters, ASCII digits and the punctuation in kMarks, and rejects every other
// character, including any non-ASCII letter.
bool IsTokenChar(QChar c) {
  static constexpr QStringView kMarks = u"!#$%&'*+-.^_`|~";
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         kMarks.contains(c);
}

// The headers the HTTP exchange makes itself, or that would change how the request is framed.
bool ReservedHeader(QStringView name) {
  // The match ignores case, so "host" and "HOST" are refused just as "Host" is.
  for (const QStringView reserved : {u"Host", u"Content-Length", u"Transfer-Encoding",
                                     u"Connection", u"Expect", u"TE", u"Upgrade"}) {
    if (name.compare(reserved, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// Returns the text before the first colon; a line with no colon gives -1, and left(-1) returns the
// whole line.
QByteArray HeaderName(const QByteArray& line) {
  return line.left(line.indexOf(':'));
}

// The path and query of a request target, for the cookies' paths to match against.
QByteArray PathOf(QByteArrayView target) {
  // Cuts at the first '?', so "/find?q=x" gives "/find", and a target with no '?' is returned
  // whole.
  const qsizetype query = target.indexOf('?');
  return (query < 0 ? target : target.first(query)).toByteArray();
}

}  // namespace

// Traced for a JSON site asked by POST with a JSON body and a first request that hands out a
// token: "JSON", then ", POST", then " JSON", then ", first request", then " hands out a token".
QString DescribedKind::Words() const {
  QString words = json                                            ? u"JSON"_s
                  : reader.format == ReplyReader::Format::Pattern ? u"HTML by pattern"_s
                                                                  : u"HTML by markers"_s;
  words += u", "_s + QString::fromLatin1(lookup.method);
  if (lookup.method == "POST") {
    words += lookup.bodyPlace == TemplatePlace::JsonBody ? u" JSON"_s : u" form"_s;
  }
  if (firstAt) {
    words += u", first request"_s;
    if (tokenPath || tokenPattern) words += u" hands out a token"_s;
  }
  return words;
}

// Names the keys that say where the answer is, for each format; Json breaks out of the switch and
// reaches the final return.
QString DescribedKind::AnswerKeys() const {
  switch (reader.format) {
    case ReplyReader::Format::Markers:
      return u"DetailsMarker"_s;
    case ReplyReader::Format::Pattern:
      return reader.detailsMarker.isEmpty() ? u"NumberPattern"_s
                                            : u"DetailsMarker and NumberPattern"_s;
    case ReplyReader::Format::Json:
      break;
  }
  return u"RecordPath and NumberField"_s;
}

// Shared by Request and FirstRequest. `at` supplies the scheme, host, port and proxy, `how` the
// method and body, and `target` the already filled path and query. `firstRequest` drops the
// headers that need a name or a token.
LookupRequest DescribedKind::Made(const LookupEndpoint& at, const DescribedRequest& how,
                                  QByteArray target, QStringView domain, QStringView token,
                                  bool firstRequest) const {
  const QByteArray port = QByteArray::number(at.port);
  LookupRequest request;
  request.hostHeader = at.host;
  // The port joins the Host header only when the address names one, and port 80 is still left out.
  // For example, host example.org with port 8080 named gives "example.org:8080". Port 443 named on
  // https is kept as well.
  if (at.portNamed && at.port != 80) request.hostHeader += ':' + port;
  // The connect URL always carries the port, and it takes its path from the target before any
  // proxy prefix is added below.
  request.connectUrl = at.scheme + "://" + at.host + ':' + port + PathOf(target);
  request.proxy = at.proxy;
  const bool httpProxy = at.proxy.startsWith("http://") || at.proxy.startsWith("https://");
  if (httpProxy && at.scheme == "http") target.prepend("http://" + request.hostHeader);
  request.target = std::move(target);
  request.method = how.method;

  // The built-in site's headers, with what the description says in place of the same name's.
  QList<QByteArray> lines = BuiltInHeaderLines();
  // Writes over the first built-in line; this requires BuiltInHeaderLines to return at least one
  // line.
  if (json) lines[0] = "Accept: application/json,text/javascript,*/*;q=0.8";
  // Replaces the first line whose name matches without regard to case, in the same position and
  // with the caller's spelling of the name; otherwise appends a new line.
  const auto put = [&lines](const QByteArray& name, const QByteArray& value) {
    for (QByteArray& line : lines) {
      if (HeaderName(line).compare(name, Qt::CaseInsensitive) == 0) {
        line = name + ": " + value;
        return;
      }
    }
    lines.append(name + ": " + value);
  };
  // Content-Type goes in before the described headers, so a Header.Content-Type key replaces it.
  if (how.method == "POST") {
    put("Content-Type", how.bodyPlace == TemplatePlace::JsonBody
                            ? "application/json; charset=utf-8"
                            : "application/x-www-form-urlencoded; charset=utf-8");
    // Only POST gets a body; MakeDescribedKind refuses Body and BodyType unless Method=POST.
    if (how.body) request.body = how.body->Fill(how.bodyPlace, domain, token);
  }
  // The described headers come in the sorted key order that MakeDescribedKind stored.
  for (const auto& [name, value] : headers) {
    // No token is handed out before the first request's reply.
    if (firstRequest && (value.HasToken() || value.HasName())) continue;
    put(name, value.Fill(TemplatePlace::Header, domain, token));
  }
  request.headers = std::move(lines);
  return request;
}

LookupRequest DescribedKind::Request(const LookupEndpoint& endpoint, QStringView domain,
                                     QStringView token) const {
  // Fills {name} and {token} in the path and query as address text.
  QByteArray target = lookup.path->Fill(TemplatePlace::Address, domain, token);
  // When no template has a place for the name, BuildRequestTarget adds it to the filled target.
  if (appendName) target = BuildRequestTarget(QString::fromLatin1(target), domain);
  return Made(endpoint, lookup, std::move(target), domain, token, false);
}

// Nullopt when no FirstUrl was given. The first request is filled with an empty name and an empty
// token, which MakeDescribedKind ensures its path and body never use.
std::optional<LookupRequest> DescribedKind::FirstRequest(const LookupEndpoint& endpoint) const {
  if (!firstAt) return std::nullopt;
  LookupEndpoint at = *firstAt;
  // The first request goes to FirstUrl's host but through the proxy of the endpoint passed in.
  at.proxy = endpoint.proxy;  // the run's, as every request of the site
  return Made(at, first, first.path->Fill(TemplatePlace::Address, {}, {}), {}, {}, true);
}

SiteReading DescribedKind::Read(const FetchedPage& page, QByteArrayView charset) const {
  return reader.Read(page, charset);
}

FirstReading DescribedKind::ReadFirst(const FetchedPage& page, QByteArrayView charset) const {
  return reader.ReadToken(page, charset, tokenPath, tokenPattern);
}

// Null both for the built-in site, whose kind pointer is empty, and for any kind that is not a
// DescribedKind.
const DescribedKind* DescribedOf(const LookupSite& site) {
  return dynamic_cast<const DescribedKind*>(site.kind.get());
}

// Relies on the member defaults for GET, no body, no headers and an appended name. The path is
// parsed with an environment in which every variable is unset, and no error text is collected.
std::shared_ptr<const DescribedKind> MarkersKind(const QString& siteName,
                                                 const LookupEndpoint& endpoint,
                                                 PageMarkers markers) {
  auto kind = std::make_shared<DescribedKind>();
  kind->lookup.path = RequestTemplate::Parse(
      endpoint.path, [](const QString&) { return std::optional<QString>(); }, nullptr);
  kind->reader.site = siteName;
  kind->reader.markers = PreparedMarkers(std::move(markers));
  return kind;
}

// Every key here except the headers; MakeDescribedKind finds those by kSiteHeaderPrefix instead.
QList<QStringView> DescribedSiteKeys() {
  // The keys of an HTML site read by markers first, as they have always been listed.
  return {kSiteBaseUrlKey,          kSiteDetailsMarkerKey, kSiteLinkOpenMarkerKey,
          kSiteLinkCloseMarkerKey,  kSiteCharsetKey,       kSiteNotFiledTextKey,
          kSiteMethodKey,           kSiteBodyKey,          kSiteBodyTypeKey,
          kSiteFirstUrlKey,         kSiteFirstMethodKey,   kSiteFirstBodyKey,
          kSiteFirstBodyTypeKey,    kSiteTokenPathKey,     kSiteTokenPatternKey,
          kSiteSessionLifetimeSKey, kSiteReplyKey,         kSiteNumberPatternKey,
          kSiteRecordPathKey,       kSiteNumberFieldKey,   kSiteNotFiledWhenKey,
          kSiteSlowDownTextKey,     kSiteSlowDownWhenKey,  kSiteBlockedTextKey,
          kSiteBlockedWhenKey,      kSiteInvalidTextKey,   kSiteInvalidWhenKey};
}

// Each failure writes `error` and returns nullptr. The helpers fail, lacks and only set the
// message: fail and only name the key through `origin`, while lacks names the group through
// `source`.
std::shared_ptr<const DescribedKind> MakeDescribedKind(
    const QString& siteName, const QString& source, const LookupEndpoint& endpoint,
    const QHash<QString, QString>& values, const std::function<QString(QStringView key)>& origin,
    const std::function<std::optional<QString>(const QString&)>& environment, QString* error) {
  auto kind = std::make_shared<DescribedKind>();
  kind->reader.site = siteName;
  // A key that is present but empty still counts as given, and value() returns an empty string for
  // a missing key.
  const auto has = [&values](QStringView key) { return values.contains(key.toString()); };
  const auto value = [&values](QStringView key) { return values.value(key.toString()); };
  const auto fail = [&](QStringView key, const QString& why) {
    *error = origin(key) + u' ' + why;
    return nullptr;
  };
  const auto lacks = [&](QStringView key) {
    *error = source + u" lacks the key "_s + key.toString();
    return nullptr;
  };
  // True when the key is absent. Otherwise the error says the key is taken only `when`.
  const auto only = [&](QStringView key, const QString& when) -> bool {
    if (!has(key)) return true;
    *error = origin(key) + u" is taken only "_s + when;
    return false;
  };
  const auto parse = [&](QStringView key, QStringView text) -> std::optional<RequestTemplate> {
    QString why;
    std::optional<RequestTemplate> made = RequestTemplate::Parse(text, environment, &why);
    if (!made) *error = origin(key) + u' ' + why;
    return made;
  };
  // Leaves `out` at its default when the key is absent. The text is trimmed and upper-cased, so "
  // post " is stored as "POST".
  const auto method = [&](QStringView key, QByteArray& out) -> bool {
    if (!has(key)) return true;
    const QString text = value(key).trimmed().toUpper();
    if (text != u"GET" && text != u"POST") {
      *error = origin(key) + u" is %1; a method is GET or POST"_s.arg(QuotedText(value(key)));
      return false;
    }
    out = text.toLatin1();
    return true;
  };
  // Accepts "form" or "json" in any case; an absent key leaves `out` at FormBody.
  const auto bodyType = [&](QStringView key, TemplatePlace& out) -> bool {
    if (!has(key)) return true;
    const QString text = value(key).trimmed().toLower();
    if (text == u"form") {
      out = TemplatePlace::FormBody;
    } else if (text == u"json") {
      out = TemplatePlace::JsonBody;
    } else {
      *error = origin(key) + u" is %1; a body is form or json"_s.arg(QuotedText(value(key)));
      return false;
    }
    return true;
  };

  // How to ask.
  if (!method(kSiteMethodKey, kind->lookup.method)) return nullptr;
  // Parsed before the POST check so that a bad BodyType is reported as bad even when Method is
  // GET.
  if (!bodyType(kSiteBodyTypeKey, kind->lookup.bodyPlace)) return nullptr;
  const bool post = kind->lookup.method == "POST";
  // A GET site may not carry Body or BodyType.
  if (!post && !only(kSiteBodyKey, u"with Method=POST"_s)) return nullptr;
  if (!post && !only(kSiteBodyTypeKey, u"with Method=POST"_s)) return nullptr;
  // The path comes from the endpoint that was already checked, but errors are still reported
  // against BaseUrl.
  kind->lookup.path = parse(kSiteBaseUrlKey, endpoint.path);
  if (!kind->lookup.path) return nullptr;
  if (has(kSiteBodyKey)) {
    kind->lookup.body = parse(kSiteBodyKey, value(kSiteBodyKey));
    if (!kind->lookup.body) return nullptr;
  }
  // The name is appended only when neither the path nor the body has a {name} place of its own.
  kind->appendName =
      !kind->lookup.path->HasName() && !(kind->lookup.body && kind->lookup.body->HasName());

  // QHash iterates in no fixed order, so the header keys are gathered and sorted to give requests
  // a stable header order. For example, Header.Accept is placed before Header.X-Key.
  QStringList headerKeys;
  for (auto it = values.cbegin(); it != values.cend(); ++it) {
    if (it.key().startsWith(kSiteHeaderPrefix)) headerKeys.append(it.key());
  }
  headerKeys.sort();
  for (const QString& key : std::as_const(headerKeys)) {
    const QString name = key.mid(kSiteHeaderPrefix.size());
    // Rejects "Header." with no name after it, and any name that holds a character outside the
    // token set.
    if (name.isEmpty() || !std::all_of(name.begin(), name.end(), IsTokenChar)) {
      return fail(key,
                  u"does not name a header: a header's name is letters, digits and "
                  "\"-\" (after \"Header.\")"_s);
    }
    if (ReservedHeader(name)) {
      return fail(key, u"names a header the HTTP exchange makes itself; leave it out"_s);
    }
    // A CR or LF in a value would split it into more than one header line.
    if (values.value(key).contains(u'\n') || values.value(key).contains(u'\r')) {
      return fail(key, u"holds a line break; a header's value is one line"_s);
    }
    std::optional<RequestTemplate> made = parse(key, values.value(key));
    if (!made) return nullptr;
    kind->headers.append({name.toLatin1(), std::move(*made)});
  }

  // A first request.
  if (has(kSiteFirstUrlKey)) {
    // FirstUrl is checked like BaseUrl: an http or https address with a host and an optional port
    // from 1 to 65535.
    const std::optional<LookupEndpoint> at = ParseLookupBaseUrl(value(kSiteFirstUrlKey));
    if (!at) {
      return fail(kSiteFirstUrlKey,
                  u"is %1, which is not an http:// or https:// address with a host name and, "
                  "if any, a port from 1 to 65535"_s.arg(QuotedText(value(kSiteFirstUrlKey))));
    }
    kind->firstAt = *at;
    // The first request keeps the defaults GET and form unless FirstMethod and FirstBodyType are
    // given.
    if (!method(kSiteFirstMethodKey, kind->first.method)) return nullptr;
    if (!bodyType(kSiteFirstBodyTypeKey, kind->first.bodyPlace)) return nullptr;
    kind->first.path = parse(kSiteFirstUrlKey, at->path);
    if (!kind->first.path) return nullptr;
    if (has(kSiteFirstBodyKey)) {
      if (kind->first.method != "POST") {
        return fail(kSiteFirstBodyKey, u"is taken only with FirstMethod=POST"_s);
      }
      kind->first.body = parse(kSiteFirstBodyKey, value(kSiteFirstBodyKey));
      if (!kind->first.body) return nullptr;
    }
    // Checks the path and, if there is one, the body; a null entry stands for no body. The first
    // request runs before there is a name or a token to fill in.
    for (const auto* made : {&*kind->first.path, kind->first.body ? &*kind->first.body : nullptr}) {
      if (made && (made->HasName() || made->HasToken())) {
        return fail(made == &*kind->first.path ? kSiteFirstUrlKey : kSiteFirstBodyKey,
                    u"holds {name} or {token}; the first request comes before any name and "
                    "hands out the token"_s);
      }
    }
  } else {
    // Without FirstUrl, every first-request and token key is refused.
    for (const QStringView key :
         {kSiteFirstMethodKey, kSiteFirstBodyKey, kSiteFirstBodyTypeKey, kSiteTokenPathKey,
          kSiteTokenPatternKey, kSiteSessionLifetimeSKey}) {
      if (!only(key, u"with FirstUrl, the first request's address"_s)) return nullptr;
    }
  }
  if (has(kSiteTokenPathKey) && has(kSiteTokenPatternKey)) {
    return fail(kSiteTokenPatternKey, u"and TokenPath both say where the token is; keep one"_s);
  }
  if (has(kSiteTokenPathKey)) {
    // An empty path would point at the whole reply, so it is refused along with text that does not
    // parse.
    kind->tokenPath = JsonPath::Parse(value(kSiteTokenPathKey));
    if (!kind->tokenPath || kind->tokenPath->Empty()) {
      return fail(kSiteTokenPathKey,
                  u"is %1, which is no JSON path (names joined by \".\", "
                  "each with any \"[N]\")"_s.arg(QuotedText(value(kSiteTokenPathKey))));
    }
  }
  if (has(kSiteTokenPatternKey)) {
    QRegularExpression pattern(value(kSiteTokenPatternKey));
    // Group 1 holds the token; further groups are allowed.
    if (!pattern.isValid() || pattern.captureCount() < 1) {
      return fail(kSiteTokenPatternKey,
                  u"is no regular expression with a group around the token%1"_s.arg(
                      pattern.isValid() ? QString() : u": "_s + pattern.errorString()));
    }
    pattern.optimize();
    kind->tokenPattern = std::move(pattern);
  }
  if (has(kSiteSessionLifetimeSKey)) {
    bool ok = false;
    // Only whole numbers are accepted. "3600" is taken; "0", "-5" and "1.5" are refused, since
    // toLongLong fails on "1.5".
    const qint64 seconds = value(kSiteSessionLifetimeSKey).trimmed().toLongLong(&ok);
    if (!ok || seconds < 1 || seconds > kLongestSessionS) {
      return fail(kSiteSessionLifetimeSKey, u"is %1; it takes whole seconds from 1 to %2"_s.arg(
                                                QuotedText(value(kSiteSessionLifetimeSKey)),
                                                QString::number(kLongestSessionS)));
    }
    kind->lifetime = std::chrono::seconds(seconds);
  }
  // True when the lookup path, the body or any header uses {token}.
  const bool token = kind->lookup.path->HasToken() ||
                     (kind->lookup.body && kind->lookup.body->HasToken()) ||
                     std::any_of(kind->headers.cbegin(), kind->headers.cend(),
                                 [](const auto& header) { return header.second.HasToken(); });
  // TokenPath and TokenPattern are only taken with FirstUrl, so using {token} also requires a
  // first request.
  if (token && !kind->tokenPath && !kind->tokenPattern) {
    *error = source +
             u" uses {token}, but no TokenPath or TokenPattern says where the first request's "
             "reply holds it"_s;
    return nullptr;
  }

  // Where the answer is.
  const QString reply = has(kSiteReplyKey) ? value(kSiteReplyKey).trimmed().toLower() : u"html"_s;
  if (reply != u"html" && reply != u"json") {
    return fail(kSiteReplyKey,
                u"is %1; a reply is html or json"_s.arg(QuotedText(value(kSiteReplyKey))));
  }
  kind->json = reply == u"json";
  ReplyReader& reader = kind->reader;
  // Stores the key, the text and its UTF-8 bytes, so that JSON replies can be searched as raw
  // bytes.
  const auto words = [&](QStringView key, std::optional<ReplyReader::Words>& out) {
    if (has(key)) out = ReplyReader::Words{key.toString(), value(key), value(key).toUtf8()};
  };
  words(kSiteSlowDownTextKey, reader.slowDownText);
  words(kSiteBlockedTextKey, reader.blockedText);
  words(kSiteInvalidTextKey, reader.invalidText);
  if (kind->json) {
    reader.format = ReplyReader::Format::Json;
    // The marker and pattern keys belong to HTML only.
    for (const QStringView key : {kSiteDetailsMarkerKey, kSiteLinkOpenMarkerKey,
                                  kSiteLinkCloseMarkerKey, kSiteNumberPatternKey}) {
      if (!only(key, u"with Reply=html"_s)) return nullptr;
    }
    if (!has(kSiteNumberFieldKey)) return lacks(kSiteNumberFieldKey);
    // When mayBeEmpty is set, an empty path is allowed; ReadJson then treats an empty RecordPath
    // as the whole reply.
    const auto path = [&](QStringView key, bool mayBeEmpty) -> std::optional<JsonPath> {
      std::optional<JsonPath> read = JsonPath::Parse(value(key).trimmed());
      if (!read || (!mayBeEmpty && read->Empty())) {
        *error = origin(key) +
                 u" is %1, which is no JSON path (names joined by \".\", each with "
                 "any \"[N]\")"_s.arg(QuotedText(value(key)));
        return std::nullopt;
      }
      return read;
    };
    reader.numberField = path(kSiteNumberFieldKey, false);
    if (!reader.numberField) return nullptr;
    if (has(kSiteRecordPathKey)) {
      reader.recordPath = path(kSiteRecordPathKey, true);
      if (!reader.recordPath) return nullptr;
    }
    const std::pair<QStringView, QList<ReplyReader::Condition>*> conditions[] = {
        {kSiteNotFiledWhenKey, &reader.notFiledWhen},
        {kSiteSlowDownWhenKey, &reader.slowDownWhen},
        {kSiteBlockedWhenKey, &reader.blockedWhen},
        {kSiteInvalidWhenKey, &reader.invalidWhen}};
    for (const auto& [key, list] : conditions) {
      if (!has(key)) continue;
      const QString text = value(key);
      // equals > 0 requires a path before the '='. For example, "status=busy|wait" gives the path
      // "status" and the values ["busy", "wait"], while "=busy" or "busy" is refused.
      const qsizetype equals = text.indexOf(u'=');
      const std::optional<JsonPath> at =
          equals > 0 ? JsonPath::Parse(text.left(equals).trimmed()) : std::nullopt;
      if (!at || at->Empty()) {
        return fail(key,
                    u"is %1; it takes PATH=VALUE, a JSON path and the value there that "
                    "means it (several values joined by \"|\")"_s.arg(QuotedText(text)));
      }
      // The values are not trimmed: "status = busy" is stored with the value " busy".
      list->append({key.toString(), *at, text.mid(equals + 1).split(u'|')});
    }
    return kind;
  }
  // An HTML reply takes none of the JSON keys.
  for (const QStringView key : {kSiteRecordPathKey, kSiteNumberFieldKey, kSiteNotFiledWhenKey,
                                kSiteSlowDownWhenKey, kSiteBlockedWhenKey, kSiteInvalidWhenKey}) {
    if (!only(key, u"with Reply=json"_s)) return nullptr;
  }
  if (has(kSiteNumberPatternKey)) {
    for (const QStringView key : {kSiteLinkOpenMarkerKey, kSiteLinkCloseMarkerKey}) {
      if (!only(key, u"without NumberPattern, which says where the number is"_s)) return nullptr;
    }
    QRegularExpression pattern(value(kSiteNumberPatternKey));
    // Exactly one capture group, which ReadPage reads as the number.
    if (!pattern.isValid() || pattern.captureCount() != 1) {
      return fail(kSiteNumberPatternKey,
                  u"is no regular expression with one group around the number%1"_s.arg(
                      pattern.isValid() ? QString() : u": "_s + pattern.errorString()));
    }
    // Without either key, a page with no match could only be read as no details, never as not
    // filed.
    if (!has(kSiteDetailsMarkerKey) && !has(kSiteNotFiledTextKey)) {
      *error = source +
               u" has a NumberPattern but neither DetailsMarker nor NotFiledText, so no page "
               "could say a name is not filed"_s;
      return nullptr;
    }
    pattern.optimize();
    reader.format = ReplyReader::Format::Pattern;
    reader.pattern = std::move(pattern);
    // An absent key stores an empty string, and an empty string turns that check off in ReadPage.
    reader.detailsMarker = value(kSiteDetailsMarkerKey);
    reader.notFiledText = value(kSiteNotFiledTextKey);
    return kind;
  }
  // The markers format needs all three markers; NotFiledText stays optional and may be empty.
  for (const QStringView required :
       {kSiteDetailsMarkerKey, kSiteLinkOpenMarkerKey, kSiteLinkCloseMarkerKey}) {
    if (!has(required)) return lacks(required);
  }
  PageMarkers markers;
  markers.details = value(kSiteDetailsMarkerKey);
  markers.linkOpen = value(kSiteLinkOpenMarkerKey);
  markers.linkClose = value(kSiteLinkCloseMarkerKey);
  markers.notFiledText = value(kSiteNotFiledTextKey);
  // The searchers are made here, once for every page the site is asked for.
  reader.markers = PreparedMarkers(std::move(markers));
  return kind;
}

}  // namespace corvand
