// The domain list on a million lines: importing a file of them into the real window, against a
// bare QPlainTextEdit::setPlainText of the same text in the same run; and the list counter's
// update after one keystroke in that list.
#include "Unit1.h"
#include "links.h"
#include "memo_pane.h"
#include "message_boxes.h"
#include "open_dialog.h"
#include "support/figures.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextCursor>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLines = 1'000'000;

class NoBoxes final : public corvand::MessageBoxes {
 public:
  void Information(QWidget*, const QString&, const QString&) override {}
  void Error(QWidget*, const QString&, const QString&) override {}
  void StartupError(const QString&, const QString&) override {}
  void Warning(QWidget*, const QString&, const QString&) override {}
};

class NoBrowser final : public corvand::UrlOpener {
 public:
  void Open(QWidget*, const QString&) override {}
};

// The file dialog, answered: always the benchmark's file.
class ChosenFile final : public corvand::OpenDialog {
 public:
  QString path;
  std::optional<QString> Execute(QWidget*) override { return path; }
};

const QString& MillionLines() {
  static const QString text = [] {
    QString lines;
    lines.reserve(kLines * 16);
    for (int i = 0; i < kLines; ++i) lines += u"d%1.example\n"_s.arg(i, 7, 10, QChar(u'0'));
    return lines;
  }();
  return text;
}

// The list as a file the way lists come: CR LF line ends, no mark, the legacy code page.
const QString& MillionLineFile() {
  static QTemporaryDir directory;
  static const QString path = [] {
    const QString name = directory.filePath(u"domains.txt"_s);
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly)) std::abort();
    QString crlf = MillionLines();
    crlf.replace(u"\n"_s, u"\r\n"_s);
    file.write(crlf.toLatin1());
    return name;
  }();
  return path;
}

// The real window with every outside seam answered. It lives in main(), between the
// application's start and end, as every widget must.
struct WindowUnderTest {
  NoBoxes boxes;
  NoBrowser browser;
  ChosenFile dialog;
  std::unique_ptr<corvand::TForm1> window;
  // The controls the benchmarks read, found by their object names.
  corvand::MemoPane* list = nullptr;
  QGroupBox* listBox = nullptr;

  WindowUnderTest() {
    corvand::FormServices services;
    services.boxes = &boxes;
    services.urlOpener = &browser;
    services.openDialog = &dialog;
    window = std::make_unique<corvand::TForm1>(services);
    window->FormCreate();
    window->show();
    list = window->findChild<corvand::MemoPane*>(u"Memo_UrlList"_s);
    listBox = window->findChild<QGroupBox*>(u"GroupBox1"_s);
    if (!list || !listBox) {
      std::fprintf(stderr, "the window has no Memo_UrlList or GroupBox1\n");
      std::abort();
    }
  }
};
WindowUnderTest* under = nullptr;

void SendKey(QWidget* target, int key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(target, &release);
}

// The yardstick: what putting the same text into a bare pane costs.
void BM_SetPlainText_1M(benchmark::State& state) {
  QPlainTextEdit pane;
  pane.show();
  for (auto _ : state) {
    pane.setPlainText(MillionLines());
    QCoreApplication::processEvents();
    state.PauseTiming();
    pane.clear();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SetPlainText_1M)->Unit(benchmark::kMillisecond)->Iterations(3);

// The import end to end: the dialog's answer, reading, decoding, line breaks, the comparison
// with the list, the replacement and the counter.
void BM_Import_1MLines(benchmark::State& state) {
  corvand::TForm1& window = *under->window;
  under->dialog.path = MillionLineFile();
  for (auto _ : state) {
    window.Button2Click();
    QCoreApplication::processEvents();
    state.PauseTiming();
    if (under->list->LineCount() != kLines) state.SkipWithError("the list was not loaded");
    under->list->clear();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Import_1MLines)->Unit(benchmark::kMillisecond)->Iterations(3);

// One keystroke at the end of a million-line list, the counter's update included: the change
// handler runs inside the key event.
void BM_Keystroke_1MLines(benchmark::State& state) {
  corvand::MemoPane* list = under->list;
  list->setPlainText(MillionLines());
  QCoreApplication::processEvents();
  list->setFocus();
  list->moveCursor(QTextCursor::End);
  bool typed = false;
  for (auto _ : state) {
    if (typed) {
      SendKey(list, Qt::Key_Backspace, QString());
    } else {
      SendKey(list, Qt::Key_X, u"x"_s);
    }
    typed = !typed;
  }
  if (under->listBox->title() != u"共查询"_s + QString::number(list->LineCount()) + u"网址"_s ||
      list->LineCount() < kLines) {
    state.SkipWithError(("the counter reads " + under->listBox->title().toStdString()).c_str());
  }
  list->clear();
  QCoreApplication::processEvents();
}
BENCHMARK(BM_Keystroke_1MLines)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  WindowUnderTest window;
  under = &window;
  return corvand::bench::RunWithFigures(
      argc, argv,
      {
          {"import of a 1,000,000-line file (against a bare setPlainText of its text)",
           "BM_Import_1MLines/iterations:3", "BM_SetPlainText_1M/iterations:3", 1.2},
          {"counter update after one keystroke in a 1,000,000-line list", "BM_Keystroke_1MLines",
           "", 0.001},
      });
}
