/*
 * Builds test pages as QStrings from a shared head, rows of filler table cells, and the details
 * heading and filing link the extraction looks for. Pages are sized in characters (UTF-16 units),
 * not bytes. The pages built in loops grow a row or paragraph at a time and may pass `chars` by up
 * to one of them; only PageWithoutDetails is cut to exactly `chars`.
 */
#include "sample_pages.h"

#include "text/extraction.h"

using namespace Qt::StringLiterals;

namespace corvand::bench {
namespace {

QString Head() {
  return uR"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>网站备案查询结果</title>
<link rel="stylesheet" href="/css/site.css"><script src="/js/site.js"></script>
<style>table.result td{border:1px solid #ccc;padding:4px}b{font-weight:bold}</style>
</head><body><div id="top"><a href="/">首页</a> | <a href="/help.html">帮助</a></div>
)"_s;
}

// Navigation and footer filler: links, bold labels and table cells, as such pages carry.
QString Filler(int i) {
  return u"<tr><td><b>栏目%1</b></td><td><a href=\"/list/%1.html\">相关网站%1</a>"
         u"</td><td class=\"note\">说明文字 %1 text &amp; more</td></tr>\n"_s.arg(i);
}

QString ResultTable() {
  return u"<table class=\"result\"><tr><td>主办单位名称</td><td>示例科技有限公司</td></tr>\n"_s
         u"<tr><td>主办单位性质</td><td>企业</td></tr>\n<tr><td>"_s +
         DetailsMarker.toString() +
         u"\n<td><a href=\"http://beian.example/detail/20140828.html\" target=\"_blank\">"
         u"某ICP备20140828号-1</a></td></tr></table>\n"_s;
}

}  // namespace

QString RealisticPage(qsizetype chars) {
  QString page = Head() + u"<table class=\"nav\">\n"_s;
  int i = 0;
  while (page.size() < chars * 2 / 3) page += Filler(i++);
  page += u"</table>\n"_s + ResultTable() + u"<table class=\"foot\">\n"_s;
  while (page.size() < chars - 24) page += Filler(i++);
  page += u"</table></body></html>\n"_s;
  return page;
}

QString CjkHeavyPage(qsizetype chars) {
  const QString prose =
      u"网站备案是指向主管机关报告事实、存档以备查考。根据国务院令第二百九十二号《互联网信息服务"
      u"管理办法》和工业和信息化部令第三十三号《非经营性互联网信息服务备案管理办法》规定，国家对"
      u"经营性互联网信息服务实行许可制度，对非经营性互联网信息服务实行备案制度。未取得许可或者未"
      u"履行备案手续的，不得从事互联网信息服务，否则就属于违法行为。"_s;
  QString page = Head();
  int i = 0;
  while (page.size() < chars - 24) {
    page += u"<p>"_s + prose + u"<a href=\"/p/%1.html\">详情</a></p>\n"_s.arg(i++);
  }
  page += u"</body></html>\n"_s;
  return page;
}

QString PageWithoutDetails(qsizetype chars) {
  QString block = Head();
  for (int i = 0; i < 200; ++i) block += Filler(i);
  QString page;
  page.reserve(chars);
  while (page.size() + block.size() <= chars) page += block;
  page += QStringView(block).first(chars - page.size());
  return page;
}

QString PageWithQuotedAnchor(qsizetype chars, qsizetype quotes) {
  QString anchor(chars, u'7');
  // With chars 100 and quotes 4, a quote sits every 25 characters, at 0, 25, 50 and 75; with no
  // quotes the loop does not run.
  const qsizetype every = quotes > 0 ? chars / quotes : chars + 1;
  for (qsizetype at = 0; quotes > 0 && at < chars; at += every) anchor[at] = u'"';
  return Head() + DetailsMarker.toString() + u"<td><a href=\"/d/1.html\" target=\"_blank\">"_s +
         anchor + u"</a></td></body></html>"_s;
}

}  // namespace corvand::bench
