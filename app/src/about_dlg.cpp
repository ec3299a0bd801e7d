/*
 * Shows the About box: the version control gets text read from the program's own version record,
 * and an icon steps through a busy animation on a timer. WFReadFileVersionText takes a query,
 * removes the block prefix from its front, looks that name up in the file's version info and
 * returns the value with commas turned into dots. OnInitDialog builds the query from the prefix
 * plus the control's design-time text, then starts the timer. OnTimer keeps the icon it last
 * loaded in m_current until the next tick or the destructor frees it. OnClose, OnOK and OnCancel
 * each kill the timer before ending the dialog.
 */
#include "app/about_dlg.h"

#include <algorithm>

#include "app/more_info_dlg.h"
#include "app/wf_app.h"
#include "framework/controls.h"
#include "framework/gdi.h"
#include "platform/version_info.h"
#include "wfresdll_ids.h"

namespace {
constexpr UINT kIconTimer = 2;
constexpr UINT kIconTick = 200;
// Id -1 of the template, kept as 16 bits; the icon is the first such control.
constexpr int kIconControl = 0xFFFF;

}  // namespace

std::optional<std::string> WFReadFileVersionText(const char* file, const std::string& query) {
  if (!file || !*file) return std::nullopt;
  // The record holds one block of strings: the name after the block's
  // prefix names the value.
  CString prefix;
  prefix.LoadString(wfresdll::IDS_BLOCK_PREFIX);
  std::string name = query;
  // A query that begins with the prefix loses it, so prefix + "X" looks up "X"; with an empty
  // prefix nothing is removed.
  if (const std::string p = prefix.str(); !p.empty() && name.compare(0, p.size(), p) == 0)
    name.erase(0, p.size());
  // A query that was only the prefix names no value.
  if (name.empty()) return std::nullopt;
  const wf::VersionRead read = wf::readVersionInfo(file);
  if (read.status != wf::VersionStatus::Found) return std::nullopt;
  const std::string* value = read.info.value(name);
  if (!value || value->empty()) return std::nullopt;
  std::string text = *value;
  std::replace(text.begin(), text.end(), ',', '.');
  return text;
}

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
ON_WM_TIMER()
ON_WM_CLOSE()
ON_BN_CLICKED(wfresdll::IDC_ABOUT_MORE_INFO, OnMoreInfo)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg(CWnd* parent) : CDialog(wfresdll::IDD_ABOUT, parent) {}

CAboutDlg::~CAboutDlg() {
  if (m_current) DestroyIcon(m_current);
}

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CenterWindow();
  CFilename program;
  CWFApp::GetModuleFilename(program);
  CString prefix;
  prefix.LoadString(wfresdll::IDS_BLOCK_PREFIX);
  CString name;
  GetDlgItemText(wfresdll::IDC_ABOUT_VERSION, name);
  // When nothing is found, the control keeps its design-time text.
  if (auto version = WFReadFileVersionText(program.GetPath().str().c_str(), prefix.str() + name.str()))
    SetDlgItemText(wfresdll::IDC_ABOUT_VERSION, version->c_str());
  m_icon = wfresdll::IDI_BUSY1;
  SetTimer(kIconTimer, kIconTick);
  return TRUE;
}

void CAboutDlg::OnTimer(UINT_PTR id) {
  if (id != kIconTimer) return;
  HICON icon = LoadIcon(nullptr, m_icon);
  if (auto* picture = dynamic_cast<CStatic*>(GetDlgItem(kIconControl))) {
    picture->SetIcon(icon);
  }
  // The old icon is released only after the control holds the new one.
  if (m_current) DestroyIcon(m_current);
  m_current = icon;
  m_shown = m_icon;
  // Ids count up from IDI_BUSY1 and wrap after IDI_BUSY6.
  m_icon = m_icon == wfresdll::IDI_BUSY6 ? wfresdll::IDI_BUSY1 : m_icon + 1;
}

void CAboutDlg::stopAnimation() {
  KillTimer(kIconTimer);
}

void CAboutDlg::OnClose() {
  stopAnimation();
  CDialog::OnCancel();
}

void CAboutDlg::OnOK() {
  stopAnimation();
  CDialog::OnOK();
}

void CAboutDlg::OnCancel() {
  stopAnimation();
  CDialog::OnCancel();
}

void CAboutDlg::OnMoreInfo() {
  CMoreInfoDlg more(this);
  more.DoModal();
}
