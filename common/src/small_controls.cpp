/*
 * Three small child controls built on STATIC windows. `CStaticBMP` copies a picture into a bitmap
 * of its own size, centred and cut to fit, and draws an optional bevel into it. `CROPButton`
 * paints a coloured lamp, and while in state 2 it joins the application's blink list so that
 * `WM_WF_BLINK` toggles it lit and dark. `CGasGauge` fills its client area from the bottom in
 * proportion to a 0–100 level and switches colour at a warning level. Shared helpers select GDI
 * objects into contexts and restore the previous ones afterwards.
 */
#include "common/small_controls.h"

#include <algorithm>
#include <string>

#include "common/app_services.h"

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kLightGrey = 0xC0C0C0;
constexpr COLORREF kDarkGrey = 0x808080;
constexpr COLORREF kGreenLamp = 0x00FF00;
constexpr COLORREF kAmberLamp = 0x008CF4;

// A memory context holding `bitmap` while it lives.
class BitmapContext {
 public:
  // A null argument makes the memory context compatible with the screen.
  explicit BitmapContext(CBitmap& bitmap) {
    dc.CreateCompatibleDC(nullptr);
    previous_ = dc.SelectObject(&bitmap);
  }
  ~BitmapContext() {
    // Putting the old bitmap back frees `bitmap` to be selected into another context or deleted.
    if (previous_) dc.SelectObject(previous_);
  }
  BitmapContext(const BitmapContext&) = delete;
  BitmapContext& operator=(const BitmapContext&) = delete;
  CDC dc;

 private:
  CBitmap* previous_ = nullptr;
};

// Rectangle with the context's pen and a solid brush of `colour`.
void drawRectangle(CDC& dc, const RECT& rect, COLORREF colour) {
  // The brush is deselected before it is destroyed at scope end.
  CBrush brush(colour);
  CBrush* previous = dc.SelectObject(&brush);
  dc.Rectangle(&rect);
  dc.SelectObject(previous);
}

BOOL createChildStatic(CWnd& wnd, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return wnd.Create("STATIC", "", WS_CHILD | style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent, id);
}

CRect clientRect(const CWnd& wnd) {
  CRect client;
  wnd.GetClientRect(&client);
  return client;
}

// Start of a picture of `size` pixels in `room` with margin `margin`; a
// picture that does not fit is cut to the room inside the margins.
int placePicture(LONG& size, int room, int margin) {
  // With size 40, room 50 and margin 2, 40 < 46 gives a start of 2 + 5 = 7; size 60 is cut to 46
  // and starts at 2.
  if (size < room - 2 * margin) return margin + (room - size) / 2;
  size = room - 2 * margin;
  return margin;
}

}  // namespace

// --- CStaticBMP ---

BEGIN_MESSAGE_MAP(CStaticBMP, CWnd)
ON_WM_PAINT()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CStaticBMP::~CStaticBMP() {
  // While this class is still whole, so its own destroy handler runs.
  DestroyWindow();
}

BOOL CStaticBMP::CreateBMPControl(HDC source, UINT state, const RECT& rect, CWnd* parent, UINT id) {
  if (!createChildStatic(*this, 0, rect, parent, id)) return FALSE;
  m_state = state;
  UpdateImage(source);
  ShowWindow(SW_SHOW);
  return TRUE;
}

// The bitmap is selected into a temporary context only for the call, then restored.
BOOL CStaticBMP::CreateBMPControl(CBitmap& bitmap, UINT state, const RECT& rect, CWnd* parent, UINT id) {
  BitmapContext source(bitmap);
  return CreateBMPControl(source.dc.GetSafeHdc(), state, rect, parent, id);
}

void CStaticBMP::UpdateImage(HDC source) {
  CDC* sourceDc = CDC::FromHandle(source);
  CBitmap* picture = sourceDc ? sourceDc->GetCurrentBitmap() : nullptr;
  BITMAP info;
  // With no window, no bitmap selected in the source, or unreadable bitmap details, the shown
  // image stays as it was.
  if (!m_hWnd || !picture || !picture->GetBitmap(&info)) return;
  // State 3 uses the whole client area, with no margin and, in `ImageState`, no bevel.
  const int margin = m_state == 3 ? 0 : 2;
  const CRect client = clientRect(*this);
  LONG width = info.bmWidth;
  LONG height = info.bmHeight;
  const int x = placePicture(width, client.Width(), margin);
  const int y = placePicture(height, client.Height(), margin);

  CBitmap image;
  // The new bitmap has the client's size and the source's planes and colour depth.
  if (!image.CreateBitmap(client.Width(), client.Height(), info.bmPlanes, info.bmBitsPixel, nullptr)) return;
  {
    BitmapContext target(image);
    // The background takes the colour of the source's top-left pixel, so the area around a small
    // picture matches its corner; its outline uses the context's current pen.
    drawRectangle(target.dc, client, sourceDc->GetPixel(0, 0));
    // A client smaller than both margins leaves no room to copy into.
    if (width > 0 && height > 0) target.dc.BitBlt(x, y, width, height, sourceDc, 0, 0, SRCCOPY);
  }
  m_image.DeleteObject();
  // The new handle moves into `m_image`, and `image` is left empty for its destructor.
  m_image.Attach(image.Detach());
  // The bevel is drawn into the image itself, so each new image needs it again.
  ImageState(m_state);
  Invalidate(TRUE);
  UpdateWindow();
}

UINT CStaticBMP::ImageState(UINT state) {
  m_state = state;
  // Only the state is recorded when there is no bevel to draw or nothing to draw it on.
  if (state == 3 || !m_image.GetSafeHandle() || !m_hWnd) return state;
  const CRect client = clientRect(*this);
  // These are the last pixel coordinates: a 20×10 client gives w = 19 and h = 9.
  const int w = client.Width() - 1;
  const int h = client.Height() - 1;
  const bool sunken = state == 1;
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
  const COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  struct Line {
    CPoint from, corner, to;
    COLORREF colour;
  };
  // Two rings, outer then inner; each call overwrites the same pixels, so switching between sunken
  // and raised replaces the old bevel completely.
  const Line lines[] = {
      {{0, h}, {0, 0}, {w, 0}, sunken ? shadow : highlight},
      {{w, 0}, {w, h}, {0, h}, sunken ? highlight : shadow},
      {{1, h - 1}, {1, 1}, {w - 1, 1}, sunken ? kBlack : face},
      {{w - 1, 1}, {w - 1, h - 1}, {1, h - 1}, sunken ? face : kBlack},
  };
  BitmapContext target(m_image);
  for (const Line& line : lines) {
    CPen pen(PS_SOLID, 1, line.colour);
    CPen* previous = target.dc.SelectObject(&pen);
    target.dc.MoveTo(line.from.x, line.from.y);
    target.dc.LineTo(line.corner.x, line.corner.y);
    target.dc.LineTo(line.to.x, line.to.y);
    target.dc.SelectObject(previous);
  }
  return state;
}

void CStaticBMP::OnPaint() {
  CPaintDC dc(this);
  // Before any image exists, the paint context still validates the area but nothing is drawn.
  if (!m_image.GetSafeHandle()) return;
  const CRect client = clientRect(*this);
  BitmapContext image(m_image);
  dc.BitBlt(0, 0, client.Width(), client.Height(), &image.dc, 0, 0, SRCCOPY);
}

void CStaticBMP::OnDestroy() {
  // The image is freed together with the window; the destructor destroys the window first so that
  // this runs.
  m_image.DeleteObject();
  CWnd::OnDestroy();
}

// --- CROPButton ---

BEGIN_MESSAGE_MAP(CROPButton, CWnd)
ON_MESSAGE(WM_WF_BLINK, OnWfBlink)
ON_WM_PAINT()
END_MESSAGE_MAP()

CROPButton::~CROPButton() {
  // Only a blinking lamp is on the blink list.
  if (m_state != 2) return;
  if (WFAppServices* app = WFGetApp()) app->RemoveFromBlinkList(this);
}

BOOL CROPButton::CreateROPButton(UINT colour, UINT state, const RECT& rect, CWnd* parent, UINT id) {
  if (!createChildStatic(*this, 0, rect, parent, id)) return FALSE;
  m_colour = colour;
  // Resetting to 0 makes `SetState` register a blinking start; an initial state of 0 returns at
  // once with nothing to do.
  m_state = 0;
  SetState(state);
  ShowWindow(SW_SHOW);
  return TRUE;
}

UINT CROPButton::SetState(UINT state) {
  if (state == m_state) return state;
  WFAppServices* app = WFGetApp();
  if (state == 2) {
    // A lamp starts blinking lit.
    m_phase = TRUE;
    if (app) app->AddToBlinkList(this);
  }
  // Leaving state 2 takes the lamp off the list; the early return above means it is never added
  // and removed in one call.
  if (m_state == 2 && app) app->RemoveFromBlinkList(this);
  m_state = state;
  Invalidate(TRUE);
  UpdateWindow();
  return state;
}

LRESULT CROPButton::OnWfBlink(WPARAM, LPARAM) {
  // Each blink message flips the phase, and the repaint comes with the next paint cycle.
  m_phase = !m_phase;
  Invalidate(TRUE);
  return 0;
}

void CROPButton::OnPaint() {
  CPaintDC dc(this);
  // State 0 is always dark, state 2 alternates, and any other state is lit; colour 0 is green,
  // anything else amber.
  const bool dark = m_state == 0 || (m_state == 2 && !m_phase);
  const COLORREF colour = dark ? kDarkGrey : m_colour == 0 ? kGreenLamp : kAmberLamp;
  drawRectangle(dc, clientRect(*this), colour);
}

// --- CGasGauge ---

BEGIN_MESSAGE_MAP(CGasGauge, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

BOOL CGasGauge::InitGauge(CWnd* parent, CRect rect, UINT warningLevel, UINT id) {
  if (!createChildStatic(*this, 10, rect, parent, id)) return FALSE;
  m_warningLevel = warningLevel;
  // The level's text starts as "0%" until `SetLevel` runs.
  tellLevel();
  return TRUE;
}

void CGasGauge::SetLevel(UINT level) {
  // The comparison comes before clamping, so 150 against a stored 100 still stores 100 and
  // repaints.
  if (level == m_level) return;
  m_level = std::min(level, 100U);
  // Before the window exists the level is only stored; `InitGauge` writes its text.
  if (!m_hWnd) return;
  tellLevel();
  Invalidate(TRUE);
}

// The level as the window's text, which the gauge does not draw: what it
// tells a reader of the page.
void CGasGauge::tellLevel() {
  SetWindowText((std::to_string(m_level) + "%").c_str());
}

void CGasGauge::OnPaint() {
  CPaintDC dc(this);
  const CRect client = clientRect(*this);
  // A height of 80 at level 25 fills the bottom 20 pixels and leaves 60 grey above.
  const int filled = client.Height() * static_cast<int>(m_level) / 100;
  // At or below the warning level the warning colour is used: with a warning level of 10, level 10
  // is drawn in `m_warnColor`.
  const COLORREF colour = m_level > m_warningLevel ? m_fillColor : m_warnColor;
  drawRectangle(dc, CRect(client.left, client.bottom - filled, client.right, client.bottom), colour);
  drawRectangle(dc, CRect(client.left, client.top, client.right, client.bottom - filled), kLightGrey);
}
