/*
 * Turns problems found in the settings into the Chinese text of the window's error boxes.
 * StartupErrorText words a refused lookup site choice by its problem, naming where the value came
 * from through WhereItStands and WhatItIs. The other public functions wrap a reader's English
 * detail. DetailText matches that detail against a fixed list of whole-string patterns and
 * rewrites it with the captured file, group, key and value, or passes it through behind a Chinese
 * lead when none matches. Every box text except SettingDetailText's ends by asking the user to
 * correct the setting and restart.
 */
#include "settings_text.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

// Where the value stands, as the subject of a sentence.
QString WhereItStands(const SiteChoice& choice) {
  // Each source names the place differently: the command line by the key, the environment by
  // kBaseUrlVariable, and the file by its path and key. Build falls through to the built-in
  // wording below the switch.
  switch (choice.source) {
    case SettingSource::CommandLine:
      return u"启动时给出的%1"_s.arg(choice.key);
    case SettingSource::Environment:
      return u"环境变量 %1"_s.arg(kBaseUrlVariable);
    case SettingSource::SettingsFile:
      return u"设置文件 %1 中的 %2"_s.arg(choice.settingsFile, choice.key);
    case SettingSource::Build:
      break;
  }
  return u"程序内置的查询网站地址"_s;
}

QString WhatItIs(const SiteChoice& choice) {
  QString subject = WhereItStands(choice);
  // A blank between a Latin name and the Chinese that follows it.
  if (subject.back().unicode() < 0x80) subject += u' ';
  if (choice.value.isEmpty()) return subject + u"是空的。"_s;
  return subject + u"是“"_s + choice.value + u"”。"_s;
}

// How the settings readers word what is wrong, and the Chinese the box says instead. The
// file, the group, the key and the value appear as the reader named them, so the user finds
// them in the file as written.
struct DetailPattern {
  QRegularExpression pattern;  // the whole detail
  QString chinese;             // %1, %2, ...: the pattern's captures in order
};

QRegularExpression Whole(const QString& pattern) {
  // The anchors make a pattern match only the whole detail. The dot option lets "." run over line
  // breaks, so a value holding one is still captured.
  return QRegularExpression(u"^"_s + pattern + u"$"_s,
                            QRegularExpression::DotMatchesEverythingOption);
}

// The list is tried in order and the first whole match wins. The case-sensitive unknown-key
// pattern must therefore stay ahead of the general one, whose "(.+)" would otherwise take the hint
// as part of the key.
const QList<DetailPattern>& DetailPatterns() {
  // A key in a file, or a key of a group in a file: the captures come as key, group, file.
  static const QList<DetailPattern> patterns = {
      {Whole(u"the settings file (.+) cannot be read"_s), u"无法读取设置文件 %1"_s},
      {Whole(u"the settings file (.+) is not a valid INI file"_s),
       u"设置文件 %1 不是有效的 INI 文件"_s},
      {Whole(u"the settings file (.+) is larger than 1 MiB, too large to be a settings file"_s),
       u"设置文件 %1 大于 1 MiB，不是设置文件"_s},
      {Whole(u"(\\S+) in (.+) is not a single (?:value|address); write it in double quotes"_s),
       u"设置文件 %2 中的 %1 不是单个值：请把整个值写在双引号中"_s},
      {Whole(u"(\\S+) in (.+) is (.+), which is not a whole number from 0 to (\\d+)"_s),
       u"设置文件 %2 中的 %1 是 %3，不是 0 到 %4 之间的整数"_s},
      {Whole(u"(\\S+) in (.+) is (.+), which is not a domain"_s),
       u"设置文件 %2 中的 %1 是 %3，不是一个域名"_s},
      {Whole(u"(\\S+) in (.+) is (.+), which is not on or off"_s),
       u"设置文件 %2 中的 %1 是 %3，只能是 on 或 off"_s},
      {Whole(u"(\\S+) in (.+) takes its answers from the history, which needs (\\S+=on)"_s),
       u"设置文件 %2 中的 %1 要从历史记录中取答复，需要同时写上 %3"_s},
      {Whole(u"(MaxAge) in (.+?): .*"_s),
       u"设置文件 %2 中的 %1 不是有效的时长：应为一个整数加单位 s、m、h、d 或 w，如 12h 或 7d"_s},
      {Whole(u"(\\S+) of \\[(.+)\\] in (.+) is empty; leave the key out when the site has no "
             u"such text"_s),
       u"设置文件 %3 中 [%2] 的 %1 是空的：网站没有这段文字时请去掉这个键"_s},
      {Whole(u"(\\S+) of \\[(.+)\\] in (.+) is empty; a marker must be some text of the page"_s),
       u"设置文件 %3 中 [%2] 的 %1 是空的：标记必须是页面中的一段文字"_s},
      {Whole(u"(\\S+) of \\[(.+)\\] in (.+) holds a line break; a marker is text within one "
             u"line of the page"_s),
       u"设置文件 %3 中 [%2] 的 %1 含有换行：标记必须是页面中同一行里的文字"_s},
      {Whole(u"(\\S+) of \\[(.+)\\] in (.+) is (.+), which is not an http:// or https:// "
             u"address.*"_s),
       u"设置文件 %3 中 [%2] 的 %1 是 %4，不是带主机名的 http:// 或 https:// 地址"_s},
      {Whole(u"(\\S+) of \\[(.+)\\] in (.+) is (.+), which is no character set this program "
             u"knows.*"_s),
       u"设置文件 %3 中 [%2] 的 %1 是 %4，不是本程序认识的字符集（如 UTF-8、GBK、GB18030）"_s},
      {Whole(u"(\\S+) of \\[(.+)\\] in (.+) holds a double quote outside double quotes.*"_s),
       u"设置文件 %3 中 [%2] 的 %1 在双引号外含有双引号，设置文件会把它丢掉：请把整个值写在双引号"
       u"中，值中的双引号写作 \\\""_s},
      {Whole(u"(\\S+) of \\[(.+)\\] in (.+) opens a double quote that its line does not "
             u"close.*"_s),
       u"设置文件 %3 中 [%2] 的 %1 的双引号在本行没有闭合（值中的双引号写作 \\\"）"_s},
      {Whole(u"(\\S+) of \\[(.+)\\] in (.+) has text after its closing double quote.*"_s),
       u"设置文件 %3 中 [%2] 的 %1 在闭合的双引号后还有文字：请把整个值写在一对双引号中"_s},
      {Whole(u"(\\S+) of \\[(.+)\\] in (.+) holds a \";\", which starts a comment.*"_s),
       u"设置文件 %3 中 [%2] 的 %1 含有“;”，它在设置文件中开始一段注释：请把整个值写在双引号中"_s},
      {Whole(u"(\\S+) of \\[(.+)\\] in (.+) ends in a backslash.*"_s),
       u"设置文件 %3 中 [%2] 的 %1 以反斜杠结尾，会把下一行接到值上：请写作 \\\\"_s},
      {Whole(u"\\[(.+)\\] in (.+) lacks the key (\\S+)"_s), u"设置文件 %2 中的 [%1] 缺少键 %3"_s},
      {Whole(u"\\[(.+)\\] in (.+) has the unknown key (.+?) \\(keys are case-sensitive: write "
             u"(\\S+)\\); a site takes (.+)"_s),
       u"设置文件 %2 中的 [%1] 有未知的键 %3（键区分大小写，应写作 %4）；网站描述可用的键：%5"_s},
      {Whole(u"\\[(.+)\\] in (.+) has the unknown key (.+); a site takes (.+)"_s),
       u"设置文件 %2 中的 [%1] 有未知的键 %3；网站描述可用的键：%4"_s},
      {Whole(u"(\\S+) in (.+) names (.+) twice"_s), u"设置文件 %2 中的 %1 两次列出 %3"_s},
      {Whole(u"(\\S+) in (.+) has an empty name between its commas"_s),
       u"设置文件 %2 中的 %1 在逗号之间有空的名字"_s},
  };
  return patterns;
}

// The detail in Chinese; one the window has no words for is given as it came, after a
// Chinese lead, rather than lost.
QString DetailText(const QString& detail) {
  // Example: "Retries in F is x, which is not a whole number from 0 to 10" matches the integer
  // pattern with captures Retries, F, x and 10. The Chinese then names the file by %2, the key by
  // %1, the value by %3 and the bound by %4.
  for (const DetailPattern& each : DetailPatterns()) {
    const QRegularExpressionMatch match = each.pattern.match(detail);
    if (!match.hasMatch()) continue;
    // Filled in one pass, so a file name or a value holding "%1" stays itself.
    QString text;
    const QString& words = each.chinese;
    for (qsizetype i = 0; i < words.size(); ++i) {
      // Only a single digit is read after %, so a pattern can name captures 1 to 9. A % not
      // followed by a digit, or last in the text, is copied as it is.
      if (words[i] == u'%' && i + 1 < words.size() && words[i + 1].isDigit()) {
        text += match.captured(words[++i].digitValue());
      } else {
        text += words[i];
      }
    }
    return text;
  }
  // No pattern matched, so the reader's words are kept whole behind a Chinese lead.
  return u"详细说明："_s + detail;
}

}  // namespace

QString SettingDetailText(const QString& detail) {
  return DetailText(detail);
}

QString StartupErrorText(const SiteChoice& choice) {
  QString text;
  // With problem None no case sets text, so only the closing request to restart is returned.
  switch (choice.problem) {
    case SiteProblem::None:
      break;
    case SiteProblem::BadBaseUrl:
      text =
          u"无法使用查询网站地址：%1\n查询网站地址必须以 http:// 或 https:// 开头，带有主机名；"
          u"如果写了端口，端口须在 1 到 65535 之间。"_s.arg(WhatItIs(choice));
      break;
    case SiteProblem::BadProxy:
      text =
          u"无法使用代理服务器地址：%1\n代理服务器地址的格式是 协议://主机:端口，协议为 http、"
          u"https、socks5 或 socks5h，不带用户名和密码。"_s.arg(WhatItIs(choice));
      break;
    case SiteProblem::UnreadableFile:
      // The file cases name only the file, and NotOneValue also names the key; none of them shows
      // the value.
      text = u"无法读取设置文件 %1。"_s.arg(choice.settingsFile);
      break;
    case SiteProblem::NotIniFile:
      text = u"设置文件 %1 不是有效的 INI 文件。"_s.arg(choice.settingsFile);
      break;
    case SiteProblem::NotOneValue:
      text = u"设置文件 %1 中的 %2 不是一个地址：含有逗号的值要写在双引号中。"_s.arg(
          choice.settingsFile, choice.key);
      break;
  }
  return text + u"\n\n请改正后重新启动 Corvand。"_s;
}

QString SiteDescriptionErrorText(const QString& detail) {
  // The error boxes below differ only in the lead sentence naming the kind of setting; each detail
  // goes through the same DetailText translation.
  return u"设置文件中对查询网站的描述无法使用：\n%1\n\n请改正后重新启动 Corvand。"_s.arg(
      DetailText(detail));
}

QString PolicySettingErrorText(const QString& detail) {
  return u"设置文件中的查询设置无法使用：\n%1\n\n请改正后重新启动 Corvand。"_s.arg(
      DetailText(detail));
}

QString NoticeSettingErrorText(const QString& detail) {
  return u"设置文件中的通知设置（Notify 和 [notify.名称]）无法使用：\n%1\n\n请改正后重新启动 Corvand。"_s
      .arg(DetailText(detail));
}

QString HistorySettingErrorText(const QString& detail) {
  return u"设置文件中的历史记录设置无法使用（History 只能是 on 或 off；MaxAge 是一个整数加单位 "
         u"s、m、"
         u"h、d 或 w，如 12h 或 7d，并且要与 History=on 一起使用）：\n%1\n\n请改正后重新启动 Corvand。"_s
             .arg(DetailText(detail));
}

}  // namespace corvand
