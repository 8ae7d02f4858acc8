/*
 * Builds the HTML result page for a looked-up domain in one of two markups and encodes it into the
 * page's charset. ResultPage takes the charset from the filing, joins a head and a body from the
 * helpers, and encodes that text and the closing tail separately so both can be measured in bytes.
 * It then pads between them up to padTo and pairs the bytes with a Content-Type. Each helper
 * escapes the domain before it enters markup.
 */
#include "pages.h"

#include <unicode/ucnv.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace corvand::standin {
namespace {

QString Escaped(const QString& text) {
  return text.toHtmlEscaped();
}

// %2 appears twice, so the escaped domain fills both the title and the search box's value; the
// META charset matches the one ResultPage names in the classic Content-Type.
QString Head(const QString& domain, const QByteArray& charset) {
  return u"<!DOCTYPE html>\n<html>\n<head>\n"
         u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=%1\">\n"
         u"<title>%2 - ICP备案查询</title>\n</head>\n<body>\n"
         u"<div class=\"search\"><form action=\"/search/\"><input name=\"q\" value=\"%2\">"
         u"<button>查询</button></form></div>\n"_s.arg(QString::fromLatin1(charset),
                                                       Escaped(domain));
}

// Encoded apart from the rest, so that padding can go in front of it.
const QString kTail = u"</body>\n</html>\n"_s;

QString Details(const QString& domain, const Filing& filing) {
  QString link = u"-"_s;
  // Any other kind keeps "-" in the number cell, so a not-filed domain still gets the details
  // table.
  if (filing.kind == Filing::Kind::Filed) {
    // The link's opening tag ends in .html" target="_blank"> and its anchor text is the number.
    link =
        u"<a href=\"/icp/%1.html\" target=\"_blank\">%2</a>"_s.arg(Escaped(domain), filing.number);
  }
  return u"<table class=\"result\">\n"
         u"<tr><td colspan=\"2\" class=\"title\"><b>详细信息</b></td></tr>\n"
         u"<tr><td>网站域名</td><td>%1</td></tr>\n"
         u"<tr><td>网站备案/许可证号</td><td>%2</td></tr>\n"
         u"<tr><td>审核时间</td><td>2014-08-28</td></tr>\n"
         u"</table>\n"_s.arg(Escaped(domain), link);
}

QString NoDetails(const QString& domain) {
  return u"<p class=\"empty\">没有找到 %1 的备案信息。</p>\n"_s.arg(Escaped(domain));
}

QString ModernHead(const QString& domain, const QByteArray& charset) {
  // GBK pages name no charset anywhere, as many older sites do.
  const QString meta = charset == "utf-8" ? u"<meta charset=\"utf-8\">\n"_s : QString();
  return u"<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n%1<title>%2 备案查询</title>\n"
         u"</head>\n<body>\n<header><a href=\"/\">首页</a> <a href=\"/help\">帮助</a></header>\n"_s
             .arg(meta, Escaped(domain));
}

// The number first in its list, so the first </dd> behind the heading is its own.
QString ModernDetails(const QString& domain, const Filing& filing) {
  return u"<section class=\"record\">\n%1\n<dl>\n"
         u"<dt>备案号</dt><dd class=\"licence\">\n  %2\n</dd>\n"
         u"<dt>网站域名</dt><dd>%3</dd>\n"
         u"<dt>审核通过日期</dt><dd>2014-08-28</dd>\n"
         u"</dl>\n</section>\n"_s.arg(kModernDetails, filing.number, Escaped(domain));
}

// Filed gets the record section and NotFiled the not-filed marker text; a missing filing or any
// other kind gets the try-again paragraph.
QString ModernBody(const QString& domain, const std::optional<Filing>& filing) {
  if (filing && filing->kind == Filing::Kind::Filed) return ModernDetails(domain, *filing);
  if (filing && filing->kind == Filing::Kind::NotFiled) {
    return u"<p class=\"none\">%1：%2</p>\n"_s.arg(Escaped(domain), kModernNotFiled);
  }
  return u"<p class=\"empty\">暂无 %1 的查询结果，请稍后再试。</p>\n"_s.arg(Escaped(domain));
}

// Lets unique_ptr close the converter on every return from Encode, including the UTF-8 fallbacks.
struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

}  // namespace

QByteArray Encode(const QString& text, const QByteArray& charset) {
  // Exact byte comparison: only this lowercase spelling takes the shortcut, and any other spelling
  // goes through ICU.
  if (charset == "utf-8") return text.toUtf8();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(charset.constData(), &status));
  // A charset ICU cannot open yields UTF-8 bytes, and the caller is not told.
  if (U_FAILURE(status)) return text.toUtf8();
  ucnv_setSubstChars(converter.get(), "?", 1, &status);
  const auto* source = reinterpret_cast<const UChar*>(text.utf16());
  const auto length = static_cast<int32_t>(text.size());
  // Worst case per UTF-16 unit, plus one unit of slack: with a maximum of 2 bytes per unit, 10
  // units get a 22-byte buffer.
  QByteArray out(ucnv_getMaxCharSize(converter.get()) * (text.size() + 1), Qt::Uninitialized);
  // Reset so that the check after the conversion sees only the conversion's own outcome.
  status = U_ZERO_ERROR;
  const int32_t written = ucnv_fromUChars(
      converter.get(), out.data(), static_cast<int32_t>(out.size()), source, length, &status);
  if (U_FAILURE(status)) return text.toUtf8();
  out.truncate(written);
  return out;
}

Page ResultPage(const QString& domain, const std::optional<Filing>& filing, qsizetype padTo,
                Markup markup) {
  // Without a filing the page is UTF-8; otherwise the filing's charset governs the META element,
  // the encoding and the classic Content-Type.
  const QByteArray charset = filing ? filing->charset : QByteArrayLiteral("utf-8");
  // NotFiled still counts as details on the classic page; only NoDetails and a missing filing get
  // the no-details paragraph.
  const bool details = filing && filing->kind != Filing::Kind::NoDetails;
  const QString text =
      markup == Markup::Modern
          ? ModernHead(domain, charset) + ModernBody(domain, filing)
          : Head(domain, charset) + (details ? Details(domain, *filing) : NoDetails(domain));
  QByteArray body = Encode(text, charset);
  const QByteArray tail = Encode(kTail, charset);
  static const QByteArray kOpen = QByteArrayLiteral("<!-- ");
  static const QByteArray kClose = QByteArrayLiteral(" -->\n");
  // Sizes are encoded bytes. With padTo 1000, a 700-byte body and a 16-byte tail, missing is 284
  // and room is 274. The 5-byte open, 274 'x's and the 5-byte close then fill the page exactly.
  // The default padTo of 0 makes both values negative and adds nothing.
  const qsizetype missing = padTo - body.size() - tail.size();
  const qsizetype room = missing - kOpen.size() - kClose.size();
  if (room >= 0) {
    body += kOpen + QByteArray(room, 'x') + kClose;
  } else if (missing > 0) {
    // Too little room for a comment: blanks between the tags change nothing either.
    body += QByteArray(missing, ' ');
  }
  body += tail;
  // Modern pages leave the charset out of the header, so a GBK one names its charset nowhere.
  if (markup == Markup::Modern) return Page{body, QByteArrayLiteral("text/html")};
  return Page{body, QByteArrayLiteral("text/html; charset=") + charset};
}

}  // namespace corvand::standin
