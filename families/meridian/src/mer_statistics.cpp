/*
 * Adds job-tracking totals to the base page's statistics. The totals come from the icon, which
 * parses the job-statistics file on a thread. The page keeps that file's time in m_fileTime and
 * asks for a new parse only when the time changes. The Track box switches tracking, capture and
 * page-count updates on the icon, and applyEnabling keeps the job fields, Reset and Refresh in
 * step with tracking and admin rights.
 */
#include "meridian/mer_statistics.h"

#include "common/app_services.h"
#include "framework/ddx.h"
#include "meridian/meridian_icon.h"
#include "wfguidll_ids.h"

namespace {

constexpr UINT kJobControls[] = {wfguidll::IDC_JOB_LABEL2, wfguidll::IDC_JOB_TEXT2,  wfguidll::IDC_JOB_LABEL1,
                                 wfguidll::IDC_JOB_TEXT1,  wfguidll::IDC_JOB_LABEL3, wfguidll::IDC_JOB_TEXT3,
                                 wfguidll::IDC_JOB_LABEL4, wfguidll::IDC_JOB_TEXT4};
constexpr UINT kShown[] = {wfguidll::IDC_STATS_NOTE, wfguidll::IDC_TRACK_JOBS, wfguidll::IDC_JOB_LABEL1,
                           wfguidll::IDC_JOB_TEXT1,  wfguidll::IDC_JOB_LABEL2, wfguidll::IDC_JOB_TEXT2,
                           wfguidll::IDC_JOB_LABEL3, wfguidll::IDC_JOB_TEXT3,  wfguidll::IDC_JOB_LABEL4,
                           wfguidll::IDC_JOB_TEXT4};

// Returns 0 when there is no app; callers treat a time of 0 as no file.
std::time_t jsFiletime() {
  WFAppServices* app = WFGetApp();
  return app ? app->GetJSFiletime().GetTime() : 0;
}

}  // namespace

BEGIN_MESSAGE_MAP(CMerOStatistics, CPrtOStatistics)
END_MESSAGE_MAP()

CMerOStatistics::CMerOStatistics(CWFPrinterIcon* icon) : CPrtOStatistics(icon) {
  // Defaults are set first, so they stand when the icon is not a Meridian icon.
  ConstructorInit();
  m_pMerIcon = dynamic_cast<CWFMeridianIcon*>(icon);
  if (!m_pMerIcon) return;
  m_tracking = m_pMerIcon->GetTrackingJS() ? TRUE : FALSE;
  if (m_tracking) {
    m_pMerIcon->UpdatePageCounts(FALSE);
    m_pMerIcon->SetUseCapture(TRUE);
  }
  m_admin = m_pMerIcon->IsUserAdmin();
}

void CMerOStatistics::ConstructorInit() {
  CPrtOStatistics::ConstructorInit();
  m_tracking = FALSE;
  m_totalJobs = m_totalSheets = m_totalDuplex = 0;
  m_averageTime.Empty();
  m_fileTime = 0;
  m_admin = FALSE;
}

// Hours are not capped at a day: 3725 gives 01:02:05 and 90000 gives 25:00:00.
CString CMerOStatistics::FormatAverage(ULONG seconds) {
  ULONG rest = seconds;
  const ULONG hours = rest > 3599 ? rest / 3600 : 0;
  rest %= 3600;
  const ULONG minutes = rest > 59 ? rest / 60 : 0;
  rest %= 60;
  CString text;
  text.Format("%.02d:%.02d:%.02d", static_cast<int>(hours), static_cast<int>(minutes),
              static_cast<int>(rest));
  return text;
}

void CMerOStatistics::applyEnabling(bool trackBox) {
  if (!m_pMerIcon) return;
  auto enable = [this](int id, bool on) {
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(on ? TRUE : FALSE);
  };
  if (trackBox) enable(wfguidll::IDC_TRACK_JOBS, !m_pMerIcon->GetTurningTrackOn());
  for (UINT id : kJobControls) enable(id, m_tracking);
  // Reset needs admin rights and tracking off; Refresh needs only tracking off.
  enable(wfguidll::IDC_STATS_RESET, !m_tracking && m_admin);
  enable(wfguidll::IDC_STATS_REFRESH, !m_tracking);
}

void CMerOStatistics::DoDataExchange(CDataExchange* dx) {
  CPrtOStatistics::DoDataExchange(dx);
  ExchangeStatsInfo(dx);
  DDX_Check(dx, wfguidll::IDC_TRACK_JOBS, m_tracking);
  DDX_Text(dx, wfguidll::IDC_JOB_TEXT1, m_totalJobs);
  DDX_Text(dx, wfguidll::IDC_JOB_TEXT2, m_totalSheets);
  DDX_Text(dx, wfguidll::IDC_JOB_TEXT3, m_totalDuplex);
  DDX_Text(dx, wfguidll::IDC_JOB_TEXT4, m_averageTime);
}

BOOL CMerOStatistics::OnInitDialog() {
  for (UINT id : kShown)
    if (CWnd* control = GetDlgItem(id)) control->ShowWindow(SW_SHOWNA);
  applyEnabling(true);
  const std::time_t fileTime = jsFiletime();
  // Without a file, the box is not locked and no parse is started.
  if (m_pMerIcon && m_tracking && fileTime != 0) {
    m_pMerIcon->SetTurningTrackOn(TRUE);
    // Remembered first, so the refresh below starts no second read.
    m_fileTime = fileTime;
    UpdateData(FALSE);
    m_pMerIcon->ParseJSFileOnThread();
  }
  return CPrtOStatistics::OnInitDialog();
}

void CMerOStatistics::ExchangeStatsInfo(CDataExchange* dx) {
  // Only the load direction is handled; saving changes nothing here.
  if (dx->m_bSaveAndValidate || !m_pMerIcon) return;
  // The page counts stay the base's to fill; the rule below then decides Reset.
  CPrtOStatistics::ExchangeStatsInfo(dx);
  m_tracking = m_pMerIcon->GetTrackingJS() ? TRUE : FALSE;
  applyEnabling(true);
  if (m_tracking) {
    const std::time_t fileTime = jsFiletime();
    // OnInitDialog and OnTrackOn store the time they start a parse for, so this refresh does not
    // start the same parse again.
    if (fileTime != 0 && fileTime != m_fileTime) {
      m_fileTime = fileTime;
      m_pMerIcon->ParseJSFileOnThread();
    }
  }
  m_totalJobs = m_pMerIcon->GetTotalJobs();
  m_totalSheets = m_pMerIcon->GetTotalSheets();
  m_totalDuplex = m_pMerIcon->GetTotalDuplex();
  const ULONG average = m_pMerIcon->GetAverageSeconds();
  // 3725 seconds gives 1 hour, 2 minutes and 5 seconds.
  m_hours = static_cast<int>(average / 3600);
  m_minutes = static_cast<int>(average % 3600 / 60);
  m_seconds = static_cast<int>(average % 60);
  m_averageTime = FormatAverage(average);
}

void CMerOStatistics::OnTrackOn() {
  CPrtOStatistics::OnTrackOn();
  if (!m_pMerIcon) return;
  // Tracking is passed on as the base call left m_tracking.
  m_pMerIcon->SetTrackingJS(m_tracking);
  if (m_tracking) {
    const std::time_t fileTime = jsFiletime();
    // Without a file there is nothing to read, and the box must stay usable.
    if (fileTime != 0) m_pMerIcon->SetTurningTrackOn(TRUE);
    m_fileTime = fileTime;
    UpdateData(FALSE);
    m_pMerIcon->UpdatePageCounts(FALSE);
    m_pMerIcon->SetUseCapture(TRUE);
    if (fileTime != 0) m_pMerIcon->ParseJSFileOnThread();
  } else {
    // Turning tracking off also stops capture; no parse is needed.
    m_pMerIcon->SetTrackingJS(FALSE);
    m_pMerIcon->SetUseCapture(FALSE);
  }
  applyEnabling(true);
}
