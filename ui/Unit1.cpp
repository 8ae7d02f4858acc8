#include "Unit1.h"

#include "click_label.h"
#include "form_run_view.h"
#include "memo_pane.h"
#include "open_dialog.h"
#include "run_controller.h"

#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace corvand {

TForm1* Form1 = nullptr;
QString SiteTag;

TForm1::TForm1(FormServices services, QWidget* parent)
    : QWidget(parent),
      boxes_(services.boxes),
      urlOpener_(services.urlOpener),
      memoCapacity_(services.memoCapacity),
      legacyCodePage_(services.legacyCodePage.isEmpty() ? LegacyCodePageName()
                                                        : services.legacyCodePage) {
  Q_ASSERT(boxes_ && urlOpener_);
  if (!services.openDialog) ownOpenDialog_ = std::make_unique<QtOpenDialog>();
  OpenDialog1 = services.openDialog ? services.openDialog : ownOpenDialog_.get();
  // Reachable before the controls exist, so anything built below may already find it.
  Form1 = this;
  BuildLayout();
  SetTabOrder();
  runView_ = std::make_unique<FormRunView>(*this);
  controller_ = std::make_unique<RunController>(*runView_, std::move(services.settings));
  BindEvents();
  FormCreate();
}

TForm1::~TForm1() {
  // The controller goes first: it closes the hand-over, so no worker reaches a control that is
  // being destroyed.
  controller_.reset();
  runView_.reset();
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::BindEvents() {
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
  connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
  connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
  connect(Label1, &ClickLabel::clicked, this, &TForm1::Label1Click);
  connect(Label7, &ClickLabel::clicked, this, &TForm1::Label7Click);
  connect(Memo_UrlList, &QPlainTextEdit::textChanged, this, &TForm1::Memo_UrlListChange);
}

void TForm1::FormCreate() {
  SiteTag = u"ICP"_s;
  setWindowTitle(windowTitle() + Edit_SoftVer->text());
}

qint32 TForm1::QuarnIndex() const {
  return controller_->QuarnIndex();
}

bool TForm1::RunFinished() const {
  return controller_->RunFinished();
}

const TextLines& TForm1::UrlListLines() const {
  return runView_->UrlListView();
}

const TextLines& TForm1::LogLines() const {
  return runView_->LogView();
}

void TForm1::CloseGate() {
  controller_->CloseGate();
}

}  // namespace corvand
