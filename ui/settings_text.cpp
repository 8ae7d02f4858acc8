#include "settings_text.h"

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

// Where the value stands, as the subject of a sentence.
QString WhereItStands(const SiteChoice& choice) {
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

}  // namespace

QString StartupErrorText(const SiteChoice& choice) {
  QString text;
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
  return u"设置文件中对查询网站的描述无法使用：\n%1\n\n请改正后重新启动 Corvand。"_s.arg(detail);
}

QString PolicySettingErrorText(const QString& detail) {
  return u"设置文件中的查询设置无法使用：\n%1\n\n请改正后重新启动 Corvand。"_s.arg(detail);
}

QString HistorySettingErrorText(const QString& detail) {
  return u"设置文件中的历史记录设置无法使用（History 只能是 on 或 off；MaxAge 是一个整数加单位 "
         u"s、m、"
         u"h、d 或 w，如 12h 或 7d，并且要与 History=on 一起使用）：\n%1\n\n请改正后重新启动 Corvand。"_s
             .arg(detail);
}

}  // namespace corvand
