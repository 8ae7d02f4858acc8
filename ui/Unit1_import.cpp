// The domain list import and its counter.
#include "Unit1.h"

#include "domain_list_file.h"
#include "memo_pane.h"
#include "message_boxes.h"
#include "open_dialog.h"
#include "run/messages.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

// The pane's text with its lines joined by "\n". The raw text keeps every character as it
// stands (the plain text would turn no-break spaces into blanks), and between blocks it holds
// U+2029, which no block can contain.
QString PaneText(const MemoPane& pane) {
  QString text = pane.document()->toRawText();
  text.replace(QChar(u'\u2029'), QChar(u'\n'));
  return text;
}

}  // namespace

void TForm1::Button2Click() {
  const std::optional<QString> path = OpenDialog1->Execute(this);
  if (!path) return;
  QuarnImport(*path);
}

void TForm1::QuarnImport(const QString& path) {
  Edit3->setText(path);
  const DomainListText list = ImportDomainListFile(path, legacyCodePage_, memoCapacity_);
  if (!list.ok) {
    boxes_->Error(this, kApplicationTitle.toString(), WithFullStop(list.errorMessage));
    return;
  }
  // The results of a list are most likely wanted beside it.
  exportStart_ = QFileInfo(path).absolutePath();
  // The text is compared after it has been cut at its NUL: the pane can never hold what
  // follows one, so comparing before the cut would find every such file changed, every time.
  if (list.text == PaneText(*Memo_UrlList)) return;
  // One replacement, so the counter runs once and no half-loaded list is ever shown.
  Memo_UrlList->setPlainText(list.text);
}

// Counted from the document's blocks, as the run controller counts, so a keystroke in a long
// list costs the same as in a short one.
void TForm1::Memo_UrlListChange() {
  GroupBox1->setTitle(u"共查询"_s + QString::number(Memo_UrlList->LineCount()) + u"网址"_s);
}

}  // namespace corvand
