#include "panel_text.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

bool Fits(const QFontMetrics& metrics, int width, const QString& text) {
  return metrics.horizontalAdvance(text) <= width;
}

}  // namespace

QString FitPanelText(const QFontMetrics& metrics, int width, const QString& whole,
                     const QString& lead, const QList<QString>& briefs) {
  if (Fits(metrics, width, whole) || briefs.isEmpty()) {
    return metrics.elidedText(whole, Qt::ElideRight, width);
  }
  const QString brief = lead + briefs.join(u"，"_s);
  if (Fits(metrics, width, brief)) return brief;
  // The parts come most telling first: those that fit stay whole, and "…" says there is more.
  QString shown = lead + briefs.first();
  for (qsizetype i = 1; i < briefs.size(); ++i) {
    const QString longer = shown + u"，"_s + briefs[i];
    if (!Fits(metrics, width, longer + u'…')) break;
    shown = longer;
  }
  if (Fits(metrics, width, shown + u'…')) return shown + u'…';
  return metrics.elidedText(shown, Qt::ElideRight, width);
}

int PanelTextWidth(const QLabel& panel) {
  int width = panel.contentsRect().width();
  // QLabel indents a left-aligned text by `indent` pixels; -1 means half an "x" past a frame.
  const int indent = panel.indent();
  if (indent > 0) {
    width -= indent;
  } else if (indent < 0 && panel.frameWidth() > 0) {
    width -= QFontMetrics(panel.font()).horizontalAdvance(u'x') / 2;
  }
  return width;
}

void ShowPanelText(QLabel& panel, const QString& text, const QString& detail, const QString& lead,
                   const QList<QString>& briefs) {
  panel.setText(
      FitPanelText(QFontMetrics(panel.font()), PanelTextWidth(panel), text, lead, briefs));
  panel.setToolTip(detail);
}

QString FitPathText(const QFontMetrics& metrics, int width, const QString& lead,
                    const QString& path) {
  const QString whole = lead + path;
  if (Fits(metrics, width, whole)) return whole;
  const int room = width - metrics.horizontalAdvance(lead);
  const QString name = QFileInfo(path).fileName();
  const QString folder = path.left(path.size() - name.size());
  // The name whole and as much of the folder as fits before it: its nearest folders, which say
  // more than the root; at least "…/" before the name, so it reads as a path.
  const int folderRoom = room - metrics.horizontalAdvance(name);
  if (!folder.isEmpty() && folderRoom > 0) {
    QString shown = metrics.elidedText(folder, Qt::ElideLeft, folderRoom);
    if (shown.size() <= 1) shown = u"…"_s + folder.back();
    if (Fits(metrics, width, lead + shown + name)) return lead + shown + name;
  }
  if (room > 0) return lead + metrics.elidedText(path, Qt::ElideMiddle, room);
  return metrics.elidedText(whole, Qt::ElideRight, width);
}

void ShowPathInPanel(QLabel& panel, const QString& lead, const QString& path) {
  panel.setText(FitPathText(QFontMetrics(panel.font()), PanelTextWidth(panel), lead, path));
  panel.setToolTip(lead + path);
}

}  // namespace corvand
