// The "Obsidian" style: found by name whatever the letter case, shipped whole, dark, and a clear
// box with the plain look when it is missing.
#include "visual_style.h"
#include "Unit1.h"
#include "click_label.h"
#include "resources.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QStyle>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

using test::Control;

// ASSERT_TRUE inside a void helper returns from the helper only: a failed open is recorded as a
// failure, but the calling test carries on. The QFile closes, and so flushes, when it goes out of
// scope.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

TEST(VisualStyleTest, IsFoundByNameWhateverTheLetterCase) {
  // Each spelling gets a fresh temporary directory, so only one candidate exists at a time; the
  // other.qss written beside it makes sure the sheet is picked by its name and not for being the
  // only file there.
  for (const QString& fileName : {u"obsidian.qss"_s, u"Obsidian.qss"_s, u"OBSIDIAN.qss"_s}) {
    SCOPED_TRACE(fileName.toStdString());
    QTemporaryDir dir;
    WriteFile(dir.filePath(u"other.qss"_s), "QWidget { margin: 1px; }");
    WriteFile(dir.filePath(fileName), "QPushButton { padding: 3px; }");
    const std::optional<VisualStyle> style = FindStyle(dir.path(), u"Obsidian");
    ASSERT_TRUE(style.has_value());
    EXPECT_EQ(style->styleSheet, u"QPushButton { padding: 3px; }"_s);
  }
}

TEST(VisualStyleTest, AMissingStyleShowsTheBoxAndLeavesThePlainLook) {
  QTemporaryDir dir;
  // A file whose name only begins with the style's name is no match, so the lookup finds nothing
  // here.
  WriteFile(dir.filePath(u"obsidian-dark.qss"_s), "QWidget {}");
  // Taken first so the last check shows that the widget style itself stayed, not only that the
  // sheet is empty.
  const QString styleBefore = QApplication::style()->name();
  test::RecordingBoxes boxes;

  EXPECT_FALSE(ApplyNamedStyle(*qApp, dir.path(), u"Obsidian", boxes));

  ASSERT_EQ(boxes.boxes.size(), 1);
  EXPECT_EQ(boxes.boxes.first().kind, test::RecordedBox::Kind::StartupError);
  EXPECT_EQ(boxes.boxes.first().text, u"Style 'Obsidian' not found"_s);
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
  EXPECT_EQ(QApplication::style()->name(), styleBefore);
}

struct PaletteRow {
  const char* name;
  QString text;
  bool valid;
};

TEST(VisualStyleTest, PaletteFilesAreReadStrictly) {
  // Each row is a whole palette text and whether ParsePalette accepts it. NoRole and All are names
  // QPalette has, but not a role or group a line may set, so they are refused like misspellings; a
  // colour must parse in full, which a five-digit hex value does not.
  const PaletteRow rows[] = {
      {"role in every group", u"Window = #102030"_s, true},
      {"comments and blank lines", u"; colours\n\n  Text = #ffffff  \n"_s, true},
      {"one group", u"Disabled.Text = #808080"_s, true},
      {"named colour", u"Highlight = steelblue"_s, true},
      {"unknown role", u"Windw = #102030"_s, false},
      {"no role", u"NoRole = #102030"_s, false},
      {"unknown group", u"Sleepy.Text = #102030"_s, false},
      {"pseudo group", u"All.Text = #102030"_s, false},
      {"bad colour", u"Text = #12345"_s, false},
      {"no equals sign", u"Text #123456"_s, false},
  };
  for (const PaletteRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ParsePalette(row.text, QPalette()).has_value(), row.valid);
  }
  // A bare role sets Active and Inactive alike, and the grouped line gives Disabled its own
  // colour: the three checks read 10 20 30, 10 20 30 and 40 50 60.
  const std::optional<QPalette> palette =
      ParsePalette(u"Text = #102030\nDisabled.Text = #405060"_s, QPalette());
  ASSERT_TRUE(palette.has_value());
  EXPECT_EQ(palette->color(QPalette::Active, QPalette::Text), QColor(0x10, 0x20, 0x30));
  EXPECT_EQ(palette->color(QPalette::Inactive, QPalette::Text), QColor(0x10, 0x20, 0x30));
  EXPECT_EQ(palette->color(QPalette::Disabled, QPalette::Text), QColor(0x40, 0x50, 0x60));
}

// Puts the application back as it was, so one test's look does not leak into the next.
class AppliedStyle {
 public:
  // Made before ApplyStyle so it holds the look from before. The destructor clears the sheet, then
  // sets the style, and the palette last, since setting a style can replace the application
  // palette.
  AppliedStyle() : palette_(QApplication::palette()), style_(QApplication::style()->name()) {}
  ~AppliedStyle() {
    qApp->setStyleSheet(QString());
    QApplication::setStyle(style_);
    QApplication::setPalette(palette_);
  }

 private:
  QPalette palette_;
  QString style_;
};

TEST(VisualStyleTest, TheShippedStyleIsDarkAndKeepsLabel1Red) {
  LoadResources();
  const std::optional<VisualStyle> style = FindStyle(BuiltInStyleDirectory(), u"obsidian");
  ASSERT_TRUE(style.has_value());
  EXPECT_FALSE(style->styleSheet.isEmpty());
  const QPalette& palette = style->palette;
  // lightnessF runs from 0 to 1; under 0.3 for surfaces and over 0.7 for texts tells dark from
  // light without tying the test to exact colours.
  EXPECT_LT(palette.color(QPalette::Window).lightnessF(), 0.3);
  EXPECT_LT(palette.color(QPalette::Base).lightnessF(), 0.3);
  EXPECT_GT(palette.color(QPalette::WindowText).lightnessF(), 0.7);
  EXPECT_GT(palette.color(QPalette::Text).lightnessF(), 0.7);
  EXPECT_GT(palette.color(QPalette::ButtonText).lightnessF(), 0.7);

  // Declared before the window, so the window is destroyed first and the application's look is put
  // back after it.
  AppliedStyle restore;
  ApplyStyle(*qApp, *style);
  test::WindowUnderTest window;
  TForm1& form = *window.form;
  // Style sheets reach a widget's palette when it is polished, so every child is polished before
  // any palette is read.
  form.ensurePolished();
  for (QWidget* widget : form.findChildren<QWidget*>()) widget->ensurePolished();
  EXPECT_EQ(Control<ClickLabel>(form, "Label1")->palette().color(QPalette::WindowText),
            QColor(Qt::red));
  // Texts without a colour of their own are drawn light on the dark surfaces.
  EXPECT_GT(Control<ClickLabel>(form, "Label7")->palette().color(QPalette::WindowText).lightnessF(),
            0.7);
  EXPECT_GT(Control<QLabel>(form, "Label5")->palette().color(QPalette::WindowText).lightnessF(),
            0.7);
}

}  // namespace
}  // namespace corvand
