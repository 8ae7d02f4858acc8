/*
 * Edits a handful of keys of the settings file in a form. The constructor reads the file once into
 * before_, shows each value untrimmed in its own field, and lists the site names the file
 * describes and the lines it warns about. Values() reads the form back, trimming each field but
 * restoring the file's own text wherever the trimmed result is unchanged. Save hands before_ and
 * those values to SaveEditableSettings. A refusal shows its error in red and keeps the dialog
 * open, while success emits Saved and only then closes it.
 */
#include "settings_dialog.h"

#include "sites/settings_keys.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

// Each field starts with the file's value as read, untrimmed, and shows the hint only while it is
// empty. The row goes into the form, which the dialog's column later adopts, so the dialog ends up
// owning the edit.
QLineEdit* AddField(QFormLayout& form, const QString& name, const QString& label,
                    const QString& value, const QString& hint) {
  auto* edit = new QLineEdit(value);
  edit->setObjectName(name);
  edit->setPlaceholderText(hint);
  form.addRow(label, edit);
  return edit;
}

}  // namespace

SettingsDialog::SettingsDialog(WindowSettingsSources sources, QWidget* parent)
    : QDialog(parent),
      sources_(std::move(sources)),
      before_(ReadEditableSettings(sources_.sites.settingsFile)) {
  setObjectName(u"SettingsDialog"_s);
  setWindowTitle(u"设置"_s);
  auto* column = new QVBoxLayout(this);
  auto* file =
      new QLabel(u"设置文件：%1\n保存后，下次点击“开始”时生效；正在进行的查询不受影响。"_s.arg(
          QDir::toNativeSeparators(sources_.sites.settingsFile)));
  file->setObjectName(u"SettingsFile"_s);
  file->setWordWrap(true);
  file->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(file);

  auto* form = new QFormLayout;
  const QString unset = u"（空：默认）"_s;
  baseUrl_ = AddField(*form, u"SettingsLookupBaseUrl"_s, u"查询网站地址（LookupBaseUrl）："_s,
                      before_.lookupBaseUrl, u"（空：程序内置的地址）"_s);
  proxy_ = AddField(*form, u"SettingsProxy"_s, u"代理服务器（Proxy）："_s, before_.proxy,
                    u"协议://主机:端口（空：直接连接）"_s);
  delayMs_ = AddField(*form, u"SettingsDelayMs"_s, u"请求间隔，毫秒（DelayMs）："_s,
                      before_.delayMs, unset);
  retries_ =
      AddField(*form, u"SettingsRetries"_s, u"重试次数（Retries）："_s, before_.retries, unset);
  maxWaitS_ = AddField(*form, u"SettingsMaxWaitS"_s, u"最长等待，秒（MaxWaitS）："_s,
                       before_.maxWaitS, unset);
  giveUpAfterS_ =
      AddField(*form, u"SettingsGiveUpAfterS"_s, u"网站无应答多久后放弃，秒（GiveUpAfterS）："_s,
               before_.giveUpAfterS, unset);
  controlDomain_ = AddField(*form, u"SettingsControlDomain"_s, u"对照域名（ControlDomain）："_s,
                            before_.controlDomain, u"（空：不用对照域名）"_s);
  history_ = new QCheckBox(u"保存查询历史（History=on）"_s);
  history_->setObjectName(u"SettingsHistory"_s);
  // Only "on" in any letter case, with blanks around it ignored, ticks the box; "off", an empty
  // value or any other spelling leaves it clear.
  history_->setChecked(before_.history.trimmed().compare(u"on"_s, Qt::CaseInsensitive) == 0);
  form->addRow(u"历史记录："_s, history_);
  maxAge_ = AddField(*form, u"SettingsMaxAge"_s, u"历史答案有效期（MaxAge）："_s, before_.maxAge,
                     u"如 12h 或 7d（空：每次都查询）"_s);
  sites_ = AddField(*form, u"SettingsSites"_s, u"使用的查询网站（Sites）："_s, before_.sites,
                    u"网站名，用逗号分隔（空：只用内置网站）"_s);
  const QStringList described = DescribedSiteNames(sources_.sites.settingsFile);
  auto* describedLabel = new QLabel(
      described.isEmpty()
          ? u"设置文件中没有描述其他查询网站；builtin 是内置网站。"_s
          : u"设置文件中描述的网站：%1；builtin 是内置网站。"_s.arg(described.join(u", "_s)));
  describedLabel->setObjectName(u"SettingsDescribedSites"_s);
  describedLabel->setWordWrap(true);
  form->addRow(QString(), describedLabel);
  column->addLayout(form);

  // The label and the list appear only when the file has warnings, so a file without any shows no
  // empty list.
  const QStringList warnings = SettingsFileWarnings(sources_.sites.settingsFile);
  auto* warningsLabel = new QLabel(u"设置文件中不起作用的行（键名可能拼写有误）："_s);
  warningsLabel->setObjectName(u"SettingsWarningsLabel"_s);
  auto* warningList = new QListWidget;
  warningList->setObjectName(u"SettingsWarnings"_s);
  warningList->addItems(warnings);
  warningList->setSelectionMode(QAbstractItemView::NoSelection);
  warningList->setFocusPolicy(Qt::NoFocus);
  warningsLabel->setVisible(!warnings.isEmpty());
  warningList->setVisible(!warnings.isEmpty());
  column->addWidget(warningsLabel);
  column->addWidget(warningList);

  error_ = new QLabel;
  error_->setObjectName(u"SettingsError"_s);
  error_->setWordWrap(true);
  error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPalette palette = error_->palette();
  palette.setColor(QPalette::WindowText, Qt::red);
  error_->setPalette(palette);
  error_->hide();
  column->addWidget(error_);

  auto* buttons = new QDialogButtonBox;
  QPushButton* save = buttons->addButton(u"保存"_s, QDialogButtonBox::AcceptRole);
  save->setObjectName(u"SettingsSave"_s);
  QPushButton* cancel = buttons->addButton(u"取消"_s, QDialogButtonBox::RejectRole);
  cancel->setObjectName(u"SettingsCancel"_s);
  // The save button goes to Save instead of accept, so the dialog closes only once the file has
  // taken the values; cancel rejects at once without writing.
  connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::Save);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);
}

EditableSettings SettingsDialog::Values() const {
  EditableSettings values;
  values.lookupBaseUrl = baseUrl_->text().trimmed();
  values.proxy = proxy_->text().trimmed();
  values.delayMs = delayMs_->text().trimmed();
  values.retries = retries_->text().trimmed();
  values.maxWaitS = maxWaitS_->text().trimmed();
  values.giveUpAfterS = giveUpAfterS_->text().trimmed();
  values.controlDomain = controlDomain_->text().trimmed();
  values.maxAge = maxAge_->text().trimmed();
  values.sites = sites_->text().trimmed();
  // Unchanged, the key stays as it was written; off is written only where History stood.
  const bool wasOn = before_.history.trimmed().compare(u"on"_s, Qt::CaseInsensitive) == 0;
  // Example: the file holds " ON " and the box is still ticked, so " ON " is written back as it
  // stood rather than "on".
  if (history_->isChecked() == wasOn) {
    values.history = before_.history;
  } else {
    values.history = history_->isChecked() ? u"on"_s : u"off"_s;
  }
  // A field left as it was shown keeps the file's own spelling, blanks and all.
  const auto keep = [](QString& value, const QString& before) {
    // Example: the file has "  500 " for DelayMs, so the field shows it and reads back "500". That
    // equals the trimmed original, so "  500 " is kept; an edit to " 600" yields "600".
    if (value == before.trimmed()) value = before;
  };
  keep(values.lookupBaseUrl, before_.lookupBaseUrl);
  keep(values.proxy, before_.proxy);
  keep(values.delayMs, before_.delayMs);
  keep(values.retries, before_.retries);
  keep(values.maxWaitS, before_.maxWaitS);
  keep(values.giveUpAfterS, before_.giveUpAfterS);
  keep(values.controlDomain, before_.controlDomain);
  keep(values.maxAge, before_.maxAge);
  keep(values.sites, before_.sites);
  return values;
}

void SettingsDialog::Save() {
  // Both the values read at opening and the new ones go to SaveEditableSettings; the dialog itself
  // never writes the file.
  const SettingsSaveResult result = SaveEditableSettings(sources_.sites, before_, Values());
  if (!result.saved) {
    error_->setText(result.error);
    error_->show();
    return;
  }
  error_->hide();
  Q_EMIT Saved();
  accept();
}

}  // namespace corvand
