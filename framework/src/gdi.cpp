/*
 * Maps the GDI object model onto Qt through one process-wide, mutex-guarded registry. The registry
 * holds numeric handles to shared GdiData for pens, brushes, fonts and bitmaps, and to images for
 * icons. Each create function builds a GdiData, and install gives it a new handle and makes the
 * C++ object its owner. DeleteObject or the destructor then removes the registry entry. Because
 * the data is held by shared_ptr, any other holder keeps it alive and makes DeleteObject refuse.
 * Fixed system colours and metrics and the conversion from LOGFONT to QFont are provided here as
 * well.
 */
#include "gdi_data.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "ui_font.h"

IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)

namespace wf::fw {
namespace {

// GDI objects and icons draw their handles from the same counter `next`, so a handle of one kind
// never equals a handle of the other.
struct GdiRegistry {
  std::mutex m;
  std::unordered_map<HGDIOBJ, std::shared_ptr<GdiData>> objects;
  std::unordered_map<HICON, QImage> icons;
  std::unordered_map<HICON, UINT> iconIds;  // icons loaded from a resource
  // Each new handle adds 4 to this counter, so the first handle is 0x1004 and the next is 0x1008.
  std::uintptr_t next = 0x1000;
};
GdiRegistry& gdiRegistry() {
  static auto* r = new GdiRegistry;  // leaked: objects may go during process exit
  return *r;
}

}  // namespace

QColor toQColor(COLORREF c) {
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
COLORREF fromQColor(QColor c) {
  return RGB(static_cast<BYTE>(c.red()), static_cast<BYTE>(c.green()), static_cast<BYTE>(c.blue()));
}

// Returns a shared copy of the data, or nullptr for an unknown handle. While a caller holds the
// copy, it raises the count that gdiObjectSelected checks.
std::shared_ptr<GdiData> gdiData(HGDIOBJ handle) {
  std::lock_guard lock(gdiRegistry().m);
  auto it = gdiRegistry().objects.find(handle);
  return it == gdiRegistry().objects.end() ? nullptr : it->second;
}

HGDIOBJ newGdiObject(std::shared_ptr<GdiData> data) {
  std::lock_guard lock(gdiRegistry().m);
  // Handles are numbers, never addresses, so a stale one cannot reach freed memory.
  auto handle = reinterpret_cast<HGDIOBJ>(gdiRegistry().next += 4);
  gdiRegistry().objects[handle] = std::move(data);
  return handle;
}

// Returns false for a handle that is not registered. The data itself lives on while any other
// shared_ptr still holds it.
bool releaseGdiObject(HGDIOBJ handle) {
  std::lock_guard lock(gdiRegistry().m);
  return gdiRegistry().objects.erase(handle) > 0;
}

bool gdiObjectSelected(HGDIOBJ handle) {
  std::lock_guard lock(gdiRegistry().m);
  auto it = gdiRegistry().objects.find(handle);
  // Any shared_ptr besides the registry's own makes this true.
  return it != gdiRegistry().objects.end() && it->second.use_count() > 1;
}

namespace {

// A fixed pitch asked for, or left to a modern family's: those are the
// monospaced ones, so a face unknown here gets a monospace.
bool asksFixedPitch(BYTE pitchAndFamily) {
  // The low two bits hold the pitch, and the high nibble holds the family.
  const BYTE pitch = pitchAndFamily & 3;
  return pitch == FIXED_PITCH || (pitch == DEFAULT_PITCH && (pitchAndFamily & 0xF0) == FF_MODERN);
}

}  // namespace

// The face name is read up to LF_FACESIZE characters, even without a terminator. A height of 0
// becomes 13 pixels. A negative height is used directly as the character size in pixels.
QFont fontFromLogFont(const LOGFONT& lf) {
  const QString face =
      QString::fromLatin1(lf.lfFaceName, static_cast<int>(strnlen(lf.lfFaceName, LF_FACESIZE)));
  // The System face is the one raster font of a context's start, at its one size.
  if (face.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0) return systemFont();
  const bool fixedPitch = asksFixedPitch(lf.lfPitchAndFamily);
  QFont font(QString::fromUtf8(installedFamilyFor(face, fixedPitch)));
  int height = lf.lfHeight == 0 ? 13 : std::abs(lf.lfHeight);
  font.setPixelSize(height);
  if (lf.lfHeight > 0) {
    // A positive height is the whole cell; scale the character height to fit it.
    const int cell = QFontMetrics(font).height();
    // For example, lfHeight 16 with a cell of 19 pixels at size 16 gives 16*16/19, which is 13
    // pixels. The result is never below 1.
    if (cell > 0) font.setPixelSize(std::max(1, height * height / cell));
  }
  font.setWeight(
      static_cast<QFont::Weight>(std::clamp<int>(lf.lfWeight == 0 ? FW_NORMAL : lf.lfWeight, 1, 1000)));
  font.setItalic(lf.lfItalic != 0);
  font.setUnderline(lf.lfUnderline != 0);
  font.setStrikeOut(lf.lfStrikeOut != 0);
  if (fixedPitch) {
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
  }
  return font;
}

HICON newIcon(const QImage& picture) {
  std::lock_guard lock(gdiRegistry().m);
  auto handle = reinterpret_cast<HICON>(gdiRegistry().next += 4);
  // The image is stored as ARGB32, whatever format it arrived in.
  gdiRegistry().icons[handle] = picture.convertToFormat(QImage::Format_ARGB32);
  return handle;
}

QImage iconImage(HICON icon) {
  std::lock_guard lock(gdiRegistry().m);
  auto it = gdiRegistry().icons.find(icon);
  // An unknown icon gives a null image, which toQIcon turns into an empty QIcon.
  return it == gdiRegistry().icons.end() ? QImage() : it->second;
}

QIcon toQIcon(HICON icon) {
  QImage picture = iconImage(icon);
  return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
}

}  // namespace wf::fw

using wf::fw::fontFromLogFont;
using wf::fw::gdiData;
using wf::fw::GdiData;
using wf::fw::gdiObjectSelected;
using wf::fw::gdiRegistry;
using wf::fw::iconImage;
using wf::fw::newGdiObject;
using wf::fw::newIcon;
using wf::fw::releaseGdiObject;
using wf::fw::toQColor;

// Returns a fixed palette that does not depend on the platform; any index not listed here gives
// black.
COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW:
      return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
      return RGB(0, 0, 0);
    case COLOR_BTNFACE:
      return RGB(239, 239, 239);
    case COLOR_BTNSHADOW:
      return RGB(128, 128, 128);
    case COLOR_GRAYTEXT:
      // The interface font's thin strokes seldom ink a pixel whole: this grey
      // keeps them at 3.5:1 on the face colour, still well short of black.
      return RGB(72, 72, 72);
    case COLOR_BTNTEXT:
      return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT:
      return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW:
      return RGB(0, 0, 0);
    case COLOR_3DLIGHT:
      return RGB(223, 223, 223);
    default:
      return RGB(0, 0, 0);
  }
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      // The primary screen is consulted only when a QGuiApplication exists. Without one, the size
      // is 1024 by 768.
      QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                            ? QGuiApplication::primaryScreen()
                            : nullptr;
      if (!screen) return index == SM_CXSCREEN ? 1024 : 768;
      return index == SM_CXSCREEN ? screen->geometry().width() : screen->geometry().height();
    }
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 16;
    case SM_CYCAPTION:
      return 19;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 3;
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    case SM_CYMENU:
      return 19;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return 4;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    // Any metric not listed here is 0.
    default:
      return 0;
  }
}

// ---- CGdiObject ----

CGdiObject::~CGdiObject() {
  // A context that still holds it keeps the pixels alive until it lets go.
  if (auto data = gdiData(m_hObject)) {
    data->owner = nullptr;
    // The destructor releases the entry even while a context holds it, unlike DeleteObject, which
    // refuses in that case.
    releaseGdiObject(m_hObject);
  }
}

BOOL CGdiObject::DeleteObject() {
  // Deleting fails, and the handle is kept, when the object has no handle or the handle is still
  // held elsewhere.
  if (!m_hObject || gdiObjectSelected(m_hObject)) return FALSE;
  if (auto data = gdiData(m_hObject)) data->owner = nullptr;
  releaseGdiObject(m_hObject);
  m_hObject = nullptr;
  return TRUE;
}

BOOL CGdiObject::Attach(HGDIOBJ object) {
  auto data = gdiData(object);
  // Attaching works only on an empty object and a registered handle; the object then becomes the
  // data's owner.
  if (m_hObject || !data) return FALSE;
  data->owner = this;
  m_hObject = object;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  if (auto data = gdiData(m_hObject)) data->owner = nullptr;
  // The registry entry remains, so the returned handle can be attached to another object.
  return std::exchange(m_hObject, nullptr);
}

namespace {

std::shared_ptr<GdiData> makeData(GdiData::Kind kind) {
  auto data = std::make_shared<GdiData>();
  data->kind = kind;
  return data;
}

BOOL install(CGdiObject& target, std::shared_ptr<GdiData> data) {
  // When the target already has a handle, the new data is discarded and no handle is made.
  if (target.m_hObject) return FALSE;
  data->owner = &target;
  target.m_hObject = newGdiObject(std::move(data));
  return TRUE;
}

}  // namespace

BOOL CPen::CreatePen(int style, int width, COLORREF color) {
  auto data = makeData(GdiData::Kind::Pen);
  // PS_NULL draws nothing. Widths of 1 or less make a cosmetic one-pixel pen, and any style other
  // than dash or dot is drawn solid.
  if (style == PS_NULL) {
    data->pen = QPen(Qt::NoPen);
  } else {
    data->pen = QPen(toQColor(color), std::max(1, width));
    data->pen.setCosmetic(width <= 1);
    data->pen.setStyle(style == PS_DASH ? Qt::DashLine : style == PS_DOT ? Qt::DotLine : Qt::SolidLine);
  }
  return install(*this, std::move(data));
}

BOOL CBrush::CreateSolidBrush(COLORREF color) {
  auto data = makeData(GdiData::Kind::Brush);
  data->brush = QBrush(toQColor(color));
  return install(*this, std::move(data));
}

BOOL CFont::CreateFontIndirect(const LOGFONT* font) {
  if (!font) return FALSE;
  auto data = makeData(GdiData::Kind::Font);
  data->logFont = *font;
  data->font = fontFromLogFont(*font);
  return install(*this, std::move(data));
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                       BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                       BYTE quality, BYTE pitchAndFamily, LPCSTR faceName) {
  // The fields are brace-initialized in LOGFONT order, and the face buffer starts zeroed. Copying
  // at most LF_FACESIZE-1 characters therefore always leaves a terminator.
  LOGFONT lf{height,    width,   escapement,   orientation,   weight,  italic,         underline,
             strikeOut, charSet, outPrecision, clipPrecision, quality, pitchAndFamily, {}};
  if (faceName) std::strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

// Returns the LOGFONT as it was given, not one derived from the QFont built from it.
int CFont::GetLogFont(LOGFONT* font) const {
  auto data = gdiData(m_hObject);
  if (!data || !font || data->kind != GdiData::Kind::Font) return 0;
  *font = data->logFont;
  return sizeof(LOGFONT);
}

BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void*) {
  // The pixel data argument is ignored: the bitmap always starts black. Planes and bits per pixel
  // are recorded only for GetBitmap to report.
  if (width <= 0 || height <= 0) return FALSE;
  auto data = makeData(GdiData::Kind::Bitmap);
  data->image = QImage(width, height, QImage::Format_ARGB32);
  if (data->image.isNull()) return FALSE;
  data->image.fill(QColor(0, 0, 0));
  data->planes = static_cast<int>(planes);
  data->bitsPixel = static_cast<int>(bitsPerPixel);
  return install(*this, std::move(data));
}

BOOL CBitmap::LoadBitmap(const wf::fw::ResourceId& id) {
  const wf::fw::res::Image* resource = wf::fw::findBitmap(id);
  if (m_hObject || !resource) return FALSE;
  QImage picture;
  if (!picture.loadFromData(resource->bytes, static_cast<int>(resource->size))) return FALSE;
  auto data = makeData(GdiData::Kind::Bitmap);
  // A bitmap has no transparency: see-through pixels come out black, as a plain copy shows them.
  data->image = QImage(picture.size(), QImage::Format_ARGB32);
  data->image.fill(QColor(0, 0, 0));
  // The decoded picture is painted over black, so transparent pixels end up black.
  QPainter(&data->image).drawImage(0, 0, picture);
  data->bitsPixel = picture.depth();
  return install(*this, std::move(data));
}

// The DC is not used; the bitmap is always 32 bits per pixel.
BOOL CBitmap::CreateCompatibleBitmap(CDC*, int width, int height) {
  return CreateBitmap(width, height, 1, 32, nullptr);
}

int CBitmap::GetBitmap(BITMAP* info) const {
  auto data = gdiData(m_hObject);
  if (!data || !info || data->kind != GdiData::Kind::Bitmap) return 0;
  *info = BITMAP{0,
                 data->image.width(),
                 data->image.height(),
                 data->image.width() * data->bitsPixel / 8,
                 static_cast<WORD>(data->planes),
                 static_cast<WORD>(data->bitsPixel),
                 nullptr};
  return sizeof(BITMAP);
}

CSize CBitmap::GetSize() const {
  BITMAP info;
  return GetBitmap(&info) ? CSize{info.bmWidth, info.bmHeight} : CSize{};
}

// With no library given, the icon comes from the application's own icons. The resource id is
// recorded so that iconResourceId can report it later.
HICON LoadIcon(HINSTANCE library, const wf::fw::ResourceId& id) {
  const auto* resource = static_cast<const wf::fw::res::Image*>(
      library ? wf::fw::findResourceIn(library, wf::fw::res::Type::Icon, id) : wf::fw::findIcon(id));
  QImage picture;
  if (!resource || !picture.loadFromData(resource->bytes, static_cast<int>(resource->size))) return nullptr;
  HICON icon = newIcon(picture);
  // The lock is taken only after newIcon returns, because newIcon locks the same non-recursive
  // mutex itself.
  std::lock_guard lock(gdiRegistry().m);
  gdiRegistry().iconIds[icon] = id.id();
  return icon;
}

UINT wf::fw::iconResourceId(HICON icon) {
  std::lock_guard lock(gdiRegistry().m);
  auto it = gdiRegistry().iconIds.find(icon);
  // Returns 0 for an icon that was not loaded from a resource.
  return it == gdiRegistry().iconIds.end() ? 0 : it->second;
}

BOOL DestroyIcon(HICON icon) {
  std::lock_guard lock(gdiRegistry().m);
  // The icon is removed from both maps; the return value tells whether the image itself was
  // registered.
  gdiRegistry().iconIds.erase(icon);
  return gdiRegistry().icons.erase(icon) > 0;
}

std::size_t wf::fw::liveIconCount() {
  std::lock_guard lock(gdiRegistry().m);
  return gdiRegistry().icons.size();
}

CSize GetIconSize(HICON icon) {
  // An unknown icon has a null image and so reports a size of 0 by 0.
  QImage picture = iconImage(icon);
  return {picture.width(), picture.height()};
}
