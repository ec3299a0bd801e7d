// Virtual operations whose base behaviour is empty, and the base answers
// of the tray-level questions: a family whose printers report levels
// overrides them.
#include "common/printer_icon.h"

void CWFPrinterIcon::Serialize(void*) {}
void CWFPrinterIcon::AssertValid() const {}
void CWFPrinterIcon::Dump(void*) const {}
void CWFPrinterIcon::OnConnectionUpdated() {}
int CWFPrinterIcon::IgnorePaperSizeInGraphic() {
  return FALSE;
}
void CWFPrinterIcon::OnSetStatus(const char*, const char*) {}
void CWFPrinterIcon::SetTrackingJS(int) {}
void CWFPrinterIcon::OnRefresh() {}
short CWFPrinterIcon::GetSpoolBufferPercent(int, unsigned char*) {
  return 0;
}

// The base has no input or colour levels.
int CWFPrinterIcon::SupportInputLevels() {
  return FALSE;
}
int CWFPrinterIcon::SupportColorLevels() {
  return FALSE;
}
