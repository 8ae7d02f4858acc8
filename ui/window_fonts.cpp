#include "window_fonts.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionGroupBox>

#include <algorithm>
#include <cmath>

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

int PixelSize(const QFont& font) {
  return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

// The pixels of `image` that are not white.
QRect InkIn(const QImage& image) {
  QRect ink;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (row[x] != qRgb(255, 255, 255)) ink |= QRect(x, y, 1, 1);
    }
  }
  return ink;
}

// The pixels the texts ink, relative to the start of their baseline. Measured by drawing
// them, as a font's own bounds can be a pixel off either way once its outlines are hinted.
QRect InkOf(const QFont& font, const QStringList& texts) {
  const QFontMetrics metrics(font);
  QRect ink;
  for (const QString& text : texts) {
    const QRect canvas =
        (metrics.boundingRect(text) | metrics.tightBoundingRect(text)).adjusted(-4, -4, 4, 4);
    QImage image(canvas.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(-canvas.left(), -canvas.top(), text);
    painter.end();
    ink |= InkIn(image).translated(canvas.topLeft());
  }
  return ink;
}

// The baselines, counted from the room's top, at which the ink lies wholly inside a room
// `height` pixels tall; empty when the ink is taller than the room.
struct BaselineRange {
  int low;
  int high;
  bool empty() const { return low > high; }
  int nearest(int baseline) const { return std::clamp(baseline, low, high); }
};

BaselineRange BaselinesInside(const QRect& ink, int height) {
  return {-ink.top(), height - 1 - ink.bottom()};
}

// How a label is told where its baseline goes: its vertical alignment and its margins.
struct LabelPlacement {
  Qt::Alignment alignment;
  QMargins margins;
  qreal offCentre;  // how far the line sits from where the ink would be centred
};

// A label draws its line at the ascent below the top of its contents, the descent above their
// bottom, or centred between, and cuts off whatever falls outside its contents. Margins thus
// move the line in half pixels, but narrow the room too. The placements whose ink could stay
// inside, nearest the middle first; the label's own centring first among equals. Which one
// really does is left to drawing them, as the raster rounds a baseline as it sees fit.
QList<LabelPlacement> Placements(const QFontMetricsF& metrics, int height, const QRect& ink) {
  const qreal ascent = metrics.ascent();
  const qreal line = metrics.ascent() + metrics.descent();
  const qreal wanted = (height - 1 - ink.bottom() - ink.top()) / 2.0;
  QList<LabelPlacement> placements;
  for (int top = 0; top < height; ++top) {
    for (int bottom = 0; top + bottom < height; ++bottom) {
      const qreal contents = height - top - bottom;
      const BaselineRange inside = BaselinesInside(ink, height - top - bottom);
      const std::pair<Qt::Alignment, qreal> lines[] = {
          {Qt::AlignVCenter, (contents - line) / 2 + ascent},
          {Qt::AlignTop, ascent},
          {Qt::AlignBottom, contents - metrics.descent()},
      };
      for (const auto& [alignment, baseline] : lines) {
        if (baseline < inside.low - 1 || baseline > inside.high + 1) continue;
        placements.append(
            {alignment, QMargins(0, top, 0, bottom), std::abs(top + baseline - wanted)});
      }
    }
  }
  std::stable_sort(
      placements.begin(), placements.end(),
      [](const LabelPlacement& a, const LabelPlacement& b) { return a.offCentre < b.offCentre; });
  return placements;
}

// Whether a label of `size` placed so draws every pixel of the text's `ink`, as QLabel draws:
// the text in the contents rectangle, cut off at its edges.
bool DrawsWhole(const QFont& font, const QString& text, QSize size, const LabelPlacement& placement,
                const QRect& ink) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QRect(QPoint(0, 0), size).marginsRemoved(placement.margins),
                   int(Qt::AlignLeft | placement.alignment), text);
  painter.end();
  return InkIn(image).size() == ink.size();
}

// Where a group box draws its caption's baseline: the style's caption rectangle, with the line
// centred in it as the styles draw it.
int CaptionBaseline(const QGroupBox& box) {
  QStyleOptionGroupBox option;
  option.initFrom(&box);
  option.text = box.title();
  option.textAlignment = box.alignment();
  option.lineWidth = 1;
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  if (box.isFlat()) option.features |= QStyleOptionFrame::Flat;
  const QRect caption =
      box.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &box);
  const QFontMetrics metrics(box.font());
  return caption.top() + (caption.height() - metrics.height()) / 2 + metrics.ascent();
}

void SetCaptionOffset(QGroupBox& box, int pixels) {
  box.setStyleSheet(u"QGroupBox::title { top: %1px; }"_s.arg(pixels));
  box.ensurePolished();
}

}  // namespace

QString WindowFontFamily() {
  return u"宋体"_s;
}

QStringList SubstituteFamilies() {
  return {u"SimSun"_s,
          u"NSimSun"_s,
          u"Noto Serif CJK SC"_s,
          u"Noto Sans CJK SC"_s,
          u"Source Han Serif SC"_s,
          u"AR PL UMing CN"_s,
          u"WenQuanYi Zen Hei"_s,
          u"WenQuanYi Micro Hei"_s,
          u"Droid Sans Fallback"_s};
}

void PreferSubstitute(const QString& family) {
  QStringList families = SubstituteFamilies();
  if (!family.isEmpty()) {
    families.removeAll(family);
    families.prepend(family);
  }
  QFont::removeSubstitutions(WindowFontFamily());
  QFont::insertSubstitutions(WindowFontFamily(), families);
}

void RegisterFontSubstitutes() {
  static const bool registered = [] {
    PreferSubstitute({});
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

void FitTextToLabel(QLabel& label) {
  const QSize room = label.size();
  const Qt::Alignment horizontal = label.alignment() & Qt::AlignHorizontal_Mask;
  QFont font = label.font();
  for (int pixels = PixelSize(font); pixels > 0; --pixels) {
    font.setPixelSize(pixels);
    const QRect ink = InkOf(font, {label.text()});
    if (ink.height() > room.height() || ink.right() >= room.width()) continue;
    for (const LabelPlacement& placement : Placements(QFontMetricsF(font), room.height(), ink)) {
      if (!DrawsWhole(font, label.text(), room, placement, ink)) continue;
      if (pixels != PixelSize(label.font())) label.setFont(font);
      label.setAlignment(horizontal | placement.alignment);
      label.setContentsMargins(placement.margins);
      return;
    }
  }
}

void FitCaptionToBand(QGroupBox& box, int band, const QStringList& captions) {
  box.ensurePolished();
  QFont font = box.font();
  for (int pixels = PixelSize(font); pixels > 0; --pixels) {
    font.setPixelSize(pixels);
    const BaselineRange inside = BaselinesInside(InkOf(font, captions), band);
    if (inside.empty()) continue;
    // The box's children carry fonts of their own, so only the caption follows this one.
    if (pixels != PixelSize(box.font())) box.setFont(font);
    const int drawn = CaptionBaseline(box);
    if (inside.nearest(drawn) == drawn) return;
    // A style sheet can shift the caption in any style, but once set it also decides where
    // the caption starts; measure from there.
    SetCaptionOffset(box, 0);
    SetCaptionOffset(box, inside.nearest(drawn) - CaptionBaseline(box));
    return;
  }
}

}  // namespace corvand
