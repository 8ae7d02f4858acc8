// Texts the engine shows or writes, and the error box's full-stop rule.
#pragma once

#include <corvand/config.h>

#include <QString>
#include <QStringView>
#include <iterator>

namespace corvand {

inline constexpr QStringView kApplicationTitle = u"Corvand";
// The version text: the window's hidden Edit_SoftVer field, its caption and its links, and
// every program's --version; the project's version, as the package has it.
// Sized by hand: finding the array's end in a constant expression trips GCC's undefined-
// behaviour checks on a named array.
inline constexpr QStringView kVersionText{config::kVersion, std::size(config::kVersion) - 1};
inline constexpr QStringView kInputMissingMessage = u"请输入查询内容,线程不能为空...";
inline constexpr QStringView kRunningText = u"正在查询...";
inline constexpr QStringView kRunFinishedText = u"查询完成";
inline constexpr QStringView kNotFiledSuffix = u"  未备案";

// "已经查询完" + n + "个网址"
QString ProgressStatusText(qint32 dispatched);
// "得到" + n + "个有排名网址"
QString ResultsCaptionText(int resultLines);
// "'%s' is not a valid integer value"
QString NotAnIntegerMessage(const QString& text);
// "Thread creation error: %s"
QString ThreadCreationErrorMessage(const QString& reason);

// The error box's text: the message followed by a full stop, unless it is empty or ends in a
// character whose code is at most that of the full stop.
QString WithFullStop(const QString& message);

}  // namespace corvand
