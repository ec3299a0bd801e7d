#include "ui_font.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>

#include <mutex>

#include "framework/dialog.h"
#include "platform/trace.h"

namespace wf::fw {

namespace {

bool installed(const char* role, const char* family) {
  if (QFontDatabase::families().contains(QString::fromUtf8(family), Qt::CaseInsensitive)) return true;
  platformTrace(std::string(role) + ": " + family + " is not installed; using " +
                QFontInfo(QGuiApplication::font()).family().toStdString());
  return false;
}

QFont systemShaped(const char* family) {
  QFont font(QString::fromUtf8(family));
  font.setPixelSize(kSystemFontPixels);
  font.setBold(true);
  font.setStretch(kSystemFontStretch);
  return font;
}

}  // namespace

QFont chooseUiFont(const char* family) {
  if (!installed("ui font", family)) return QGuiApplication::font();
  QFont font(QString::fromUtf8(family));
  font.setPixelSize(kUiFontPixels);
  return font;
}

QFont chooseSystemFont(const char* family) {
  if (!installed("system font", family)) return QGuiApplication::font();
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

void applyUiFont() {
  static std::once_flag once;
  std::call_once(once, [] { QApplication::setFont(uiFont()); });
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
  return (letters / 26 + 1) / 2;
}

BaseUnits baseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  return {averageLetterWidth(metrics), metrics.height()};
}

}  // namespace wf::fw

namespace {

const wf::fw::BaseUnits& units() {
  wf::fw::applyUiFont();
  static const wf::fw::BaseUnits measured = wf::fw::baseUnitsOf(wf::fw::uiFont());
  return measured;
}

// Rounded to the nearest pixel, as the platform's own conversion.
int scaled(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

}  // namespace

CSize dialogBaseUnits() {
  return {units().x, units().y};
}
int dialogUnitsToPixelsX(int units) {
  return scaled(units, ::units().x, 4);
}
int dialogUnitsToPixelsY(int units) {
  return scaled(units, ::units().y, 8);
}
int originalPixelsX(int pixels) {
  return scaled(pixels, ::units().x, kOriginalBaseUnitX);
}
int originalPixelsY(int pixels) {
  return scaled(pixels, ::units().y, kOriginalBaseUnitY);
}
