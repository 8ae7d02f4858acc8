#include "window_fonts.h"

#include <QApplication>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

QFont FontOfHeight(int pixels) {
  QFont font(WindowFontFamily());
  // A height without the internal leading is the em size, which is what a pixel size sets.
  font.setPixelSize(pixels);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  return font;
}

}  // namespace

QString WindowFontFamily() {
  return u"宋体"_s;
}

void RegisterFontSubstitutes() {
  static const bool registered = [] {
    QFont::insertSubstitutions(
        WindowFontFamily(),
        {u"SimSun"_s, u"NSimSun"_s, u"Noto Serif CJK SC"_s, u"Noto Sans CJK SC"_s,
         u"Source Han Serif SC"_s, u"AR PL UMing CN"_s, u"WenQuanYi Zen Hei"_s,
         u"WenQuanYi Micro Hei"_s, u"Droid Sans Fallback"_s});
    return true;
  }();
  Q_UNUSED(registered);
}

QFont WindowFont() {
  return FontOfHeight(15);
}
QFont Label1Font() {
  return FontOfHeight(13);
}
QFont SmallLabelFont() {
  return FontOfHeight(12);
}
QFont SmallButtonFont() {
  return FontOfHeight(12);
}
QFont Label5Font() {
  return FontOfHeight(24);
}

QFont SystemFontFor(const char* className) {
  QFont font = QApplication::font(className);
  font.setResolveMask(QFont::AllPropertiesResolved);
  return font;
}

}  // namespace corvand
