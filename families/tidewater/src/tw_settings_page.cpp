/*
 * Runs the settings page's printer traffic on worker threads and reports back to the page by
 * posted messages. The page packs the printer handle, its own window, its table and the change
 * flags into a heap block. A worker takes ownership of that block, finds the printer's icon, and
 * holds the family mutex while it reads, sends or resets the table's rows. It then posts either an
 * update or a completion message. The page reloads its controls on an update, keeps per-row change
 * bits until a Set succeeds, and shows the table's failure string when a Set or Defaults fails.
 */
#include "tidewater/tw_settings_page.h"

#include <cstdint>
#include <memory>

#include "common/app_services.h"
#include "common/icon_guards.h"
#include "common/notebook_messages.h"
#include "common/printer_list.h"
#include "common/wait_guards.h"
#include "common/wait_objects.h"
#include "framework/control_styles.h"
#include "framework/shell_calls.h"
#include "platform/clock.h"
#include "prtgui/prt_open_dlg.h"
#include "wfguidll_ids.h"
#include "wfresdll_ids.h"

namespace tidewater {
namespace {

// What a worker tells its page once the printer is let go.
struct Report {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// wParam 1 marks success. On failure, lParam carries the table's string id for OnWfSetVarComplete
// to load.
Report setVarComplete(bool ok, const PageTable& table) {
  return ok ? Report{WM_WF_SETVARCOMPLETE, 1, 0}
            : Report{WM_WF_SETVARCOMPLETE, 0, static_cast<LPARAM>(table.failureString)};
}

// Runs `work` for the block's printer under its settings mutex, with the
// borrowed object when it is a Tidewater one (else null), then posts the
// report to the page while the notebook is open. A printer gone from the
// list, or of another family, ends the worker silently.
template <class Work>
UINT runWorker(void* parameter, Work work) {
  // Owns the block allocated by Start, so the block is freed on every return path.
  std::unique_ptr<SettingsBlock> block(static_cast<SettingsBlock*>(parameter));
  if (!block || !block->table) return 0;
  WFAppServices* app = WFGetApp();
  CWFPrinterList* list = app ? app->GetPrinterList() : nullptr;
  wf::IconLock icon(list ? list->FindPrinterIcon(block->printer) : nullptr, wf::kAdoptIconLock);
  // If the printer is no longer in the list, the worker ends without posting, so the page gets no
  // reply.
  if (!icon) return 0;
  if (auto* host = dynamic_cast<CTwSettingsHost*>(icon.get())) {
    Report report;
    {
      // The mutex and the borrowed object are released at the end of this scope, before the
      // message is posted.
      wf::HeldNamedMutex mutex(host->GetTidewaterMutex());
      wf::BorrowedPrinter object(icon.get());
      report = work(*icon, *host, dynamic_cast<WFTidewaterPrtObj*>(object.get()), *block);
    }
    // Posting is skipped when the notebook dialog has closed or the block has no page window.
    if (icon->GetOpenDlgHandle() && block->page)
      ::PostMessage(block->page, report.message, report.wParam, report.lParam);
  }
  return 0;
}

}  // namespace

UINT QuerySettings(void* parameter) {
  return runWorker(parameter, [](CWFPrinterIcon& icon, CTwSettingsHost& cache, WFTidewaterPrtObj* printer,
                                 const SettingsBlock& block) {
    // After the first failed read no more reads are tried, and every later readable row gets its
    // fallback instead. For rows A, B and C where B fails, A is read while B and C fall back. Rows
    // without a read get neither.
    bool answered = printer != nullptr;
    const bool ppds = printer && cache.GetPPDSCapable();
    for (const PageSetting& row : block.table->settings) {
      if (!row.read) continue;
      if (answered) {
        SettingCall call{*printer, cache, ppds};
        if (icon.BCEReturnCheck(row.read(call))) continue;
        answered = false;
      }
      if (row.unread) row.unread(cache);
    }
    // An update is posted even when reads failed, so the page shows whatever the cache now holds.
    return Report{WM_WF_UPDATEPAGE, 0, 0};
  });
}

UINT SendSettings(void* parameter) {
  return runWorker(parameter, [](CWFPrinterIcon& icon, CTwSettingsHost& cache, WFTidewaterPrtObj* printer,
                                 const SettingsBlock& block) {
    // Without the printer nothing was sent, though the page stored the values.
    if (!printer) return setVarComplete(false, *block.table);
    const auto& rows = block.table->settings;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Bit i of the flags belongs to row i. Rows that are unflagged or have no send are skipped.
      if (!rows[i].send || !(block.flags & (ChangeFlags{1} << i))) continue;
      SettingCall call{*printer, cache, false};
      // The first failed send stops the loop, and later flagged rows stay unsent.
      if (!icon.BCEReturnCheck(rows[i].send(call))) return setVarComplete(false, *block.table);
    }
    return setVarComplete(true, *block.table);
  });
}

UINT DefaultSettings(void* parameter) {
  return runWorker(parameter, [](CWFPrinterIcon& icon, CTwSettingsHost& cache, WFTidewaterPrtObj* printer,
                                 const SettingsBlock& block) {
    // Every row with a default is reset in the cache, but after the first failed send no further
    // rows are sent. Rows without a default are neither reset nor sent.
    bool ok = printer != nullptr;
    for (const PageSetting& row : block.table->settings) {
      if (!row.reset) continue;
      row.reset(cache);
      if (ok && row.send) {
        SettingCall call{*printer, cache, false};
        ok = icon.BCEReturnCheck(row.send(call)) != FALSE;
      }
    }
    return setVarComplete(ok, *block.table);
  });
}

}  // namespace tidewater

BEGIN_MESSAGE_MAP(CTwSettingsPage, CWFPropertyPage)
ON_MESSAGE(WM_WF_UPDATEPAGE, OnWfUpdate)
ON_MESSAGE(WM_WF_SETVARCOMPLETE, OnWfSetVarComplete)
END_MESSAGE_MAP()

CTwSettingsPage::CTwSettingsPage(UINT templateId, CWFPrinterIcon* icon, const tidewater::PageTable& table,
                                 Labels labels)
    : CWFPropertyPage(static_cast<int>(templateId), "VIREOE.HLP"),
      m_pIcon(icon),
      m_pSettings(dynamic_cast<CTwSettingsHost*>(icon)),
      m_table(table),
      m_labels(labels) {}

BOOL CTwSettingsPage::OnInitDialog() {
  CWFPropertyPage::OnInitDialog();
  // Change notifications are ignored until the first update reply sets this back to TRUE.
  m_bDataValid = FALSE;
  Start(wf::WorkKind::Background, &tidewater::QuerySettings, m_labels.query);
  // OnWfUpdate drops this count and restores the icon's status text when it reaches zero.
  if (m_pSettings) m_pSettings->AddPendingQuery();
  CString reading;
  reading.LoadString(wfguidll::IDS_BIDI_STATUS_STRING);
  ShowMessage(reading);
  return TRUE;
}

void CTwSettingsPage::Start(wf::WorkKind kind, UINT (*worker)(void*), const char* label,
                            tidewater::ChangeFlags flags) {
  WFAppServices* app = WFGetApp();
  // Without the app or the icon, no worker starts and no reply will come.
  if (!app || !m_pIcon) return;
  auto* block = new tidewater::SettingsBlock;
  block->printer = m_pIcon->GetPrinterHandle();
  block->page = GetSafeHwnd();
  block->table = &m_table;
  block->flags = flags;
  app->BeginThread(worker, block, 0, m_pIcon->BuildDescriptiveString(label), kind);
}

void CTwSettingsPage::ShowMessage(const CString& text) {
  if (auto* notebook = dynamic_cast<CPrtOpenDlg*>(GetParent())) notebook->UpdateMessage(text);
}

// The spin is first placed at the edit's top-right corner, 16 pixels wide and as tall as the edit.
// UDS_ALIGNRIGHT with SetBuddy then attaches it to the edit, and UDS_SETBUDDYINT keeps the edit's
// text equal to the position. If the edit is missing, the spin is not created.
void CTwSettingsPage::CreateSpin(CSpinButtonCtrl& spin, int buddy, short lower, short upper, int position) {
  CWnd* edit = GetDlgItem(buddy);
  if (!edit) return;
  CRect place;
  edit->GetWindowRect(&place);
  CPoint corner(place.right, place.top);
  ScreenToClient(&corner);
  spin.CreateEx(
      0, UPDOWN_CLASS, "",
      WS_CHILD | WS_VISIBLE | UDS_ARROWKEYS | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_WRAP | UDS_NOTHOUSANDS,
      corner.x, corner.y, 16, place.Height(), GetSafeHwnd());
  spin.SetRange(lower, upper);
  spin.SetBuddy(edit);
  spin.SetPos(position);
}

CString CTwSettingsPage::FamilyString(UINT id) const {
  // Loads from the icon's resource instance, so family string ids resolve there rather than in the
  // main module.
  wf::fw::ResourceHandleSwitch resources(m_pIcon ? m_pIcon->GetResourceInstance(0) : HINSTANCE{});
  CString text;
  text.LoadString(id);
  return text;
}

void CTwSettingsPage::NoteChange(int row, bool differs) {
  // Bits are only ever set here; a successful Set completion is what clears them.
  if (!m_bDataValid || !differs) return;
  m_changes |= tidewater::ChangeFlags{1} << row;
  if (CWnd* set = SetButton()) set->EnableWindow(TRUE);
}

void CTwSettingsPage::SetChanged() {
  // If validation fails, the change bits and the Set button stay as they are.
  if (!m_pSettings || !UpdateData(TRUE)) return;
  StoreControls();
  Start(wf::WorkKind::UserAsked, &tidewater::SendSettings, m_labels.set, m_changes);
}

void CTwSettingsPage::SetDefaults() {
  // Makes the completion message reload the controls from the reset cache.
  m_bDefaultsPending = TRUE;
  Start(wf::WorkKind::UserAsked, &tidewater::DefaultSettings, m_labels.defaults);
}

LRESULT CTwSettingsPage::OnWfUpdate(WPARAM, LPARAM) {
  // The controls are filled while data is still marked invalid, so the notifications they raise
  // are not noted as changes.
  UpdateData(FALSE);
  m_bDataValid = TRUE;
  if (m_pSettings && m_pSettings->DropPendingQuery() == 0 && m_pIcon) ShowMessage(m_pIcon->GetStatus());
  return 0;
}

LRESULT CTwSettingsPage::OnWfSetVarComplete(WPARAM success, LPARAM text) {
  // On failure the change bits and the Set button are kept so the user can try again, and a
  // pending defaults reload stays pending.
  if (!success) {
    CString caption;
    caption.LoadString(wfresdll::IDS_WARNING);
    MessageBox(GetSafeHwnd(), FamilyString(static_cast<UINT>(text)), caption, MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  if (m_bDefaultsPending) {
    UpdateData(FALSE);
    m_bDefaultsPending = FALSE;
  }
  if (CWnd* set = SetButton()) set->EnableWindow(FALSE);
  m_changes = 0;
  return 0;
}
