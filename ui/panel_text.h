// What panel 0 of the status bar says at the end of a run or an export: the whole text when it
// fits the panel, else a shorter form of the same parts, never a glyph cut; the whole text is
// always in the panel's tooltip.
#pragma once

#include <QList>
#include <QString>

class QFontMetrics;
class QLabel;

namespace corvand {

// One part of what the panel says: as the whole text has it, as its tooltip has it (with the
// reasons), and in the fewest words that still carry its figures and names.
struct PanelPart {
  QString text;
  QString detail;
  QString brief;
};

// The text that fits `width` pixels in `metrics`: `whole` when it fits; else `lead` and every
// part's brief, joined by "，"; else as many of the briefs as fit, then "…"; else the first
// brief cut short with "…".
QString FitPanelText(const QFontMetrics& metrics, int width, const QString& whole,
                     const QString& lead, const QList<QString>& briefs);

// The pixels a text may take in `panel`: its width less its frame, margins and indent.
int PanelTextWidth(const QLabel& panel);

// Shows the parts in `panel`, fitted, and the whole text with every detail as its tooltip.
// `text` and `detail` are the whole texts; `lead` starts the shorter form.
void ShowPanelText(QLabel& panel, const QString& text, const QString& detail, const QString& lead,
                   const QList<QString>& briefs);

// `lead` then `path`, the path cut at its start ("…/u/lists/list.csv") to fit `width`; the
// file's name stays whole as long as there is room for it.
QString FitPathText(const QFontMetrics& metrics, int width, const QString& lead,
                    const QString& path);
// Shows `lead` and `path` fitted in `panel`, and both whole as its tooltip.
void ShowPathInPanel(QLabel& panel, const QString& lead, const QString& path);

}  // namespace corvand
