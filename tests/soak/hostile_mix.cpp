#include "hostile_mix.h"

#include "run/lookup_outcome.h"
#include "run/messages.h"

#include <QStringEncoder>
#include <array>
#include <random>

using namespace Qt::StringLiterals;

namespace corvand::test {
namespace {

struct Weighted {
  Behaviour behaviour;
  int weight;
};

// Normal pages make up about half the mix, like a real list where most lookups go through.
constexpr std::array kWeights{
    Weighted{Behaviour::Filed, 18},
    Weighted{Behaviour::FiledGbk, 6},
    Weighted{Behaviour::FiledMetaCharset, 4},
    Weighted{Behaviour::FiledChunked, 5},
    Weighted{Behaviour::FiledAfterContinue, 3},
    Weighted{Behaviour::FiledTrickle, 3},
    Weighted{Behaviour::FiledEarlyClose, 4},
    Weighted{Behaviour::NotFiled, 10},
    Weighted{Behaviour::NoDetails, 6},
    Weighted{Behaviour::NotFound, 6},
    Weighted{Behaviour::ServerError, 4},
    Weighted{Behaviour::Redirect, 2},
    Weighted{Behaviour::NoContent, 2},
    Weighted{Behaviour::ResetAtOnce, 4},
    Weighted{Behaviour::ResetMidBody, 3},
    Weighted{Behaviour::Silence, 2},
    Weighted{Behaviour::CloseInHead, 3},
    Weighted{Behaviour::Oversized, 2},
    Weighted{Behaviour::GarbageStatus, 4},
    Weighted{Behaviour::WrongCharsetGbkAsUtf8, 3},
    Weighted{Behaviour::WrongCharsetUtf8AsLatin1, 2},
    Weighted{Behaviour::Unlabelled, 2},
    Weighted{Behaviour::CutHead, 3},
    Weighted{Behaviour::AnchorLineBreak, 2},
    Weighted{Behaviour::AnchorEscapes, 2},
    Weighted{Behaviour::EndlessBody, 2},
};

QString AnchorText(int index) {
  return u"某ICP备%1号-1"_s.arg(index, 8, 10, QChar(u'0'));
}

// Anchor texts a hostile site might send: a line break that would make a second result line,
// and escapes that would reach a terminal (ESC, BEL, BS, DEL).
QString LineBreakAnchorText(int index) {
  return u"某ICP备\n%1号"_s.arg(index);
}

QString EscapesAnchorText(int index) {
  return u"\x1b[31m某ICP备\a%1\b号\x7f\x1b[0m"_s.arg(index);
}

QString AnchorTextOf(Behaviour behaviour, int index) {
  switch (behaviour) {
    case Behaviour::AnchorLineBreak:
      return LineBreakAnchorText(index);
    case Behaviour::AnchorEscapes:
      return EscapesAnchorText(index);
    default:
      return AnchorText(index);
  }
}

QString FiledHtml(int index, const QString& head = {}, const QString& anchorText = {}) {
  return u"<html><head>"_s + head +
         u"<title>备案查询</title></head><body><table><tr><td><b>详细信息</b></td>"
         u"<td><a href=\"/icp/%1.html\" target=\"_blank\">"_s.arg(index) +
         (anchorText.isNull() ? AnchorText(index) : anchorText) +
         u"</a></td></tr></table></body></html>"_s;
}

// The line a filed page gives, as the engine forms it: the extracted value is a blank and the
// anchor text.
QString FiledLine(const QString& domain, const QString& anchorText) {
  LookupOutcome outcome;
  outcome.status = LookupOutcome::Status::Filed;
  outcome.domain = domain;
  outcome.value = u' ' + anchorText;
  return ResultLine(outcome).value_or(QString());
}

// Heads that end before their empty line, each after a whole line.
QByteArray CutHeadReply(int index) {
  static const std::array<QByteArray, 3> kHeads{"HTTP/1.1 200 OK\r\n",
                                                "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n",
                                                "HTTP/1.1 100 Continue\r\n\r\n"};
  return kHeads[static_cast<size_t>(index) % kHeads.size()];
}

QString NotFiledHtml() {
  return u"<html><head></head><body><table><tr><td><b>详细信息</b></td><td>-</td></tr>"
         u"</table></body></html>"_s;
}

QByteArray Gbk(const QString& text) {
  QStringEncoder encoder("GBK");
  return encoder.isValid() ? QByteArray(encoder.encode(text)) : QByteArray();
}

QByteArray Head(QByteArrayView status, QByteArrayView contentType, qint64 contentLength) {
  QByteArray head = "HTTP/1.1 " + status.toByteArray() + "\r\n";
  if (!contentType.isEmpty()) head += "Content-Type: " + contentType.toByteArray() + "\r\n";
  if (contentLength >= 0) head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
  return head + "\r\n";
}

QByteArray Ok(QByteArrayView body, QByteArrayView contentType) {
  return Head("200 OK", contentType, body.size()) + body.toByteArray();
}

QByteArray Chunked(QByteArrayView body) {
  QByteArray reply =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  for (qsizetype at = 0; at < body.size(); at += 50) {
    const QByteArrayView chunk = body.sliced(at, std::min<qsizetype>(50, body.size() - at));
    reply += QByteArray::number(chunk.size(), 16) + ";n=1\r\n" + chunk.toByteArray() + "\r\n";
  }
  return reply + "0\r\nX-Trailer: done\r\n\r\n";
}

// Status lines in which no reading finds a 2xx code.
QByteArray GarbageStatusLine(int index) {
  static const std::array<QByteArray, 5> kLines{"HTTP/1.1 2OO OK\r\n", "HTTP/1.1 OK\r\n",
                                                "GARBAGE\r\n", "HTTP/1.1 999 Odd\r\n",
                                                QByteArray("\x00\x16\x03\x01\xff\r\n", 7)};
  return kLines[static_cast<size_t>(index) % kLines.size()];
}

}  // namespace

const char* BehaviourName(Behaviour behaviour) {
  switch (behaviour) {
    case Behaviour::Filed:
      return "filed";
    case Behaviour::FiledGbk:
      return "filed-gbk";
    case Behaviour::FiledMetaCharset:
      return "filed-meta-charset";
    case Behaviour::FiledChunked:
      return "filed-chunked";
    case Behaviour::FiledAfterContinue:
      return "filed-after-100";
    case Behaviour::FiledTrickle:
      return "filed-trickle";
    case Behaviour::FiledEarlyClose:
      return "filed-early-close";
    case Behaviour::NotFiled:
      return "not-filed";
    case Behaviour::NoDetails:
      return "no-details";
    case Behaviour::NotFound:
      return "404";
    case Behaviour::ServerError:
      return "500";
    case Behaviour::Redirect:
      return "302";
    case Behaviour::NoContent:
      return "204";
    case Behaviour::ResetAtOnce:
      return "reset-at-once";
    case Behaviour::ResetMidBody:
      return "reset-mid-body";
    case Behaviour::Silence:
      return "silence";
    case Behaviour::CloseInHead:
      return "close-in-head";
    case Behaviour::Oversized:
      return "oversized";
    case Behaviour::GarbageStatus:
      return "garbage-status";
    case Behaviour::WrongCharsetGbkAsUtf8:
      return "gbk-labelled-utf8";
    case Behaviour::WrongCharsetUtf8AsLatin1:
      return "utf8-labelled-latin1";
    case Behaviour::Unlabelled:
      return "unlabelled";
    case Behaviour::CutHead:
      return "cut-head";
    case Behaviour::AnchorLineBreak:
      return "anchor-line-break";
    case Behaviour::AnchorEscapes:
      return "anchor-escapes";
    case Behaviour::EndlessBody:
      return "endless-body";
  }
  return "?";
}

std::vector<SoakCase> MakeMix(int count, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::array<int, kWeights.size()> weights{};
  for (size_t i = 0; i < kWeights.size(); ++i) weights[i] = kWeights[i].weight;
  std::discrete_distribution<size_t> pick(weights.begin(), weights.end());

  std::vector<SoakCase> mix;
  mix.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    SoakCase c{kWeights[pick(random)].behaviour, u"s%1.soak"_s.arg(i), std::nullopt};
    switch (c.behaviour) {
      case Behaviour::Filed:
      case Behaviour::FiledGbk:
      case Behaviour::FiledMetaCharset:
      case Behaviour::FiledChunked:
      case Behaviour::FiledAfterContinue:
      case Behaviour::FiledTrickle:
      case Behaviour::FiledEarlyClose:
      case Behaviour::AnchorLineBreak:
      case Behaviour::AnchorEscapes:
        c.line = FiledLine(c.domain, AnchorTextOf(c.behaviour, i));
        break;
      case Behaviour::NotFiled:
        c.line = c.domain + kNotFiledSuffix.toString();
        break;
      default:
        break;
    }
    mix.push_back(std::move(c));
  }
  return mix;
}

int CaseIndexOf(const QByteArray& request) {
  static constexpr QByteArrayView kPrefix = "GET /search/s";
  if (!request.startsWith(kPrefix)) return -1;
  const qsizetype dot = request.indexOf(".soak ", kPrefix.size());
  if (dot < 0) return -1;
  bool ok = false;
  const int index = request.mid(kPrefix.size(), dot - kPrefix.size()).toInt(&ok);
  return ok ? index : -1;
}

CannedReply ReplyFor(const SoakCase& c) {
  const int index = c.domain.mid(1, c.domain.indexOf(u'.') - 1).toInt();
  const QByteArray utf8Page = FiledHtml(index).toUtf8();
  const QByteArray utf8Type = "text/html; charset=utf-8";
  switch (c.behaviour) {
    case Behaviour::Filed:
      return SiteStep::Reply(Ok(utf8Page, utf8Type));
    case Behaviour::FiledGbk:
      return SiteStep::Reply(Ok(Gbk(FiledHtml(index)), "text/html; charset=GBK"));
    case Behaviour::FiledMetaCharset:
      return SiteStep::Reply(Ok(Gbk(FiledHtml(index, u"<meta charset=\"gbk\">"_s)), "text/html"));
    case Behaviour::FiledChunked:
      return SiteStep::Reply(Chunked(utf8Page));
    case Behaviour::FiledAfterContinue:
      return SiteStep::Reply("HTTP/1.1 100 Continue\r\nX-Note: wait\r\n\r\n" +
                             Ok(utf8Page, utf8Type));
    case Behaviour::FiledTrickle: {
      const QByteArray reply = Ok(utf8Page, utf8Type);
      const qsizetype headEnd = reply.indexOf("\r\n\r\n") + 4;
      return {SiteStep::Trickle(reply.first(headEnd), std::chrono::milliseconds(1)),
              SiteStep::Send(reply.sliced(headEnd)), SiteStep::Close()};
    }
    case Behaviour::FiledEarlyClose:
      return SiteStep::Reply(Head("200 OK", utf8Type, utf8Page.size() + 5000) + utf8Page);
    case Behaviour::NotFiled:
      return SiteStep::Reply(Ok(NotFiledHtml().toUtf8(), utf8Type));
    case Behaviour::NoDetails:
      return SiteStep::Reply(Ok("<html><body>没有结果</body></html>", utf8Type));
    case Behaviour::NotFound:
      return SiteStep::Reply(Head("404 Not Found", utf8Type, utf8Page.size()) + utf8Page);
    case Behaviour::ServerError:
      return SiteStep::Reply(Head("500 Internal Server Error", utf8Type, -1) + utf8Page);
    case Behaviour::Redirect:
      return SiteStep::Reply(
          "HTTP/1.1 302 Found\r\nLocation: /search/s0.soak\r\n"
          "Content-Length: 0\r\n\r\n");
    case Behaviour::NoContent:
      return SiteStep::Reply("HTTP/1.1 204 No Content\r\n\r\n");
    case Behaviour::ResetAtOnce:
      return {SiteStep::Reset()};
    case Behaviour::ResetMidBody:
      // The part sent holds no details heading, so what a reset leaves cannot give a line.
      return {SiteStep::Send(Head("200 OK", utf8Type, utf8Page.size()) + utf8Page.first(40)),
              SiteStep::Pause(std::chrono::milliseconds(5)), SiteStep::Reset()};
    case Behaviour::Silence:
      return {SiteStep::HoldOpen()};
    case Behaviour::CloseInHead:
      return {SiteStep::Send("HTTP/1.1 200 OK\r\nContent-Ty"), SiteStep::Close()};
    case Behaviour::Oversized: {
      QByteArray body = utf8Page;
      body += QByteArray(static_cast<qsizetype>(kSoakBodyLimit) * 3, ' ');
      return SiteStep::Reply(Ok(body, utf8Type));
    }
    case Behaviour::GarbageStatus:
      return SiteStep::Reply(GarbageStatusLine(index) + "Content-Length: " +
                             QByteArray::number(utf8Page.size()) + "\r\n\r\n" + utf8Page);
    case Behaviour::WrongCharsetGbkAsUtf8:
      return SiteStep::Reply(Ok(Gbk(FiledHtml(index)), utf8Type));
    case Behaviour::WrongCharsetUtf8AsLatin1:
      return SiteStep::Reply(Ok(utf8Page, "text/html; charset=ISO-8859-1"));
    case Behaviour::Unlabelled:
      return SiteStep::Reply(Ok(utf8Page, "text/html"));
    case Behaviour::CutHead:
      return SiteStep::Reply(CutHeadReply(index));
    case Behaviour::AnchorLineBreak:
    case Behaviour::AnchorEscapes:
      return SiteStep::Reply(
          Ok(FiledHtml(index, {}, AnchorTextOf(c.behaviour, index)).toUtf8(), utf8Type));
    case Behaviour::EndlessBody: {
      // Past the limit the client stops reading; holding the connection open after it makes
      // the body one that never ends, as far as the client can tell.
      static const QByteArray kEndless(static_cast<qsizetype>(kSoakBodyLimit) * 2, 'x');
      return {SiteStep::Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n" + utf8Page),
              SiteStep::Send(kEndless), SiteStep::HoldOpen()};
    }
  }
  return {SiteStep::Close()};
}

}  // namespace corvand::test
