#pragma once
// The one font of every window, dialog and box: chosen once, set as the
// application's font before the first window is made, and the source of the
// dialog base units that place every template. With it the one face colour
// and the greyed text readable on it.
#include <QFont>
#include <QFontMetrics>

#include <string>

namespace wf::fw {

// The family and size the user interface asks for; see docs/architecture.md.
inline constexpr char kUiFontFamily[] = "DejaVu Sans Condensed";
inline constexpr int kUiFontPixels = 11;
// Without it (fonts-dejavu-extra), the family it condenses, narrowed to its
// width, keeps the templates' texts whole.
inline constexpr char kUiFallbackFamily[] = "DejaVu Sans";
inline constexpr int kUiFallbackStretch = 89;

// A device context's starting font stands in for the stock System font: bold,
// 16 px high (ascent 13, descent 3), letters 7 px wide on average, so sizes a
// program gives in its average character widths come out as intended.
inline constexpr char kSystemFontFamily[] = "DejaVu Sans";
inline constexpr int kSystemFontPixels = 14;
inline constexpr int kSystemFontStretch = 70;

// `family` at the interface's size when it is installed, else the fallback
// above (or, without that either, Qt's default font), with one line to the
// platform trace saying so.
QFont chooseUiFont(const char* family);
// The System font's stand-in when `family` is installed, else Qt's default
// font, traced the same way.
QFont chooseSystemFont(const char* family);
QFont systemFont();
// The interface's font, chosen on first use and then set as the application's.
const QFont& uiFont();
// Sets the font, and the face colour (COLOR_BTNFACE) and greyed text
// (COLOR_GRAYTEXT) of every window; a read-only edit shows on the face
// colour without a focus frame, as the original platform draws it.
void applyUiLook();
std::string uiFontDescription();

// The installed family (scripts/deps.sh) that draws a font asked for by
// `face`: the one the bare system gives that face, so another font installed
// later, with other metrics, never moves a control.
const char* installedFamilyFor(const QString& face, bool fixedPitch);

// Dialog base units of a font, measured as the templates' platform does:
// the average width of the 52 letters A-Z a-z, rounded, and the font's height.
int averageLetterWidth(const QFontMetrics& metrics);
struct BaseUnits {
  int x, y;
};
BaseUnits baseUnitsOf(const QFont& font);

}  // namespace wf::fw
