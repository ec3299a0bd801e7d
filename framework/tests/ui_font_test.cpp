#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/contrast.h"
#include "framework/controls.h"
#include "framework/dc.h"
#include "framework/dialog.h"
#include "framework/gdi.h"
#include "framework/layout_check.h"
#include "gdi_data.h"
#include "message_box.h"
#include "platform/trace.h"
#include "ui_font.h"
#include "wnd_widget.h"

namespace {

const QString kLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");

TEST(UiFont, TheInterfaceFontGivesTheOriginalBaseUnitsAndEveryConversionRoundsLikeThePlatform) {
  CWnd window;  // the first window sets the application's font
  ASSERT_TRUE(window.CreateEx(0, "Units", "units", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0));
  if (!QFontDatabase::families().contains(QString::fromUtf8(wf::fw::kUiFontFamily)))
    GTEST_SKIP() << wf::fw::kUiFontFamily << " is not installed (scripts/deps.sh installs it)";
  const QFontInfo used(QApplication::font());
  EXPECT_EQ(used.family(), QString::fromUtf8(wf::fw::kUiFontFamily));
  EXPECT_EQ(used.pixelSize(), wf::fw::kUiFontPixels);
  // Measured, not assumed: the letters' average and the height.
  const QFontMetrics metrics(QApplication::font());
  const CSize units = dialogBaseUnits();
  EXPECT_NEAR(units.cx, metrics.horizontalAdvance(kLetters) / 52.0, 0.5);
  EXPECT_EQ(units.cy, metrics.height());
  EXPECT_EQ(units.cx, kOriginalBaseUnitX);
  EXPECT_EQ(units.cy, kOriginalBaseUnitY);
  struct Case {
    int units, x, y;
  } cases[] = {{0, 0, 0}, {4, 6, 7}, {7, 11, 11}, {8, 12, 13}, {9, 14, 15}, {14, 21, 23}, {-7, -11, -11}};
  for (const Case& c : cases) {
    EXPECT_EQ(dialogUnitsToPixelsX(c.units), c.x) << c.units;
    EXPECT_EQ(dialogUnitsToPixelsY(c.units), c.y) << c.units;
  }
  // Pixels of the original metrics: the font's base units are the original's, so they stay.
  EXPECT_EQ(originalPixelsX(640), 640);
  EXPECT_EQ(originalPixelsY(480), 480);
}

// Without the interface's family the one it condenses, narrowed, keeps the
// original base units (so every template's texts stay whole); without the
// System font's family, Qt's default. Either way one line says so, and the
// geometry comes from the font actually used.
TEST(UiFont, AMissingFamilyFallsBackWithOneLineAndItsOwnUnits) {
  struct Case {
    QFont (*choose)(const char*);
    QString family;
  } cases[] = {{&wf::fw::chooseUiFont, QString::fromUtf8(wf::fw::kUiFallbackFamily)},
               {&wf::fw::chooseSystemFont, QFontInfo(QGuiApplication::font()).family()}};
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    wf::setPlatformTraceSink([&](std::string_view line) { lines.emplace_back(line); });
    const QFont font = c.choose("Wrenfield No Such Family");
    wf::setPlatformTraceSink({});
    EXPECT_EQ(QFontInfo(font).family(), c.family);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Wrenfield No Such Family"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.family.toStdString()), std::string::npos) << lines[0];
    const QFontMetrics metrics(font);
    const wf::fw::BaseUnits units = wf::fw::baseUnitsOf(font);
    EXPECT_NEAR(units.x, metrics.horizontalAdvance(kLetters) / 52.0, 0.5);
    EXPECT_EQ(units.y, metrics.height());
  }
  const wf::fw::BaseUnits fallback = wf::fw::baseUnitsOf(wf::fw::chooseUiFont("Wrenfield No Such Family"));
  EXPECT_EQ(fallback.x, kOriginalBaseUnitX);
  EXPECT_EQ(fallback.y, kOriginalBaseUnitY);
}

// A context starts with the stock System font, whatever it draws on, and so
// does a font asked for by that face: bold, 16 px high, letters 7 px wide on
// average, which is what a program sizing things in average character widths
// of a fresh context expects.
TEST(UiFont, AFreshContextStartsWithTheSystemFontsMetrics) {
  CWnd window;
  ASSERT_TRUE(window.CreateEx(0, "Fresh", "fresh", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0));
  ASSERT_TRUE(QFontDatabase::families().contains(QString::fromUtf8(wf::fw::kSystemFontFamily)))
      << "scripts/deps.sh installs " << wf::fw::kSystemFontFamily;
  CClientDC client(&window);
  CDC memory;
  ASSERT_TRUE(memory.CreateCompatibleDC(nullptr));
  CFont system;
  LOGFONT lf{};
  std::strcpy(lf.lfFaceName, "System");
  lf.lfHeight = -11;
  ASSERT_TRUE(system.CreateFontIndirect(&lf));
  CDC chosen;
  ASSERT_TRUE(chosen.CreateCompatibleDC(nullptr));
  chosen.SelectObject(&system);
  struct Case {
    const char* what;
    CDC* dc;
  } cases[] = {{"a window's", &client}, {"a memory context's", &memory}, {"the System face's", &chosen}};
  for (const Case& c : cases) {
    TEXTMETRIC tm{};
    ASSERT_TRUE(c.dc->GetTextMetrics(&tm)) << c.what;
    EXPECT_EQ(tm.tmAveCharWidth, 7) << c.what;
    EXPECT_EQ(tm.tmHeight, 16) << c.what;
    EXPECT_EQ(tm.tmAscent, 13) << c.what;
    EXPECT_EQ(tm.tmDescent, 3) << c.what;
    EXPECT_EQ(tm.tmWeight, FW_BOLD) << c.what;
  }
  LOGFONT stock{};
  ASSERT_NE(client.GetCurrentFont(), nullptr);
  ASSERT_GT(client.GetCurrentFont()->GetLogFont(&stock), 0);
  EXPECT_STREQ(stock.lfFaceName, "System");
  EXPECT_EQ(stock.lfWeight, FW_BOLD);
}

TEST(UiFont, TheAverageCharacterWidthOfTextMetricsIsTheLettersAverage) {
  for (int height : {-11, -13, -20}) {
    CFont font;
    LOGFONT lf{};
    lf.lfHeight = height;
    ASSERT_TRUE(font.CreateFontIndirect(&lf));
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    dc.SelectObject(&font);
    TEXTMETRIC tm{};
    ASSERT_TRUE(dc.GetTextMetrics(&tm));
    CString letters(kLetters.toStdString().c_str());
    EXPECT_NEAR(tm.tmAveCharWidth, dc.GetTextExtent(letters).cx / 52.0, 0.5) << height;
  }
}

// Every face the product asks for is drawn by a family scripts/deps.sh
// installs, whatever else the machine has: fontconfig would give another
// installed font's metrics (a wider monospace, an Arial look-alike).
TEST(UiFont, EveryFaceIsDrawnByAnInstalledFamily) {
  CWnd window;
  ASSERT_TRUE(window.CreateEx(0, "Faces", "faces", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0));
  struct Case {
    const char* face;
    BYTE pitchAndFamily;
    const char* family;
  } cases[] = {{"Courier New", 0x30, "DejaVu Sans Mono"},
               {"Courier", 0x31, "DejaVu Sans Mono"},
               {"Arial", 0, "DejaVu Sans"},
               {"Arial Bold", 0x31, "DejaVu Sans Mono"},
               {"Courier New Bold", 0x30, "DejaVu Sans Mono"},
               {"", FF_MODERN, "DejaVu Sans Mono"},
               {"", VARIABLE_PITCH | FF_MODERN, "DejaVu Sans"},
               {"MS Sans Serif", 0, "DejaVu Sans"},
               {"Times New Roman", 0, "DejaVu Serif"},
               {"", FIXED_PITCH | FF_MODERN, "DejaVu Sans Mono"},
               {"", 0, "DejaVu Sans"},
               {"dejavu sans condensed", 0, "DejaVu Sans Condensed"}};
  for (const Case& c : cases) {
    LOGFONT lf{};
    std::strcpy(lf.lfFaceName, c.face);
    lf.lfHeight = -14;
    lf.lfPitchAndFamily = c.pitchAndFamily;
    const QFont font = wf::fw::fontFromLogFont(lf);
    EXPECT_EQ(font.family().toStdString(), c.family) << c.face;
    EXPECT_EQ(QFontInfo(font).family().toStdString(), c.family) << c.face << ": not installed?";
  }
}

// One face colour for the windows and what the framework's own drawing asks
// for, greyed text readable on it, and a read-only edit on it, unframed even
// when it has the focus, unlike an editable one.
TEST(UiLook, TheFaceColourIsOneAndGreyedTextAndReadOnlyEditsReadOnIt) {
  CWnd window;
  ASSERT_TRUE(window.CreateEx(0, "Look", "look", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 80, 0));
  const QColor face = wf::fw::toQColor(GetSysColor(COLOR_BTNFACE));
  const QPalette palette = QApplication::palette();
  EXPECT_EQ(palette.color(QPalette::Window), face);
  EXPECT_EQ(palette.color(QPalette::Button), face);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    EXPECT_GE(wf::fw::contrastRatio(palette.color(QPalette::Disabled, role).rgb(), face.rgb()), 3.0)
        << role;

  CEdit readOnly, editable;
  ASSERT_TRUE(readOnly.CreateEx(WS_EX_CLIENTEDGE, "Edit", "shown", WS_CHILD | WS_VISIBLE | ES_READONLY, 10,
                                10, 80, 20, window.m_hWnd, 1));
  ASSERT_TRUE(editable.CreateEx(WS_EX_CLIENTEDGE, "Edit", "typed", WS_CHILD | WS_VISIBLE, 100, 10, 80, 20,
                                window.m_hWnd, 2));
  QWidget* shown = wf::fw::widgetOf(window.m_hWnd);
  auto pictureOf = [&](CEdit& edit) {
    edit.SetFocus();
    QApplication::processEvents();
    EXPECT_TRUE(wf::fw::widgetOf(edit.m_hWnd)->findChild<QLineEdit*>()->hasFocus());
    QWidget* field = wf::fw::widgetOf(edit.m_hWnd);
    return shown->grab(QRect(field->mapTo(shown, QPoint(0, 0)), field->size())).toImage();
  };
  const QImage plain = pictureOf(readOnly);
  EXPECT_EQ(plain.pixelColor(plain.width() - 6, plain.height() / 2), face);
  const QColor highlight = palette.color(QPalette::Highlight);
  auto framedInHighlight = [&](const QImage& picture) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor top = picture.pixelColor(x, 1);
      if (std::abs(top.hue() - highlight.hue()) < 20 && top.saturation() > 60) return true;
    }
    return false;
  };
  EXPECT_FALSE(framedInHighlight(plain));
  const QImage typed = pictureOf(editable);
  EXPECT_EQ(typed.pixelColor(typed.width() - 6, typed.height() / 2), palette.color(QPalette::Base));
  EXPECT_TRUE(framedInHighlight(typed))
      << "the editable one shows its focus (else the check above proves nothing)";
}

// Greyed text reads on the face colour by the strokes of its glyphs, not only
// by its darkest pixel (thin digits at the interface's size never ink a pixel
// whole): in every kind of control that shows text, words and digits alike.
// It stays grey, well lighter than the text of an enabled control.
TEST(UiLook, GreyedTextOfEveryControlReadsByItsStrokesAndStaysGrey) {
  CWnd window;
  ASSERT_TRUE(window.CreateEx(0, "Greyed", "greyed", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 260, 0));
  const struct {
    const char* className;
    const char* text;
    DWORD style, exStyle;
    int width, height;
  } controls[] = {
      {"Static", "Total duplex sheets:", SS_LEFT, 0, 140, 16},
      {"Static", "00:00:00", SS_RIGHT, 0, 60, 16},
      {"Edit", "0000001A", WS_BORDER | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 80, 20},
      {"Edit", "Network Number", WS_BORDER | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 120, 20},
      {"Button", "Track job statistics", BS_AUTOCHECKBOX, 0, 160, 16},
      {"Button", "Single Network", BS_AUTORADIOBUTTON, 0, 160, 16},
      {"Button", "Reset", BS_PUSHBUTTON, 0, 80, 24},
  };
  std::vector<std::unique_ptr<CWnd>> made;
  int top = 8;
  for (const auto& c : controls) {
    auto control = c.className == std::string("Static") ? std::unique_ptr<CWnd>(new CStatic)
                   : c.className == std::string("Edit") ? std::unique_ptr<CWnd>(new CEdit)
                                                        : std::unique_ptr<CWnd>(new CButton);
    ASSERT_TRUE(control->CreateEx(c.exStyle, c.className, c.text, WS_CHILD | WS_VISIBLE | c.style, 8, top, c.width,
                                  c.height, window.m_hWnd, static_cast<UINT>(1000 + made.size())));
    control->EnableWindow(FALSE);
    top += c.height + 6;
    made.push_back(std::move(control));
  }
  QApplication::processEvents();
  EXPECT_EQ(wf::fw::textContrastFaults(window), std::vector<std::string>{});

  const QPalette palette = QApplication::palette();
  const QRgb face = palette.color(QPalette::Window).rgb();
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    EXPECT_LT(wf::fw::contrastRatio(palette.color(QPalette::Disabled, role).rgb(), face),
              wf::fw::contrastRatio(palette.color(QPalette::Active, role).rgb(), face) / 2)
        << "greyed text of role " << role << " looks enabled";
}

TEST(UiFont, AMessageBoxWrapsALongTextAndShowsItWholeWithEveryButton) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "The adapter could not be reached. ";
  wf::fw::MessageBoxRequest request;
  request.text = text;
  request.caption = "Wrenfield";
  request.style = MB_YESNOCANCEL | MB_ICONQUESTION;
  const auto box = wf::fw::makeMessageBox(request);
  box->show();
  QApplication::processEvents();
  auto* label = box->findChild<QLabel*>("qt_msgbox_label");
  ASSERT_NE(label, nullptr);
  const QFontMetrics fm(label->font());
  EXPECT_LT(box->width(), fm.horizontalAdvance(QString::fromStdString(text)) / 3);  // wrapped, not one line
  const QRect needed =
      fm.boundingRect(QRect(0, 0, label->contentsRect().width(), 1 << 20), Qt::TextWordWrap, label->text());
  EXPECT_LE(needed.height(), label->contentsRect().height());
  EXPECT_TRUE(box->rect().contains(QRect(label->mapTo(box.get(), QPoint(0, 0)), label->size())));
  ASSERT_EQ(box->buttons().size(), 3);
  for (QAbstractButton* b : box->buttons())
    EXPECT_TRUE(box->rect().contains(QRect(b->mapTo(box.get(), QPoint(0, 0)), b->size())))
        << b->text().toStdString();
}

}  // namespace
