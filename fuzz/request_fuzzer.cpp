// The request a domain turns into: the target against a plain reading of the splitting rules,
// and the request bytes for their fixed shape. The base address parser rides along, because
// the command line takes the address from its user.
#include "fuzz_check.h"
#include "fuzz_text.h"
#include "wire/request.h"

#include <QByteArrayView>
#include <QList>

using namespace Qt::StringLiterals;

namespace {

// The URL is cut into path, query and fragment on the text as it stands; only then is every
// character outside ASCII sent as "?", so such a "?" never starts a query.
QByteArray ReferenceTarget(const QString& basePath, const QString& domain) {
  const QString url = basePath + domain;
  const qsizetype question = url.indexOf(u'?');
  const qsizetype hash = url.indexOf(u'#');
  QString path;
  QString query;
  if (question >= 0) {
    path = url.left(question);
    query = url.mid(question + 1);
    const qsizetype cut = query.indexOf(u'#');
    if (cut >= 0) query.truncate(cut);
  } else {
    path = hash >= 0 ? url.left(hash) : url;
  }
  // Backslashes turn into slashes only before both the first "?" and the first "#".
  qsizetype slashLimit = path.size();
  if (hash >= 0) slashLimit = std::min(slashLimit, hash);
  for (qsizetype i = 0; i < slashLimit; ++i) {
    if (path[i] == u'\\') path[i] = u'/';
  }
  const QString target = query.isEmpty() ? path : path + u'?' + query;

  QByteArray out;
  for (qsizetype i = 0; i < target.size(); ++i) {
    const char16_t c = target[i].unicode();
    // CR, LF and NUL would end the request line early; they go out as "?" like non-ASCII.
    if (c < 0x80 && c != u'\r' && c != u'\n' && c != 0) {
      out += static_cast<char>(c);
      continue;
    }
    // One character, one "?": a surrogate pair is one character.
    if (QChar::isHighSurrogate(c) && i + 1 < target.size() && target[i + 1].isLowSurrogate()) {
      ++i;
    }
    out += '?';
  }
  return out;
}

void CheckRequestShape(const corvand::LookupRequest& request) {
  const QByteArray bytes = corvand::RequestBytes(request);
  const QList<QByteArray> lines = bytes.split('\n');
  // Request line, four headers, the empty line, and nothing after its LF.
  CORVAND_FUZZ_CHECK(lines.size() == 7, "request line, four headers and an empty line");
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
    CORVAND_FUZZ_CHECK(lines[i].endsWith('\r'), "every line ends in CR LF");
    CORVAND_FUZZ_CHECK(!lines[i].chopped(1).contains('\r'), "no bare CR inside a line");
  }
  CORVAND_FUZZ_CHECK(lines[5] == "\r" && lines[6].isEmpty(), "the head ends in one empty line");
  CORVAND_FUZZ_CHECK(lines[0] == "GET " + request.target + " HTTP/1.1\r", "the request line");
  CORVAND_FUZZ_CHECK(lines[1].startsWith("Host: "), "Host comes first");
  CORVAND_FUZZ_CHECK(lines[2].startsWith("Accept: "), "then Accept");
  CORVAND_FUZZ_CHECK(lines[3] == "Accept-Encoding: identity\r", "then Accept-Encoding");
  CORVAND_FUZZ_CHECK(lines[4] == "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r",
                     "then User-Agent");
  for (const char c : bytes) {
    CORVAND_FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80, "the request is ASCII");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = corvand::fuzz::TextFromBytes(data, size);

  static const QString kBasePath = u"/search/"_s;
  const QByteArray target = corvand::BuildRequestTarget(kBasePath, text);
  CORVAND_FUZZ_CHECK(target == ReferenceTarget(kBasePath, text),
                     "the target differs from the plain reading of the splitting rules");

  static const auto endpoint = corvand::ParseLookupBaseUrl(u"http://127.0.0.1:8964/search/");
  CORVAND_FUZZ_CHECK(endpoint.has_value(), "the default base address parses");
  const corvand::LookupRequest request = corvand::BuildLookupRequest(*endpoint, text);
  CORVAND_FUZZ_CHECK(request.target == target, "the request carries the built target");
  CheckRequestShape(request);

  // The same text as a base address.
  if (const auto parsed = corvand::ParseLookupBaseUrl(text)) {
    CORVAND_FUZZ_CHECK(parsed->scheme == "http" || parsed->scheme == "https", "scheme");
    CORVAND_FUZZ_CHECK(!parsed->host.isEmpty(), "a parsed address has a host");
    CORVAND_FUZZ_CHECK(parsed->port > 0 && parsed->port < 65536, "a port is a port");
    CORVAND_FUZZ_CHECK(parsed->path.startsWith(u'/'), "the path is absolute");
    CheckRequestShape(corvand::BuildLookupRequest(*parsed, u"example.com"));
  }
  return 0;
}
