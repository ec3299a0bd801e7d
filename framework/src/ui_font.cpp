/*
 * Picks and caches the application's UI and system fonts, applies a style and palette once, and
 * converts dialog units to pixels from the UI font's measured base units. A family that is not
 * installed gives way to a substitute, with a trace. The conversions go through units(), which
 * applies the look and then measures the UI font once, so the base units match the font the
 * application uses.
 */
#include "ui_font.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleOption>

#include <mutex>

#include "framework/dialog.h"
#include "framework/gdi.h"
#include "gdi_data.h"
#include "platform/trace.h"

namespace wf::fw {

namespace {

bool installed(const char* family) {
  // Matches the installed families without regard to case.
  return QFontDatabase::families().contains(QString::fromUtf8(family), Qt::CaseInsensitive);
}

QFont insteadOf(const char* role, const char* family, const QFont& substitute) {
  platformTrace(std::string(role) + ": " + family + " is not installed; using " +
                QFontInfo(substitute).family().toStdString());
  return substitute;
}

QFont systemShaped(const char* family) {
  QFont font(QString::fromUtf8(family));
  font.setPixelSize(kSystemFontPixels);
  font.setBold(true);
  font.setStretch(kSystemFontStretch);
  return font;
}

// A read-only edit on the face colour, never framed as the one taking input.
class ReadOnlyEditStyle : public QProxyStyle {
 public:
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    const auto* edit = qobject_cast<const QLineEdit*>(widget);
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    // Only read-only line edits' panels and frames are redrawn; everything else reaches the base
    // style unchanged.
    if (edit && edit->isReadOnly() && frame && (element == PE_PanelLineEdit || element == PE_FrameLineEdit)) {
      QStyleOptionFrame plain(*frame);
      plain.state &= ~(State_HasFocus | State_KeyboardFocusChange);
      // Works on a copy, so the caller's option keeps its focus flags and base colour.
      plain.palette.setColor(QPalette::Base, plain.palette.color(QPalette::Window));
      QProxyStyle::drawPrimitive(element, &plain, painter, widget);
      return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
};

// Window and Button take the button-face colour, and disabled text in three roles the grey-text
// colour.
QPalette facePalette(QPalette palette) {
  const QColor face = toQColor(GetSysColor(COLOR_BTNFACE));
  const QColor grey = toQColor(GetSysColor(COLOR_GRAYTEXT));
  for (auto role : {QPalette::Window, QPalette::Button}) palette.setColor(role, face);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, grey);
  return palette;
}

}  // namespace

// A face that is itself a listed DejaVu family is kept; known fixed and serif names map to DejaVu
// Sans Mono or DejaVu Serif; any other face goes by `fixedPitch`. The names returned are string
// literals, valid for the whole program.
const char* installedFamilyFor(const QString& face, bool fixedPitch) {
  static const char* const kMono[] = {"Courier", "Courier New", "Fixedsys", "Terminal", "Lucida Console"};
  static const char* const kSerif[] = {"Times", "Times New Roman", "MS Serif", "Roman"};
  static const char* const kInstalled[] = {"DejaVu Sans", "DejaVu Sans Condensed", "DejaVu Sans Mono",
                                           "DejaVu Serif"};
  auto among = [&](const auto& names) {
    for (const char* name : names)
      if (face.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return name;
    return static_cast<const char*>(nullptr);
  };
  if (const char* installed = among(kInstalled)) return installed;
  if (among(kMono)) return "DejaVu Sans Mono";
  if (among(kSerif)) return "DejaVu Serif";
  return fixedPitch ? "DejaVu Sans Mono" : "DejaVu Sans";
}

// The family at kUiFontPixels when installed; otherwise kUiFallbackFamily at that size and
// kUiFallbackStretch; with neither installed, the application's default font as it is.
QFont chooseUiFont(const char* family) {
  QFont font(QString::fromUtf8(installed(family) ? family : kUiFallbackFamily));
  font.setPixelSize(kUiFontPixels);
  if (installed(family)) return font;
  if (!installed(kUiFallbackFamily)) return insteadOf("ui font", family, QGuiApplication::font());
  font.setStretch(kUiFallbackStretch);
  return insteadOf("ui font", family, font);
}

QFont chooseSystemFont(const char* family) {
  if (!installed(family)) return insteadOf("system font", family, QGuiApplication::font());
  return systemShaped(family);
}

QFont systemFont() {
  // Fonts can be looked up only once there is an application: a context made
  // before it gets the family unchecked, and the choice is kept for later.
  if (!QGuiApplication::instance()) return systemShaped(kSystemFontFamily);
  static const QFont font = chooseSystemFont(kSystemFontFamily);
  return font;
}

const QFont& uiFont() {
  static const QFont font = chooseUiFont(kUiFontFamily);
  return font;
}

void applyUiLook() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The style first: setting one resets the palette to its own.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
      QApplication::setStyle(new ReadOnlyEditStyle);
      QApplication::setPalette(facePalette(QApplication::style()->standardPalette()));
    }
    QApplication::setFont(uiFont());
  });
}

std::string uiFontDescription() {
  const QFontInfo info(uiFont());
  const BaseUnits units = baseUnitsOf(uiFont());
  return info.family().toStdString() + " " + std::to_string(info.pixelSize()) + " px, dialog base units " +
         std::to_string(units.x) + " x " + std::to_string(units.y);
}

int averageLetterWidth(const QFontMetrics& metrics) {
  const int letters =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // letters / 26 is the width of an average upper-and-lower pair, and (pair + 1) / 2 halves it
  // rounding up: 364 px gives a pair of 14, then 7.
  return (letters / 26 + 1) / 2;
}

BaseUnits baseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  return {averageLetterWidth(metrics), metrics.height()};
}

}  // namespace wf::fw

namespace {

const wf::fw::BaseUnits& units() {
  wf::fw::applyUiLook();
  static const wf::fw::BaseUnits measured = wf::fw::baseUnitsOf(wf::fw::uiFont());
  return measured;
}

// Rounded to the nearest pixel, as the platform's own conversion.
int scaled(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  // Halves round away from zero: 10 units at base 7 over 4 is 17.5 and gives 18, and -10 gives
  // -18.
  return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

}  // namespace

CSize dialogBaseUnits() {
  return {units().x, units().y};
}
int dialogUnitsToPixelsX(int units) {
  // A horizontal dialog unit is a quarter of the base width, a vertical one an eighth of the base
  // height.
  return scaled(units, ::units().x, 4);
}
int dialogUnitsToPixelsY(int units) {
  return scaled(units, ::units().y, 8);
}
int originalPixelsX(int pixels) {
  // Rescales pixels laid out against kOriginalBaseUnitX to the measured base width, rounded as
  // above.
  return scaled(pixels, ::units().x, kOriginalBaseUnitX);
}
int originalPixelsY(int pixels) {
  return scaled(pixels, ::units().y, kOriginalBaseUnitY);
}
