// Seams for window tests: boxes answered at once and recorded, links recorded instead of
// opened, a window built with them, and its controls found by their object names.
#pragma once

#include "Unit1.h"
#include "links.h"
#include "message_boxes.h"

#include <QList>
#include <QString>
#include <memory>
#include <stdexcept>
#include <string>

namespace corvand::test {

// The window's control of that object name and class. A name the window does not hold, or one
// of another class, throws, so the test fails naming it rather than crashing on a null pointer.
template <typename T>
T* Control(const QObject& window, const char* name) {
  T* control = window.findChild<T*>(QString::fromLatin1(name));
  if (!control) {
    throw std::logic_error(std::string("the window holds no ") + T::staticMetaObject.className() +
                           " named " + name);
  }
  return control;
}

struct RecordedBox {
  enum class Kind { Information, Error, StartupError, Warning };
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
  void Warning(QWidget* owner, const QString& title, const QString& text) override {
    boxes.append({RecordedBox::Kind::Warning, title, text, owner});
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
