// How a lookup site is asked and how its replies are read: the one seam between the fetch
// policy and the kinds of site there are. The built-in site is one kind (a GET of its address
// with the name appended, its page cut by the fixed markers); a site a user describes is
// another, which may POST, send headers, fetch a first request for a cookie or a token, and
// read JSON, a regular expression or markers. The policy asks a kind for each request and
// hands it each reply; it never builds a request itself.
#pragma once

#include "wire/page_fetch.h"
#include "wire/request.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <chrono>
#include <optional>

namespace corvand {

// What a reply came to, read by the site's kind.
struct SiteReading {
  enum class Kind {
    Filed,      // `value`: the number, one blank before it
    NotFiled,   // the site says the name is not filed
    NoDetails,  // no answer about the name: the site's words for a block or an invalid name,
                // or a page without the part that answers; the policy judges such pages
    SlowDown,   // the site's words for "too many requests": taken as a 429
    Misfit,     // the reply does not fit the description: `reason` names the site and the key
  };
  Kind kind = Kind::NoDetails;
  QString value;
  QString reason;
};

// What a site's first request handed out.
struct FirstReading {
  bool ok = false;
  QString token;   // empty when the site hands out nothing but cookies
  QString reason;  // when !ok: what was missing, naming the key
};

class SiteKind {
 public:
  virtual ~SiteKind() = default;

  // The kind in a few words, for --list-sites: "HTML, GET", "JSON, POST form, first request".
  virtual QString Words() const = 0;

  // The request for `domain`, with the value the first request handed out (empty without one).
  virtual LookupRequest Request(const LookupEndpoint& endpoint, QStringView domain,
                                QStringView token) const = 0;
  // A 2xx reply (page.ok) read with the site's charset for pages that name none.
  virtual SiteReading Read(const FetchedPage& page, QByteArrayView charset) const = 0;

  // The request that must come before the lookups, when the site wants one.
  virtual std::optional<LookupRequest> FirstRequest(const LookupEndpoint& /*endpoint*/) const {
    return std::nullopt;
  }
  // The first request's 2xx reply read for what it hands out.
  virtual FirstReading ReadFirst(const FetchedPage& /*page*/, QByteArrayView /*charset*/) const {
    return {true, {}, {}};
  }
  // How long what the first request handed out serves; nullopt: until the site refuses it
  // with a 401 or 403.
  virtual std::optional<std::chrono::seconds> SessionLifetime() const { return std::nullopt; }
  // Whether the cookies the site sets are kept and sent back for the rest of the run.
  virtual bool KeepsCookies() const { return false; }
  // The keys of a description that say where the answer is, for a run that found none: "the
  // description may not fit its pages (its DetailsMarker)". Empty for the built-in site.
  virtual QString AnswerKeys() const { return {}; }
};

// The built-in site's kind: the request and the reading its byte-exact tests fix.
const SiteKind& BuiltInKind();

// A reply read by `kind`: a 2xx page comes back with its `answer`; one the kind read as the
// site's words for "too many requests" as a 429, one that does not fit the description as a
// failure naming the key. Any other reply comes back as it came.
FetchedPage ReadReply(FetchedPage page, const SiteKind& kind, QByteArrayView charset);

}  // namespace corvand
