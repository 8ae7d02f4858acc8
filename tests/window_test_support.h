// Seams for window tests: boxes answered at once and recorded, links recorded instead of
// opened, and a window built with them.
#pragma once

#include "Unit1.h"
#include "links.h"
#include "message_boxes.h"

#include <QList>
#include <QString>
#include <memory>

namespace corvand::test {

struct RecordedBox {
  enum class Kind { Information, Error, StartupError };
  Kind kind;
  QString title;
  QString text;
  QWidget* owner = nullptr;
};

class RecordingBoxes final : public MessageBoxes {
 public:
  void Information(QWidget* owner, const QString& title, const QString& text) override {
    boxes.append({RecordedBox::Kind::Information, title, text, owner});
  }
  void Error(QWidget* owner, const QString& title, const QString& text) override {
    boxes.append({RecordedBox::Kind::Error, title, text, owner});
  }
  void StartupError(const QString& title, const QString& text) override {
    boxes.append({RecordedBox::Kind::StartupError, title, text, nullptr});
  }
  QList<RecordedBox> boxes;
};

class RecordingOpener final : public UrlOpener {
 public:
  void Open(QWidget* owner, const QString& address) override {
    owners.append(owner);
    addresses.append(address);
  }
  QList<QWidget*> owners;
  QStringList addresses;
};

// A window with recording seams; the seams outlive it.
struct WindowUnderTest {
  explicit WindowUnderTest(LookupSettings settings = {}) {
    FormServices services;
    services.settings = std::move(settings);
    services.boxes = &boxes;
    services.urlOpener = &opener;
    form = std::make_unique<TForm1>(std::move(services));
  }
  RecordingBoxes boxes;
  RecordingOpener opener;
  std::unique_ptr<TForm1> form;
};

}  // namespace corvand::test
