// Draws the application icon: a white magnifying glass on a blue square with a white border.
// Writes the 128 x 128 PNG with alpha that the application carries, and the same drawing as
// SVG for desktops that scale icons, and the Windows icon file (the PNG inside an ICO
// container). Run it again only when the drawing changes.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSize = 128;
// The white border square, then the blue square inside it.
constexpr double kOuterInset = 4, kOuterRadius = 20;
constexpr double kInnerInset = 11, kInnerRadius = 14;
constexpr auto kBlueTop = "#2f80ed";
constexpr auto kBlueBottom = "#1a56b8";
// The glass: a ring and a handle.
constexpr double kRingX = 55, kRingY = 55, kRingRadius = 24, kRingWidth = 10;
constexpr double kHandleFrom = 73, kHandleTo = 98, kHandleWidth = 14;

QImage DrawPng() {
  QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  const double outer = kSize - 2 * kOuterInset;
  painter.drawRoundedRect(QRectF(kOuterInset, kOuterInset, outer, outer), kOuterRadius,
                          kOuterRadius);
  const double inner = kSize - 2 * kInnerInset;
  QLinearGradient blue(0, kInnerInset, 0, kInnerInset + inner);
  blue.setColorAt(0, QColor::fromString(QLatin1StringView(kBlueTop)));
  blue.setColorAt(1, QColor::fromString(QLatin1StringView(kBlueBottom)));
  painter.setBrush(blue);
  painter.drawRoundedRect(QRectF(kInnerInset, kInnerInset, inner, inner), kInnerRadius,
                          kInnerRadius);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, kRingWidth));
  painter.drawEllipse(QPointF(kRingX, kRingY), kRingRadius, kRingRadius);
  painter.setPen(QPen(Qt::white, kHandleWidth, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(kHandleFrom, kHandleFrom), QPointF(kHandleTo, kHandleTo));
  painter.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

QByteArray Svg() {
  const double outer = kSize - 2 * kOuterInset;
  const double inner = kSize - 2 * kInnerInset;
  return QStringLiteral(
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
             "viewBox=\"0 0 %1 %1\">\n"
             "  <defs>\n"
             "    <linearGradient id=\"blue\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">\n"
             "      <stop offset=\"0\" stop-color=\"%2\"/>\n"
             "      <stop offset=\"1\" stop-color=\"%3\"/>\n"
             "    </linearGradient>\n"
             "  </defs>\n"
             "  <rect x=\"%4\" y=\"%4\" width=\"%5\" height=\"%5\" rx=\"%6\" fill=\"#ffffff\"/>\n"
             "  <rect x=\"%7\" y=\"%7\" width=\"%8\" height=\"%8\" rx=\"%9\" "
             "fill=\"url(#blue)\"/>\n")
             .arg(kSize)
             .arg(QLatin1StringView(kBlueTop), QLatin1StringView(kBlueBottom))
             .arg(kOuterInset)
             .arg(outer)
             .arg(kOuterRadius)
             .arg(kInnerInset)
             .arg(inner)
             .arg(kInnerRadius)
             .toUtf8() +
         QStringLiteral(
             "  <circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"none\" stroke=\"#ffffff\" "
             "stroke-width=\"%4\"/>\n"
             "  <line x1=\"%5\" y1=\"%5\" x2=\"%6\" y2=\"%6\" stroke=\"#ffffff\" "
             "stroke-width=\"%7\" stroke-linecap=\"round\"/>\n"
             "</svg>\n")
             .arg(kRingX)
             .arg(kRingY)
             .arg(kRingRadius)
             .arg(kRingWidth)
             .arg(kHandleFrom)
             .arg(kHandleTo)
             .arg(kHandleWidth)
             .toUtf8();
}

// An ICO file holding one PNG image, which Windows reads since Vista.
QByteArray Ico(const QByteArray& png) {
  QByteArray ico;
  const auto put16 = [&ico](quint16 v) {
    ico.append(static_cast<char>(v & 0xFF)).append(static_cast<char>(v >> 8));
  };
  const auto put32 = [&](quint32 v) {
    put16(static_cast<quint16>(v & 0xFFFF));
    put16(static_cast<quint16>(v >> 16));
  };
  put16(0);  // reserved
  put16(1);  // an icon
  put16(1);  // one image
  ico.append(static_cast<char>(kSize)).append(static_cast<char>(kSize));
  ico.append('\0').append('\0');  // no colour table; reserved
  put16(1);                       // planes
  put16(32);                      // bits per pixel
  put32(static_cast<quint32>(png.size()));
  put32(6 + 16);  // the image follows the header and its one directory entry
  return ico + png;
}

bool Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Painting on an image needs no display, so there is no application object.
  QStringList args;
  for (int i = 0; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
  if (args.size() != 4) {
    std::fprintf(stderr, "usage: corvand-render-icon OUT.png OUT.svg OUT.ico\n");
    return 2;
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!DrawPng().save(&buffer, "PNG")) {
    std::fprintf(stderr, "cannot encode the PNG\n");
    return 1;
  }
  const bool written =
      Write(args.at(1), png) && Write(args.at(2), Svg()) && Write(args.at(3), Ico(png));
  return written ? 0 : 1;
}
