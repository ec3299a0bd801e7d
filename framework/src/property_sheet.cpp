/*
 * Implements property pages and the sheet that holds them, on Qt widgets. buildWindow sizes the
 * page area to the largest page template. OnCreate adds a TabRows tab bar and, for a modal sheet,
 * a row of OK, Cancel, Apply and Help buttons, and layOut places the tabs, pages and buttons and
 * sizes the client area. Each page's window is created the first time it is shown, and switching
 * asks the active page's OnKillActive before the next page appears. A modal sheet runs a nested
 * loop through runUntilEnded until EndDialog records its result.
 */
#include "framework/property_sheet.h"

#include <QEventLoop>
#include <QSignalBlocker>

#include <algorithm>

#include "framework/control_styles.h"
#include "framework/controls.h"
#include "modal_loop.h"
#include "tab_rows.h"
#include "wnd_widget.h"

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)
IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

namespace {

// Margin in pixels around the tabs, the page area and the button row.
constexpr int kMargin = 7;
// In dialog units of the interface's font, as the sheet's own buttons.
int buttonWidth() {
  // Each button is 50 by 14 dialog units, with 4 between buttons.
  return dialogUnitsToPixelsX(50);
}
int buttonHeight() {
  return dialogUnitsToPixelsY(14);
}
int buttonGap() {
  return dialogUnitsToPixelsX(4);
}

// A page names its template either by string or by id; the string is used when it is set.
const wf::fw::res::Dialog* templateOf(const CPropertyPage* page) {
  return page->m_lpszTemplateName ? wf::fw::findDialog(page->m_lpszTemplateName)
                                  : wf::fw::findDialog(page->m_nIDTemplate);
}

}  // namespace

// ---- CPropertyPage ----

CPropertyPage::CPropertyPage(UINT templateId, UINT captionId) : CDialog(templateId), captionId_(captionId) {}

// showPage clears activatedBefore_ whenever it creates the page's window, so a recreated page also
// skips the reload on its first activation.
BOOL CPropertyPage::OnSetActive() {
  // The first activation follows OnInitDialog, which has shown the members.
  if (std::exchange(activatedBefore_, true)) UpdateData(FALSE);
  return TRUE;
}

BOOL CPropertyPage::OnKillActive() {
  // Saving the controls into the members is the page's consent to be left; a failed validation
  // keeps it active.
  return UpdateData(TRUE);
}

BOOL CPropertyPage::OnApply() {
  // Apply is treated as the page's OnOK, which does nothing here, and the page always accepts.
  OnOK();
  return TRUE;
}

void CPropertyPage::OnOK() {}
void CPropertyPage::OnCancel() {}

void CPropertyPage::SetModified(BOOL changed) {
  modified_ = changed;
  // The sheet enables Apply while any of its pages is marked modified.
  if (sheet_) sheet_->updateApplyButton();
}

CString CPropertyPage::GetCaption() const {
  CString caption;
  // A caption string resource is used first, then the template's caption; with neither, the
  // caption is empty.
  if (captionId_ && caption.LoadString(captionId_)) return caption;
  if (const auto* tmpl = templateOf(this); tmpl && tmpl->caption) caption = tmpl->caption;
  return caption;
}

BOOL CPropertyPage::PreCreateWindow(CREATESTRUCT& cs) {
  // Whatever the template says, a page is a borderless child of its sheet.
  cs.style = (cs.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME)) | WS_CHILD;
  // The extended modal frame and the context-help button are removed as well.
  cs.dwExStyle &= ~(WS_EX_DLGMODALFRAME | WS_EX_CONTEXTHELP);
  return CDialog::PreCreateWindow(cs);
}

LRESULT CPropertyPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Enter, Esc and closing are the sheet's OK and Cancel, not the page's end.
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    // The command is forwarded without the control handle, because the sheet only reads the id.
    // Without a sheet the command is swallowed.
    if (sheet_ && sheet_->m_hWnd) sheet_->SendMessage(WM_COMMAND, wParam, 0);
    return 0;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

// ---- CPropertySheet ----

struct CPropertySheet::State {
  // Set by DoModal; it decides the bottom margin, the button row and whether commands are handled.
  bool modal = false;
  // Set by EndDialog; DoModal skips the loop if it is already set when the window is built.
  bool ended = false;
  // What DoModal returns; each build resets it to IDCANCEL.
  int result = IDCANCEL;
  // Points at the nested loop only while runUntilEnded runs; EndDialog quits the loop through it.
  QEventLoop* loop = nullptr;
  wf::fw::TabRows* tabs = nullptr;  // inside the sheet's widget, which deletes it
  // The page area in client coordinates; layOut moves its top to just below the tabs.
  CRect pageArea;
  std::vector<std::unique_ptr<CButton>> buttons;
};

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
ON_WM_CREATE()
END_MESSAGE_MAP()

CPropertySheet::CPropertySheet() : state_(std::make_unique<State>()) {}

CPropertySheet::CPropertySheet(UINT captionId, CWnd* parent, UINT selectPage) : CPropertySheet() {
  m_strCaption.LoadString(captionId);
  m_pParentWnd = parent;
  // The selected page is only stored here; an index out of range becomes 0 when the window is
  // built.
  active_ = static_cast<int>(selectPage);
}

CPropertySheet::CPropertySheet(LPCSTR caption, CWnd* parent, UINT selectPage) : CPropertySheet() {
  m_strCaption = caption ? caption : "";
  m_pParentWnd = parent;
  active_ = static_cast<int>(selectPage);
}

CPropertySheet::~CPropertySheet() {
  // A page's sheet_ is cleared only if it still points here, so a page added to another sheet
  // since is left alone.
  if (m_hWnd) DestroyWindow();
  for (CPropertyPage* page : pages_)
    if (page->sheet_ == this) page->sheet_ = nullptr;
}

void CPropertySheet::AddPage(CPropertyPage* page) {
  if (!page) return;
  page->sheet_ = this;
  pages_.push_back(page);
  // Before the window exists, OnCreate adds this tab together with all the others.
  if (!state_->tabs) return;
  state_->tabs->addTab(QString::fromStdString(page->GetCaption().str()));
  layOut();
}

void CPropertySheet::RemovePage(int index) {
  CPropertyPage* page = GetPage(index);
  if (!page) return;
  const bool wasActive = index == active_;
  if (page->m_hWnd) page->DestroyWindow();
  if (page->sheet_ == this) page->sheet_ = nullptr;
  pages_.erase(pages_.begin() + index);
  // Keeps active_ on the same page or its neighbour. Example: removing index 1 while index 3 is
  // active makes 2 active; removing the active last page moves to the one before it; an empty
  // sheet stays at 0.
  if (index < active_ || active_ >= GetPageCount()) active_ = std::max(0, active_ - 1);
  if (state_->tabs) {
    {
      // Signals are blocked so removing the tab is not taken as a user's switch through
      // currentChanged.
      const QSignalBlocker quiet(state_->tabs);
      state_->tabs->removeTab(index);
    }
    layOut();
  }
  // The removed page's window is already gone, so the new active page is shown without asking it
  // OnKillActive.
  if (wasActive && m_hWnd && !pages_.empty()) showPage(active_);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
  // Any index out of range, including a negative one, gives nullptr.
  return index >= 0 && index < GetPageCount() ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
  const auto at = std::find(pages_.begin(), pages_.end(), page);
  return at == pages_.end() ? -1 : static_cast<int>(at - pages_.begin());
}

int CPropertySheet::GetBottomMargin() const {
  // A modal sheet reserves room for its button row: margin, button height, margin.
  return state_->modal ? kMargin + buttonHeight() + kMargin : kMargin;
}

bool CPropertySheet::buildWindow(CWnd* parent, DWORD style, DWORD exStyle, bool modal) {
  if (pages_.empty()) return false;
  // The page area fits the largest page, so switching never resizes the sheet.
  int width = 0, height = 0;
  for (CPropertyPage* page : pages_) {
    const auto* tmpl = templateOf(page);
    // A page without a template fails the whole sheet before any window exists.
    if (!tmpl) return false;
    width = std::max(width, dialogUnitsToPixelsX(tmpl->cx));
    height = std::max(height, dialogUnitsToPixelsY(tmpl->cy));
    // Every page starts unmodified, so Apply starts disabled.
    page->modified_ = FALSE;
  }
  state_->modal = modal;
  state_->ended = false;
  state_->result = IDCANCEL;
  state_->pageArea =
      CRect(kMargin, kMargin, kMargin + width, kMargin + height);  // moved below the tabs on creation
  // An out-of-range selected page falls back to the first page.
  if (active_ < 0 || active_ >= GetPageCount()) active_ = 0;
  if (parent) m_pParentWnd = parent;
  // Sized again on creation, once the tab row and the window's frame are known.
  return CreateEx(exStyle, "#32770", m_strCaption, style, 0, 0, width + 2 * kMargin,
                  kMargin + height + GetBottomMargin(), m_pParentWnd ? m_pParentWnd->m_hWnd : 0) != FALSE;
}

int CPropertySheet::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  QWidget* frame = wf::fw::widgetOf(m_hWnd);
  if (!frame) return -1;
  constexpr int kButtons = 4;  // OK, Cancel, Apply Now, Help
  // The row is four buttons plus three gaps.
  const int rowWidth = kButtons * buttonWidth() + (kButtons - 1) * buttonGap();
  // Narrow pages leave the button row its room: the page area widens to it.
  if (state_->modal && state_->pageArea.Width() < rowWidth)
    state_->pageArea.right = state_->pageArea.left + rowWidth;
  // A child of the frame widget, which deletes it; WM_DESTROY clears the pointer.
  auto* tabs = new wf::fw::TabRows(frame);
  state_->tabs = tabs;
  for (CPropertyPage* page : pages_) tabs->addTab(QString::fromStdString(page->GetCaption().str()));
  QObject::connect(tabs, &QTabBar::currentChanged, [this](int index) {
    // The user's pick; a page that refuses to let go keeps its tab.
    if (index != active_ && !SetActivePage(index)) {
      // Signals are blocked so restoring the old tab does not call this handler again.
      const QSignalBlocker quiet(state_->tabs);
      state_->tabs->setCurrentIndex(active_);
    }
  });
  if (state_->modal) {
    struct Button {
      int id;
      const char* text;
    };
    const Button row[kButtons] = {
        {IDOK, "OK"}, {IDCANCEL, "Cancel"}, {ID_APPLY_NOW, "&Apply"}, {IDHELP, "Help"}};
    state_->buttons.clear();
    for (const Button& b : row) {
      auto button = std::make_unique<CButton>();
      const DWORD style =
          WS_CHILD | WS_VISIBLE | WS_TABSTOP | (b.id == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
      if (!button->CreateEx(0, WC_BUTTON, b.text, style, 0, 0, buttonWidth(), buttonHeight(), m_hWnd,
                            static_cast<UINT>(b.id)))
        return -1;
      state_->buttons.push_back(std::move(button));
    }
    // Disables Apply, because buildWindow cleared every modified flag.
    updateApplyButton();
  }
  layOut();
  // Creation fails if the first page shown cannot be created.
  return showPage(active_) ? 0 : -1;
}

void CPropertySheet::layOut() {
  wf::fw::TabRows* tabs = state_->tabs;
  QWidget* frame = wf::fw::widgetOf(m_hWnd);
  if (!tabs || !frame) return;
  CRect& area = state_->pageArea;
  // Every tab whole: as many rows as the page area's width needs.
  const int tabHeight = tabs->heightForWidth(area.Width());
  tabs->setGeometry(kMargin, kMargin, area.Width(), tabHeight);
  // Moves the area so its top sits just under the tabs; the offset is computed from the current
  // top, so repeated layouts do not drift.
  area.OffsetRect(0, kMargin + tabHeight - area.top);
  for (CPropertyPage* page : pages_)
    if (page->m_hWnd) page->MoveWindow(&area, FALSE);
  // The row is right-aligned to the page area. Example: four buttons of width w with gap g start
  // at right − 4(w+g) + g, so the last one ends exactly at right.
  int x = area.right - static_cast<int>(state_->buttons.size()) * (buttonWidth() + buttonGap()) + buttonGap();
  for (const auto& button : state_->buttons) {
    button->MoveWindow(x, area.bottom + kMargin, buttonWidth(), buttonHeight(), FALSE);
    x += buttonWidth() + buttonGap();
  }
  // The sizes are the client area's: the pages, the tabs and the button row all inside the frame.
  wf::fw::setClientSize(frame, area.right + kMargin, area.bottom + GetBottomMargin());
}

bool CPropertySheet::showPage(int index) {
  CPropertyPage* page = GetPage(index);
  if (!page) return false;
  if (!page->m_hWnd) {
    // A new window's first OnSetActive counts as its first activation and skips the reload.
    page->activatedBefore_ = false;
    if (!page->Create(0, this)) return false;
    page->MoveWindow(&state_->pageArea, FALSE);
  }
  if (CPropertyPage* previous = GetPage(active_); previous && previous != page && previous->m_hWnd)
    previous->ShowWindow(SW_HIDE);
  active_ = index;
  if (state_->tabs) {
    // Signals are blocked so this switch from code does not enter the tab handler.
    const QSignalBlocker quiet(state_->tabs);
    state_->tabs->setCurrentIndex(index);
  }
  page->ShowWindow(SW_SHOW);
  page->OnSetActive();
  return true;
}

bool CPropertySheet::leaveActivePage() {
  CPropertyPage* page = GetActivePage();
  // With no active page, or no window for it, nothing can refuse the switch.
  return !page || !page->m_hWnd || page->OnKillActive();
}

BOOL CPropertySheet::SetActivePage(int index) {
  if (!GetPage(index)) return FALSE;
  // Before the window exists only the index is stored, and OnCreate shows that page.
  if (!m_hWnd) {
    active_ = index;
    return TRUE;
  }
  if (index == active_) return TRUE;
  if (!leaveActivePage()) return FALSE;
  return showPage(index);
}

bool CPropertySheet::applyPages() {
  for (int i = 0; i < GetPageCount(); ++i) {
    CPropertyPage* page = pages_[static_cast<std::size_t>(i)];
    if (!page->m_hWnd) continue;
    if (!page->OnApply()) {
      // A page that refuses Apply is brought forward so the user sees why; pages after it are not
      // applied.
      if (i != active_) showPage(i);
      return false;
    }
  }
  // The modified flags are cleared only after every created page has applied.
  for (CPropertyPage* page : pages_) page->modified_ = FALSE;
  updateApplyButton();
  return true;
}

void CPropertySheet::cancelPages() {
  // Only pages whose windows were created get OnCancel.
  for (CPropertyPage* page : pages_)
    if (page->m_hWnd) page->OnCancel();
}

void CPropertySheet::updateApplyButton() {
  if (!m_hWnd) return;
  const bool any =
      std::any_of(pages_.begin(), pages_.end(), [](const CPropertyPage* p) { return p->modified_; });
  // Only a modal sheet has an Apply button; a modeless sheet finds none.
  if (CWnd* apply = GetDlgItem(ID_APPLY_NOW)) apply->EnableWindow(any);
}

INT_PTR CPropertySheet::DoModal() {
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  if (!buildWindow(m_pParentWnd, style, 0, true)) {
    if (m_hWnd) DestroyWindow();
    return -1;
  }
  // EndDialog may already have run during creation, for example from a page; in that case no loop
  // runs.
  if (!state_->ended) {
    wf::fw::showModal(*this);
    // When the session ends, the sheet is cancelled: EndDialog sets ended and quits the loop.
    wf::fw::runUntilEnded(state_->ended, state_->loop, [this] { EndDialog(IDCANCEL); });
  }
  const int result = state_->result;
  if (m_hWnd) DestroyWindow();
  return result;
}

BOOL CPropertySheet::Create(CWnd* parent, DWORD style, DWORD exStyle) {
  // -1 selects the default style, which includes WS_VISIBLE; DoModal shows its window explicitly
  // instead.
  if (style == static_cast<DWORD>(-1))
    style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
  if (buildWindow(parent, style, exStyle, false)) return TRUE;
  if (m_hWnd) DestroyWindow();
  return FALSE;
}

void CPropertySheet::EndDialog(int result) {
  state_->result = result;
  state_->ended = true;
  // Outside runUntilEnded the loop pointer is null, and only the result is recorded for DoModal to
  // read.
  if (state_->loop) state_->loop->quit();
}

LRESULT CPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && state_->modal) {
    const UINT id = LOWORD(wParam);
    // If the message map has a handler for OK, Apply or Cancel, it replaces the built-in handling
    // below.
    if ((id == IDOK || id == ID_APPLY_NOW || id == IDCANCEL) && OnCmdMsg(id, CN_COMMAND, nullptr, nullptr))
      return 0;
    switch (LOWORD(wParam)) {
      case IDOK:
        // OK closes the sheet only if the active page lets go and every page applies; otherwise
        // the sheet stays open.
        if (leaveActivePage() && applyPages()) EndDialog(IDOK);
        return 0;
      case ID_APPLY_NOW:
        if (leaveActivePage()) applyPages();
        return 0;
      case IDCANCEL:
        // Cancel always ends the sheet; pages cannot refuse it.
        cancelPages();
        EndDialog(IDCANCEL);
        return 0;
      case IDHELP:
        if (CPropertyPage* page = GetActivePage(); page && page->m_hWnd)
          page->SendMessage(WM_COMMAND, IDHELP, 0);
        return 0;
      default:
        break;
    }
  }
  if (message == WM_DESTROY) state_->tabs = nullptr;  // goes with the sheet's widget
  if (message == WM_CLOSE && state_->modal) {
    // Closing the frame takes the same path as clicking Cancel.
    SendMessage(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0);
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}
