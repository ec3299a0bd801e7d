/*
 * A modeless splash dialog centred on the screen shows one of two bitmaps, the OEM one when the
 * application reports an OEM install, stretched over its client area. After its timer fires once,
 * it shows the main window, destroys itself and clears the application's splash flag.
 */
#include "app/splash_wnd.h"

#include "app/wf_app.h"
#include "framework/dc.h"
#include "framework/gdi.h"
#include "wfresdll_ids.h"

namespace {
constexpr UINT kSplashTimer = 6;
constexpr UINT kSplashTime = 7000;
constexpr int kWidth = 550;
constexpr int kHeight = 225;
}  // namespace

BEGIN_MESSAGE_MAP(CSplashWnd, CDialog)
ON_WM_PAINT()
ON_WM_TIMER()
END_MESSAGE_MAP()

BOOL CSplashWnd::Create() {
  return CDialog::Create(wfresdll::IDD_SPLASH, nullptr);
}

BOOL CSplashWnd::OnInitDialog() {
  CDialog::OnInitDialog();
  CWFApp* app = WFGetWFApp();
  m_oem = app ? app->GetOEMInstall() : FALSE;
  // Centres the fixed size on the primary screen, e.g. 1920×1080 gives x = (1920−550)/2 = 685 and
  // y = (1080−225)/2 = 427; SWP_NOACTIVATE leaves the focus where it was.
  SetWindowPos(0, (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2, (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2,
               kWidth, kHeight, SWP_SHOWWINDOW | SWP_NOZORDER | SWP_NOACTIVATE);
  m_timer = SetTimer(kSplashTimer, kSplashTime);
  return TRUE;
}

void CSplashWnd::OnPaint() {
  CPaintDC dc(this);
  CBitmap picture;
  if (!picture.LoadBitmap(m_oem ? wfresdll::IDB_SPLASH_OEM : wfresdll::IDB_SPLASH)) return;
  BITMAP info{};
  picture.GetBitmap(&info);
  CDC memory;
  memory.CreateCompatibleDC(&dc);
  CBitmap* old = memory.SelectObject(&picture);
  RECT client{};
  GetClientRect(&client);
  dc.StretchBlt(0, 0, client.right, client.bottom, &memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
  // The old bitmap goes back before the memory DC is destroyed, so the picture is not left
  // selected in it.
  memory.SelectObject(old);
}

void CSplashWnd::OnTimer(UINT_PTR id) {
  if (id != kSplashTimer) return;
  KillTimer(kSplashTimer);
  CWFApp* app = WFGetWFApp();
  if (app && app->m_pMainWnd) {
    // The main window is shown only here, once the splash time is up.
    app->m_pMainWnd->ShowWindow(SW_SHOW);
    app->m_pMainWnd->UpdateWindow();
  }
  DestroyWindow();
  if (app) app->SetSplashShowing(FALSE);
}
