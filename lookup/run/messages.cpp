#include "run/messages.h"

using namespace Qt::StringLiterals;

namespace corvand {

QString ProgressStatusText(qint32 dispatched) {
  return u"已经查询完"_s + QString::number(dispatched) + u"个网址"_s;
}

QString ResultsCaptionText(int resultLines) {
  return u"得到"_s + QString::number(resultLines) + u"个有排名网址"_s;
}

// Plain concatenation rather than QString::arg: the user's text may itself hold "%1".
QString NotAnIntegerMessage(const QString& text) {
  return u"'"_s + text + u"' is not a valid integer value"_s;
}

QString ThreadCreationErrorMessage(const QString& reason) {
  return u"Thread creation error: "_s + reason;
}

QString WithFullStop(const QString& message) {
  if (message.isEmpty() || message.back().unicode() <= u'.') return message;
  return message + u'.';
}

}  // namespace corvand
