/*
 * Emulates a Windows device context on top of Qt painting. Each CDC owns or views a heap State,
 * and the State's address is the HDC handle. A registry of live States lets a raw handle be
 * checked before it is used. The State holds the data of the selected pen, brush, font and bitmap,
 * its stock objects, the colours, the background mode and the current position. Every drawing call
 * reads these and draws through State::paint, which picks a painter for a memory image, a widget
 * during its paint, or a printer page. CPaintDC and CClientDC build states bound to a window's
 * widget.
 */
#include "framework/dc.h"

#include <QFontMetrics>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "dc_state.h"
#include "framework/wnd.h"
#include "ui_font.h"
#include "wnd_widget.h"

IMPLEMENT_DYNAMIC(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)

using wf::fw::GdiData;

namespace wf::fw {
namespace {

// Every State adds its address here in its constructor and removes it in its destructor. A handle
// can therefore be checked against this set before it is cast and used.
struct LiveContexts {
  std::mutex m;
  std::unordered_set<CDC::State*> states;
};
LiveContexts& live() {
  static auto* l = new LiveContexts;  // leaked: contexts may go during process exit
  return *l;
}

// Pixels per inch taken for the screen. It is also the base for scaling the stock font on a
// printer and for converting screen pixels to millimetres.
constexpr int kScreenDpi = 96;

}  // namespace

// Turns a handle back into its State only while that State is registered. A deleted or unknown
// handle gives null, and every caller treats null as failure.
CDC::State* dcState(HDC dc) {
  std::lock_guard lock(live().m);
  auto* state = static_cast<CDC::State*>(dc);
  return live().states.count(state) ? state : nullptr;
}

}  // namespace wf::fw

// A new context starts with a black 1-pixel solid pen, a white brush and a bold "System" font,
// held by the State, so these slots are never empty. Only memory contexts get a 1x1 monochrome
// bitmap; other targets leave the bitmap slot empty. The State registers itself last, after its
// stock objects exist.
CDC::State::State(Target t) : target(t) {
  stockPen.CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  stockBrush.CreateSolidBrush(RGB(255, 255, 255));
  LOGFONT system{};
  system.lfHeight = 16;
  system.lfWidth = 7;
  system.lfWeight = FW_BOLD;
  std::strcpy(system.lfFaceName, "System");
  stockFont.CreateFontIndirect(&system);
  // Drawing reads pens, brushes, fonts and images through these slots, not through the objects, so
  // selecting an object only replaces the slot's data.
  data[PenSlot] = wf::fw::gdiData(stockPen.m_hObject);
  data[BrushSlot] = wf::fw::gdiData(stockBrush.m_hObject);
  data[FontSlot] = wf::fw::gdiData(stockFont.m_hObject);
  if (t == Target::Memory) {
    stockBitmap.CreateBitmap(1, 1, 1, 1, nullptr);
    data[BitmapSlot] = wf::fw::gdiData(stockBitmap.m_hObject);
  }
  std::lock_guard lock(wf::fw::live().m);
  wf::fw::live().states.insert(this);
}

// Unregisters first, so no lookup can find a state that is being destroyed. An unfinished print
// job is aborted while its painter still exists.
CDC::State::~State() {
  {
    std::lock_guard lock(wf::fw::live().m);
    wf::fw::live().states.erase(this);
  }
  if (printPainter && print) print->abort(*printPainter);
  printPainter.reset();
  for (auto& d : data) d.reset();  // lets the stock objects go
}

// Memory draws into the selected bitmap's image and gives null when the bitmap slot is empty.
// Widget draws into the window's widget, and Printer draws into the print job's device. Only
// Measure falls through to a lazily made 1x1 image, which gives font metrics a device to measure
// against.
QPaintDevice* CDC::State::device() {
  switch (target) {
    case Target::Memory:
      return data[BitmapSlot] ? &data[BitmapSlot]->image : nullptr;
    case Target::Widget:
      return widget.data();
    case Target::Printer:
      return print ? print->device() : nullptr;
    case Target::Measure:
      break;
  }
  if (measureSurface.isNull()) measureSurface = QImage(1, 1, QImage::Format_ARGB32);
  return &measureSurface;
}

QFont CDC::State::font() const {
  QFont f = data[FontSlot]->font;
  // The stock font keeps its look on a printer: its size follows the printer's resolution.
  if (target == Target::Printer && selected(FontSlot) == &stockFont && print && print->device())
    f.setPixelSize(f.pixelSize() * print->device()->logicalDpiY() / wf::fw::kScreenDpi);
  return f;
}

// Wraps each drawing in save and restore, with antialiasing off so lines and fills land on whole
// pixels, and sets the context's font. Returns false when no painter can be had: a memory context
// without a bitmap, a widget outside its paint handler, or a printer with no page started. Measure
// returns true and draws nothing.
bool CDC::State::paint(const std::function<void(QPainter&)>& draw) {
  auto apply = [this, &draw](QPainter& p) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setFont(font());
    draw(p);
    p.restore();
  };
  switch (target) {
    case Target::Memory: {
      QPaintDevice* surface = device();
      if (!surface) return false;
      // The painter is made and ended for each call, so the image holds the finished drawing when
      // the call returns.
      QPainter p(surface);
      apply(p);
      return true;
    }
    case Target::Widget: {
      auto* w = dynamic_cast<wf::fw::WndWidget*>(widget.data());
      // A widget can be painted only while its paint event runs. Outside that event the call fails
      // instead of drawing.
      if (!w || !w->painting()) return false;
      QPainter p(w);
      apply(p);
      return true;
    }
    case Target::Printer:
      if (!printPainter || !inPage) return false;
      apply(*printPainter);
      return true;
    case Target::Measure:
      return true;  // accepted and not shown, as a window is drawn only by its paint handler
  }
  return false;
}

// ---- CDC ----

CDC::CDC() = default;

// DeleteDC deletes the state only when this object owns it. A view made by FromHandle just lets
// go.
CDC::~CDC() {
  DeleteDC();
}

// Drops any context held before, then takes ownership. Setting owner makes FromHandle return this
// object for the handle.
void CDC::adopt(State* state) {
  DeleteDC();
  state->owner = this;
  m_hDC = state;
  owns_ = true;
}

// Gives the owning CDC when there is one. Otherwise it makes one non-owning view, stores it in the
// State and returns it on every later call. The view lives until the State goes or Attach resets
// it.
CDC* CDC::FromHandle(HDC dc) {
  State* state = wf::fw::dcState(dc);
  if (!state) return nullptr;
  if (state->owner) return state->owner;
  if (!state->handleView) {
    state->handleView = std::make_unique<CDC>();
    state->handleView->m_hDC = state;
  }
  return state->handleView.get();
}

// Fails when a context is already held. The argument is ignored, and the result is always a memory
// context holding the stock 1x1 bitmap.
BOOL CDC::CreateCompatibleDC(CDC*) {
  if (m_hDC) return FALSE;
  adopt(new State(State::Target::Memory));
  return TRUE;
}

// Clears the handle in every case but deletes the state only when owned. A non-owning view still
// returns TRUE. FALSE means nothing was held.
BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  State* state = static_cast<State*>(std::exchange(m_hDC, nullptr));
  if (!std::exchange(owns_, false)) return TRUE;
  delete state;
  return TRUE;
}

// Copies a widget's rendered look onto a memory context's bitmap at its top-left corner. The
// bitmap keeps its size, so anything beyond it is clipped. The flags are ignored.
BOOL PrintWindow(HWND hwnd, HDC dc, UINT) {
  QWidget* widget = wf::fw::widgetOf(hwnd);
  CDC::State* state = wf::fw::dcState(dc);
  if (!widget || !state || state->target != CDC::State::Target::Memory ||
      !state->data[CDC::State::BitmapSlot])
    return FALSE;
  const QImage shot = widget->grab().toImage();
  // The temporary painter ends at the end of the statement, so the image is complete before TRUE
  // is returned.
  QPainter(&state->data[CDC::State::BitmapSlot]->image).drawImage(0, 0, shot);
  return TRUE;
}

// Takes ownership of a live handle that no CDC owns. The cached view is dropped because this
// object now answers FromHandle. Fails when this object already holds a context or another CDC
// owns the handle.
BOOL CDC::Attach(HDC dc) {
  State* state = wf::fw::dcState(dc);
  if (m_hDC || !state || state->owner) return FALSE;
  state->owner = this;
  state->handleView.reset();
  m_hDC = state;
  owns_ = true;
  return TRUE;
}

// Hands the handle back without deleting it. An owned state becomes unowned again, so FromHandle
// and the free DeleteDC treat it as free.
HDC CDC::Detach() {
  State* state = static_cast<State*>(std::exchange(m_hDC, nullptr));
  if (state && owns_) state->owner = nullptr;
  owns_ = false;
  return state;
}

// An owned state is deleted through its owner so that the owner's handle is cleared too. An
// unowned state is deleted directly.
BOOL DeleteDC(HDC dc) {
  CDC::State* state = wf::fw::dcState(dc);
  if (!state) return FALSE;
  if (state->owner) return state->owner->DeleteDC();
  delete state;
  return TRUE;
}

namespace {

// Refuses a null context, a null object, an object with no data, or data of another kind. It
// returns what the slot held before, as reported by selected, and then stores the new data.
template <class T>
T* selectInto(CDC::State* state, CDC::State::Slot slot, T* object, GdiData::Kind kind) {
  if (!state || !object) return nullptr;
  auto d = wf::fw::gdiData(object->m_hObject);
  if (!d || d->kind != kind) return nullptr;
  auto* old = static_cast<T*>(state->selected(slot));
  state->data[slot] = std::move(d);
  return old;
}

CDC::State* stateOf(HDC dc) {
  return wf::fw::dcState(dc);
}

// Converts exclusive right and bottom edges to a size: left 10, right 30 gives width 20.
QRect qRect(int left, int top, int right, int bottom) {
  return QRect(left, top, right - left, bottom - top);
}

// One line's box, measured as DrawText measures.
QSize textSize(const QFontMetrics& fm, const QString& text) {
  return fm.boundingRect(QRect(), Qt::TextSingleLine | Qt::AlignLeft, text).size();
}

}  // namespace

CPen* CDC::SelectObject(CPen* pen) {
  return selectInto(stateOf(m_hDC), State::PenSlot, pen, GdiData::Kind::Pen);
}
CBrush* CDC::SelectObject(CBrush* brush) {
  return selectInto(stateOf(m_hDC), State::BrushSlot, brush, GdiData::Kind::Brush);
}
CFont* CDC::SelectObject(CFont* font) {
  return selectInto(stateOf(m_hDC), State::FontSlot, font, GdiData::Kind::Font);
}
// Bitmaps can be selected only into memory contexts; any other target returns null.
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  State* state = stateOf(m_hDC);
  if (!state || state->target != State::Target::Memory) return nullptr;
  return selectInto(state, State::BitmapSlot, bitmap, GdiData::Kind::Bitmap);
}

CBitmap* CDC::GetCurrentBitmap() const {
  State* state = stateOf(m_hDC);
  return state ? static_cast<CBitmap*>(state->selected(State::BitmapSlot)) : nullptr;
}
CFont* CDC::GetCurrentFont() const {
  State* state = stateOf(m_hDC);
  return state ? static_cast<CFont*>(state->selected(State::FontSlot)) : nullptr;
}

// Returns the previous colour, or CLR_INVALID with no live context.
COLORREF CDC::SetTextColor(COLORREF color) {
  State* state = stateOf(m_hDC);
  return state ? std::exchange(state->textColor, color) : CLR_INVALID;
}
COLORREF CDC::SetBkColor(COLORREF color) {
  State* state = stateOf(m_hDC);
  return state ? std::exchange(state->bkColor, color) : CLR_INVALID;
}
// Only TRANSPARENT and OPAQUE are accepted. Any other mode leaves the mode as it was and returns
// 0.
int CDC::SetBkMode(int mode) {
  State* state = stateOf(m_hDC);
  if (!state || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(state->bkMode, mode);
}

// Moves the current position without drawing and returns the old one, or (0,0) with no context.
CPoint CDC::MoveTo(int x, int y) {
  State* state = stateOf(m_hDC);
  if (!state) return {};
  QPoint old = std::exchange(state->position, QPoint(x, y));
  return {old.x(), old.y()};
}

// The position moves to the end point even when nothing is drawn, as with a null pen, a
// zero-length line or a failed paint. Pens wider than 1 use Qt's line. Thinner lines are plotted
// by Bresenham stepping, which leaves out the end point. Example: from (0,0) to (3,1) this gives
// dx 3, dy -1 and err 2, and plots (0,0), (1,0), (2,1).
BOOL CDC::LineTo(int x, int y) {
  State* state = stateOf(m_hDC);
  if (!state) return FALSE;
  const QPoint from = std::exchange(state->position, QPoint(x, y));
  const QPen pen = state->data[State::PenSlot]->pen;
  if (pen.style() == Qt::NoPen || from == QPoint(x, y)) return TRUE;
  return state->paint([&](QPainter& p) {
    p.setPen(pen);
    if (pen.width() > 1) {
      p.drawLine(from, QPoint(x, y));
      return;
    }
    // The pixels of the line from its first point up to, not including, its last.
    QPolygon points;
    int x0 = from.x(), y0 = from.y();
    const int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
    const int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
    // dy is kept negative, so err holds both axis errors in one sum; each step moves x, y or both.
    int err = dx + dy;
    while (x0 != x || y0 != y) {
      points << QPoint(x0, y0);
      const int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x0 += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y0 += sy;
      }
    }
    p.drawPoints(points);
  });
}

// An empty or inverted rectangle draws nothing and still succeeds. The brush fills the whole
// rectangle. Qt's 1-pixel drawRect spans width+1 pixels, so the outline is shrunk by one. Example:
// 10,10,20,20 fills pixels 10 to 19, and QRect(10,10,9,9) outlines the same pixels.
BOOL CDC::Rectangle(int left, int top, int right, int bottom) {
  State* state = stateOf(m_hDC);
  if (!state) return FALSE;
  if (right <= left || bottom <= top) return TRUE;
  const QPen pen = state->data[State::PenSlot]->pen;
  const QBrush brush = state->data[State::BrushSlot]->brush;
  return state->paint([&](QPainter& p) {
    p.fillRect(qRect(left, top, right, bottom), brush);
    if (pen.style() == Qt::NoPen) return;
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // An outline on the outermost pixels of the rectangle, right and bottom edges excluded.
    p.drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
  });
}

// Uses the brush passed in, not the selected one. It does nothing when the context, rectangle or
// brush data is missing, or when that data is not a brush.
void CDC::FillRect(LPCRECT rect, CBrush* brush) {
  State* state = stateOf(m_hDC);
  auto d = brush ? wf::fw::gdiData(brush->m_hObject) : nullptr;
  if (!state || !rect || !d || d->kind != GdiData::Kind::Brush) return;
  state->paint(
      [&](QPainter& p) { p.fillRect(qRect(rect->left, rect->top, rect->right, rect->bottom), d->brush); });
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF color) {
  if (rect) FillSolidRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, color);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
  State* state = stateOf(m_hDC);
  if (!state) return;
  // Filling also sets the background colour: text drawn next sits on the filled colour.
  state->bkColor = color;
  state->paint([&](QPainter& p) { p.fillRect(QRect(x, y, cx, cy), wf::fw::toQColor(color)); });
}

// Only memory contexts with a bitmap can be read. A point outside the image gives CLR_INVALID.
COLORREF CDC::GetPixel(int x, int y) const {
  State* state = stateOf(m_hDC);
  if (!state || state->target != State::Target::Memory || !state->data[State::BitmapSlot]) return CLR_INVALID;
  const QImage& image = state->data[State::BitmapSlot]->image;
  if (!image.valid(x, y)) return CLR_INVALID;
  return wf::fw::fromQColor(image.pixelColor(x, y));
}

// Returns the requested colour, not a value read back from the image.
COLORREF CDC::SetPixel(int x, int y, COLORREF color) {
  State* state = stateOf(m_hDC);
  if (!state || state->target != State::Target::Memory || !state->data[State::BitmapSlot]) return CLR_INVALID;
  QImage& image = state->data[State::BitmapSlot]->image;
  if (!image.valid(x, y)) return CLR_INVALID;
  image.setPixelColor(x, y, wf::fw::toQColor(color));
  return color;
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int xSrc, int ySrc, DWORD rop) {
  return StretchBlt(x, y, width, height, source, xSrc, ySrc, width, height, rop);
}

// Only SRCCOPY from a memory context that holds a bitmap is done; any other raster operation or
// source fails. The source rectangle is scaled to the destination rectangle. Source composition
// replaces the destination pixels, alpha included, instead of blending with them.
BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* source, int xSrc, int ySrc, int srcWidth,
                     int srcHeight, DWORD rop) {
  State* state = stateOf(m_hDC);
  State* from = source ? stateOf(source->m_hDC) : nullptr;
  if (!state || !from || rop != SRCCOPY || from->target != State::Target::Memory ||
      !from->data[State::BitmapSlot])
    return FALSE;
  if (width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0) return FALSE;
  // A copy first: source and destination may be the same bitmap.
  const QImage part = from->data[State::BitmapSlot]->image.copy(xSrc, ySrc, srcWidth, srcHeight);
  return state->paint([&](QPainter& p) {
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRect(x, y, width, height), part);
  });
}

// Fails when the icon gives no image.
BOOL CDC::DrawIcon(int x, int y, HICON icon) {
  State* state = stateOf(m_hDC);
  const QImage picture = wf::fw::iconImage(icon);
  if (!state || picture.isNull()) return FALSE;
  return state->paint([&](QPainter& p) { p.drawImage(QPoint(x, y), picture); });
}

// y is the top of the text, while Qt draws from the baseline, so the ascent is added. In OPAQUE
// mode the text's one-line box at that top-left is first filled with the background colour.
BOOL CDC::TextOut(int x, int y, const CString& text) {
  State* state = stateOf(m_hDC);
  if (!state) return FALSE;
  const QString s = QString::fromStdString(text.str());
  return state->paint([&](QPainter& p) {
    // The metrics come from the painter's device, so a printer's resolution counts.
    const QFontMetrics fm(p.font(), p.device());
    if (state->bkMode == OPAQUE)
      p.fillRect(QRect(QPoint(x, y), textSize(fm, s)), wf::fw::toQColor(state->bkColor));
    p.setPen(wf::fw::toQColor(state->textColor));
    p.drawText(QPoint(x, y + fm.ascent()), s);
  });
}

// Horizontal alignment: DT_CENTER beats DT_RIGHT, which beats left. Vertical flags apply only to
// single-line text; other text starts at the top. An & marks a mnemonic unless DT_NOPREFIX is
// given. DT_CALCRECT only measures: it keeps left and top, moves right and bottom to fit the text,
// and draws nothing. The result is the text's height, or 0 when drawing failed.
int CDC::DrawText(const CString& text, LPRECT rect, UINT format) {
  State* state = stateOf(m_hDC);
  if (!state || !rect) return 0;
  int flags = (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  if (format & DT_SINGLELINE) {
    flags |= Qt::TextSingleLine;
    flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
  } else {
    flags |= Qt::AlignTop;
  }
  if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
  if (!(format & DT_NOPREFIX)) flags |= Qt::TextShowMnemonic;
  const QString s = QString::fromStdString(text.str());
  const QRect box = qRect(rect->left, rect->top, rect->right, rect->bottom);
  QFontMetrics fm(state->font(), state->device());
  const QRect needed = fm.boundingRect(box, flags, s);
  if (format & DT_CALCRECT) {
    rect->right = rect->left + needed.width();
    rect->bottom = rect->top + needed.height();
    return needed.height();
  }
  const bool drawn = state->paint([&](QPainter& p) {
    if (!(format & DT_NOCLIP)) p.setClipRect(box);
    // The background covers only the measured text box, not the whole rectangle.
    if (state->bkMode == OPAQUE) p.fillRect(needed, wf::fw::toQColor(state->bkColor));
    p.setPen(wf::fw::toQColor(state->textColor));
    p.drawText(box, flags, s);
  });
  return drawn ? needed.height() : 0;
}

// Measured with the context's current font; gives an empty size with no context.
CSize CDC::GetTextExtent(const CString& text) const {
  State* state = stateOf(m_hDC);
  if (!state) return {};
  const QSize size =
      textSize(QFontMetrics(state->font(), state->device()), QString::fromStdString(text.str()));
  return {size.width(), size.height()};
}

BOOL CDC::GetTextMetrics(TEXTMETRIC* metrics) const {
  State* state = stateOf(m_hDC);
  if (!state || !metrics) return FALSE;
  const QFont font = state->font();
  QFontMetrics fm(font, state->device());
  metrics->tmAscent = fm.ascent();
  metrics->tmDescent = fm.descent();
  metrics->tmHeight = fm.ascent() + fm.descent();
  // Example: ascent 13, descent 3 and pixel size 13 give height 16 and internal leading 3.
  metrics->tmInternalLeading = std::max(0, metrics->tmHeight - font.pixelSize());
  metrics->tmExternalLeading = std::max(0, fm.leading());
  // The letters' average, as the dialog base units measure it: a font's own
  // figure (Qt's) averages every glyph it has and says little of its text.
  metrics->tmAveCharWidth = wf::fw::averageLetterWidth(fm);
  metrics->tmMaxCharWidth = fm.maxWidth();
  metrics->tmWeight = font.weight();
  return TRUE;
}

// A printer answers from its device, and 0 when it has none. Unknown indexes give 0 on every
// target.
int CDC::GetDeviceCaps(int index) const {
  State* state = stateOf(m_hDC);
  if (!state) return 0;
  if (state->target == State::Target::Printer) {
    QPaintDevice* d = state->device();
    if (!d) return 0;
    switch (index) {
      case HORZRES:
        return d->width();
      case VERTRES:
        return d->height();
      case HORZSIZE:
        return d->widthMM();
      case VERTSIZE:
        return d->heightMM();
      case LOGPIXELSX:
        return d->logicalDpiX();
      case LOGPIXELSY:
        return d->logicalDpiY();
      case BITSPIXEL:
        return 24;
      case PLANES:
        return 1;
      default:
        return 0;
    }
  }
  // Every other context has the screen's capabilities.
  switch (index) {
    case HORZRES:
      return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES:
      return GetSystemMetrics(SM_CYSCREEN);
    case HORZSIZE:
      // Converts pixels to millimetres at 96 dpi, with 25.4 mm per inch written as 254/10.
      // Example: 1920 * 254 / 960 = 508 mm.
      return GetSystemMetrics(SM_CXSCREEN) * 254 / (wf::fw::kScreenDpi * 10);
    case VERTSIZE:
      return GetSystemMetrics(SM_CYSCREEN) * 254 / (wf::fw::kScreenDpi * 10);
    case LOGPIXELSX:
    case LOGPIXELSY:
      return wf::fw::kScreenDpi;
    case BITSPIXEL:
      return 32;
    case PLANES:
      return 1;
    default:
      return 0;
  }
}

// The Widget target is used only when the window's widget is inside its paint handler. Otherwise
// the target is Measure, and drawing is accepted but not shown. The widget pointer is stored in
// both cases.
CPaintDC::CPaintDC(CWnd* window) {
  auto* widget = window ? wf::fw::widgetOf(window->m_hWnd) : nullptr;
  auto* state = new State(widget && widget->painting() ? State::Target::Widget : State::Target::Measure);
  state->widget = widget;
  adopt(state);
}

// Always a Measure context: drawing is accepted and dropped, while text measuring works.
CClientDC::CClientDC(CWnd* window) {
  auto* state = new State(State::Target::Measure);
  state->widget = window ? wf::fw::widgetOf(window->m_hWnd) : nullptr;
  adopt(state);
}
