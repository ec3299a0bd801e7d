/*
 * Picks the bitmap the status view shows: the icon's first hard-error bitmap, else IDB_PRINTER,
 * each raised by 1000 when tray 7105 is attached; the show call also learns whether no hard error
 * exists.
 */
#include "keystone/ky_status.h"

#include "common/printer_icon.h"
#include "kyguidll_ids.h"

namespace {
constexpr UINT kOptionalTray = 7105;
constexpr UINT kWithOptionalTray = 1000;
}  // namespace

UINT CKYStatus::GetPictureId() const {
  if (!m_pIcon) return kyguidll::IDB_PRINTER;
  const UINT hardError = m_pIcon->Get1stHardErrorBMP();
  UINT id = hardError ? hardError : kyguidll::IDB_PRINTER;
  if (m_pIcon->GetTrayAttached(kOptionalTray)) id += kWithOptionalTray;
  return id;
}

void CKYStatus::CreatePrinterGraphic() {
  const bool hardError = m_pIcon && m_pIcon->Get1stHardErrorBMP() != 0;
  ShowPrinterPicture(GetPictureId(), !hardError);
}

int CKYStatus::DecodeImage(CDC*, CPoint) {
  return 1;
}
