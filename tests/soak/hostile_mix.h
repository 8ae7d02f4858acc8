// A misbehaving lookup site in a fixed, seeded mix: for each domain of a run, what the site
// does and which result line, if any, the run must then show.
#pragma once

#include "loopback_site.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvand::test {

enum class Behaviour {
  Filed,                  // a normal page with a filing link, UTF-8 labelled
  FiledGbk,               // the same page in GBK, labelled GBK
  FiledMetaCharset,       // GBK, the type without charset, a META charset in the head
  FiledChunked,           // chunked transfer coding
  FiledAfterContinue,     // a 100 Continue first
  FiledTrickle,           // the head a byte at a time, then the rest
  FiledEarlyClose,        // the whole page, then a close before Content-Length is reached
  NotFiled,               // the details heading without a link
  NoDetails,              // a page without the details heading
  NotFound,               // 404
  ServerError,            // 500
  Redirect,               // 302 to a filed page
  NoContent,              // 204
  ResetAtOnce,            // a reset right after the request
  ResetMidBody,           // part of the body, then a reset
  Silence,                // the connection held open without a byte
  CloseInHead,            // half a head, then a close
  CutHead,                // a whole status line or header line, then a close before the head ends
  Oversized,              // a filed page padded past the body limit
  GarbageStatus,          // a status line without a readable 2xx code, then a filed page
  WrongCharsetGbkAsUtf8,  // GBK bytes labelled UTF-8
  WrongCharsetUtf8AsLatin1,  // UTF-8 bytes labelled ISO-8859-1
  Unlabelled,                // UTF-8 bytes, text/html without charset and no META: ISO-8859-1
  AnchorLineBreak,           // a filing link whose anchor text holds a line break
  AnchorEscapes,             // a filing link whose anchor text holds terminal escapes
  EndlessBody,               // an unframed body that goes on past the limit and never ends
};

struct SoakCase {
  Behaviour behaviour;
  QString domain;
  std::optional<QString> line;  // the result line the run must show for it
};

// The body limit the soak's fetches run with; Oversized pages exceed it.
inline constexpr qint64 kSoakBodyLimit = 256 * 1024;

const char* BehaviourName(Behaviour behaviour);

// `count` domains, "s<index>.soak", each with a behaviour drawn by weight from `seed`.
std::vector<SoakCase> MakeMix(int count, std::uint64_t seed);

// What the site does for one case.
CannedReply ReplyFor(const SoakCase& soakCase);

// The case's index from a raw request for "/search/s<index>.soak"; -1 when it is none.
int CaseIndexOf(const QByteArray& request);

}  // namespace corvand::test
