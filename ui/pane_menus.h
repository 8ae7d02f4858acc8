// A text pane's context menu: the standard edit actions, then the window's own actions.
#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <memory>

class QAction;
class QMenu;
class QPlainTextEdit;

namespace corvand {

class PaneMenu final : public QObject {
  Q_OBJECT

 public:
  // Lives as long as `pane`, which owns it; `actions` must live as long.
  PaneMenu(QPlainTextEdit& pane, QList<QAction*> actions);

  // The pane's standard menu (undo, redo, cut, copy, paste, delete, select all, in the
  // application's language), a separator, the actions.
  std::unique_ptr<QMenu> Build() const;

 private:
  // A scroll area asks for its menu in its viewport's coordinates.
  void Show(QPoint viewportPoint);

  QPlainTextEdit& pane_;
  QList<QAction*> actions_;
};

}  // namespace corvand
