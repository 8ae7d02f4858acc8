// The window's own actions, and the run and link handlers it forwards.
#include "Unit1.h"

#include "links.h"
#include "memo_pane.h"
#include "run/run_controller.h"

#include <QLineEdit>

namespace corvand {

void TForm1::Button3Click() {
  controller_->Button3Click();
}

void TForm1::QuarnRun(T1* Sender) {
  controller_->QuarnRun(Sender);
}

void TForm1::QuarnExit() {
  controller_->QuarnExit();
}

void TForm1::Button4Click() {
  controller_->Button4Click();
}

// Clear touches the results pane only; a run in progress keeps appending to it.
void TForm1::Button1Click() {
  Memo_Log->clear();
}

// Exactly what the close box does: the main window closes and the event loop ends.
void TForm1::Button5Click() {
  close();
}

void TForm1::Button6Click() {
  urlOpener_->Open(this, LinkAddress(PublisherHomeUrl(), SiteTag, Edit_SoftVer->text()));
}

void TForm1::Label1Click() {
  urlOpener_->Open(this, LinkAddress(PublisherHomeUrl(), SiteTag, Edit_SoftVer->text()));
}

void TForm1::Button7Click() {
  urlOpener_->Open(this, LinkAddress(SisterSiteUrl(), SiteTag, Edit_SoftVer->text()));
}

void TForm1::Label7Click() {
  urlOpener_->Open(this, LinkAddress(PublisherToolsUrl(), SiteTag, Edit_SoftVer->text()));
}

}  // namespace corvand
