/*
 * Takes over a plain-text pane's context menu: on each request it builds a fresh menu from the
 * pane's standard one plus the shared actions, runs it at the click, then destroys it.
 */
#include "pane_menus.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>

namespace corvand {

PaneMenu::PaneMenu(QPlainTextEdit& pane, QList<QAction*> actions)
    : QObject(&pane), pane_(pane), actions_(std::move(actions)) {
  // Without CustomContextMenu the pane shows its own menu and never emits
  // customContextMenuRequested.
  pane_.setContextMenuPolicy(Qt::CustomContextMenu);
  connect(&pane_, &QWidget::customContextMenuRequested, this, &PaneMenu::Show);
}

std::unique_ptr<QMenu> PaneMenu::Build() const {
  std::unique_ptr<QMenu> menu(pane_.createStandardContextMenu());
  menu->addSeparator();
  menu->addActions(actions_);
  return menu;
}

void PaneMenu::Show(QPoint viewportPoint) {
  const std::unique_ptr<QMenu> menu = Build();
  menu->exec(pane_.viewport()->mapToGlobal(viewportPoint));
}

}  // namespace corvand
