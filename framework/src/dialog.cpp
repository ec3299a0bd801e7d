/*
 * Builds dialogs from resource templates and runs them modal or modeless. createFromTemplate
 * creates a hidden frame and one child per template item, with sizes converted from dialog units
 * to pixels. State keeps each item's shape, class, text and the window now standing for it;
 * SubclassDlgItem swaps a member object into that place. DoModal sends WM_INITDIALOG and lets a
 * registered hook or scripted answer act on the dialog. It then shows the dialog and runs a loop
 * until EndDialog sets ended. A key filter turns Esc and Enter into commands, and WindowProc maps
 * the close, default-id and help messages.
 */
#include "framework/dialog.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "framework/controls.h"
#include "framework/ddx.h"
#include "framework/menu.h"
#include "modal_loop.h"
#include "system_menu.h"
#include "ui_answers.h"
#include "wnd_widget.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

struct CDialog::State {
  struct Item {
    wf::fw::res::DialogItem shape;  // as the template gave it, in pixels
    CString className, text;
    std::unique_ptr<CWnd> owned;  // null once a member took its place
    // The control or member object that stands for this item now, owned or not.
    CWnd* wnd = nullptr;
  };
  std::vector<Item> items;
  bool modal = false;
  // Set by EndDialog and watched by the modal loop; reset by each creation.
  bool ended = false;
  // Stays IDCANCEL unless EndDialog stores another value.
  int result = IDCANCEL;
  // Handed to runUntilEnded; EndDialog quits it when it is set.
  QEventLoop* loop = nullptr;
  UINT defId = 0;  // 0: the template's default button, else IDOK

  // A static's mnemonic moves the focus to the next control that takes the tab key.
  void linkMnemonics() {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].className.CompareNoCase(WC_STATIC) != 0) continue;
      CWnd* target = nullptr;
      for (std::size_t j = i + 1; j < items.size() && !target; ++j)
        if (items[j].shape.style & WS_TABSTOP) target = items[j].wnd;
      wf::fw::setMnemonicTarget(items[i].wnd, target);
    }
  }

  // Linear search by id; the first match wins.
  Item* find(int id) {
    for (Item& i : items)
      if (static_cast<int>(i.shape.id) == id) return &i;
    return nullptr;
  }
};

namespace {

// A dialog with no button to press and no Close to choose is ended by the
// program alone (a progress dialog).
bool offersAnAnswer(CDialog& dialog) {
  // A Close item that exists and is not grayed counts as an answer. Otherwise the dialog needs a
  // visible, enabled push button placed directly on its frame.
  if (CMenu* menu = dialog.GetSystemMenu(FALSE)) {
    const UINT close = menu->GetMenuState(SC_CLOSE, MF_BYCOMMAND);
    if (close != 0xFFFFFFFF && !(close & MF_GRAYED)) return true;
  }
  QWidget* frame = wf::fw::widgetOf(dialog.m_hWnd);
  if (!frame) return false;
  for (QWidget* widget : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    auto* child = dynamic_cast<wf::fw::WndWidget*>(widget);  // WndWidget has no meta-object of its own
    if (!child) continue;
    auto* button = dynamic_cast<CButton*>(CWnd::FromHandlePermanent(child->hwnd()));
    if (!button || !button->IsWindowVisible() || !button->IsWindowEnabled()) continue;
    const UINT kind = button->GetButtonStyle();
    if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) return true;
  }
  return false;
}

// Esc cancels and Enter presses the default button, as every dialog's code expects; the keys reach
// the dialog when the focused control has no use for them.
class DialogKeys : public QObject {
 public:
  DialogKeys(QObject* parent, CDialog* dialog) : QObject(parent), dialog_(dialog) {}
  // Handles key presses only; other events pass on. Enter on a disabled default button is
  // swallowed without a command. The id comes from GetDefID, which gives IDOK when the dialog
  // names none. lParam carries the button's handle, or 0 when the button is missing.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Escape) {
      dialog_->SendMessage(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0);
      return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      const WORD id = LOWORD(dialog_->GetDefID());
      CWnd* button = dialog_->GetDlgItem(id);
      if (button && !button->IsWindowEnabled()) return true;  // a disabled default does nothing
      dialog_->SendMessage(WM_COMMAND, MAKELONG(id, BN_CLICKED),
                           button ? static_cast<LPARAM>(button->m_hWnd) : 0);
      return true;
    }
    return false;
  }

 private:
  CDialog* dialog_;
};

// Guards the hook map, which setModalDialogHook and hookFor can reach from any thread.
std::mutex gHookMutex;
std::map<UINT, wf::fw::DialogAction>& hooks() {
  static std::map<UINT, wf::fw::DialogAction> map;
  return map;
}

// The modal dialogs whose DoModal runs on this thread, innermost last.
thread_local std::vector<CDialog*> gRunningModals;
// Pushes on construction and pops on destruction, so the stack stays matched even when an
// exception passes.
struct RunningModal {
  explicit RunningModal(CDialog* dialog) { gRunningModals.push_back(dialog); }
  ~RunningModal() { gRunningModals.pop_back(); }
  RunningModal(const RunningModal&) = delete;
  RunningModal& operator=(const RunningModal&) = delete;
};

// Returns a copy, so the hook runs after the lock is released. The copy is empty when no hook is
// set.
wf::fw::DialogAction hookFor(UINT templateId) {
  std::lock_guard lock(gHookMutex);
  auto it = hooks().find(templateId);
  return it == hooks().end() ? wf::fw::DialogAction{} : it->second;
}

}  // namespace

// An empty action removes the hook for that template.
void wf::fw::setModalDialogHook(UINT templateId, DialogAction action) {
  std::lock_guard lock(gHookMutex);
  if (action)
    hooks()[templateId] = std::move(action);
  else
    hooks().erase(templateId);
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() : state_(std::make_unique<State>()) {}
// The template id also serves as the help id.
CDialog::CDialog(UINT templateId, CWnd* parent) : CDialog() {
  m_nIDTemplate = templateId;
  m_nIDHelp = templateId;
  m_pParentWnd = parent;
}
CDialog::CDialog(LPCSTR templateName, CWnd* parent) : CDialog() {
  m_lpszTemplateName = templateName;
  m_pParentWnd = parent;
}
CDialog::~CDialog() {
  if (m_hWnd) DestroyWindow();
}

// Looks the template up by name when one is set, else by id. A parent passed in replaces the
// stored one. WS_VISIBLE is stripped so the frame stays hidden until shown, and DS_CONTEXTHELP
// becomes WS_EX_CONTEXTHELP. Items are cleared so a second run starts fresh. Any creation failure
// returns FALSE; DoModal destroys what was built.
BOOL CDialog::createFromTemplate(CWnd* parent, bool modal) {
  using wf::fw::res::Dialog;
  const Dialog* tmpl =
      m_lpszTemplateName ? wf::fw::findDialog(m_lpszTemplateName) : wf::fw::findDialog(m_nIDTemplate);
  if (!tmpl) return FALSE;
  if (parent) m_pParentWnd = parent;
  state_->modal = modal;
  state_->ended = false;
  state_->items.clear();
  const DWORD style = tmpl->style & ~WS_VISIBLE;
  const DWORD exStyle = tmpl->exStyle | ((tmpl->style & DS_CONTEXTHELP) ? WS_EX_CONTEXTHELP : 0);
  if (!CreateEx(exStyle, "#32770", tmpl->caption, style, dialogUnitsToPixelsX(tmpl->x),
                dialogUnitsToPixelsY(tmpl->y), dialogUnitsToPixelsX(tmpl->cx), dialogUnitsToPixelsY(tmpl->cy),
                m_pParentWnd ? m_pParentWnd->m_hWnd : 0))
    return FALSE;
  // The template measures the client area; the frame goes around it.
  if (QWidget* w = wf::fw::widgetOf(m_hWnd))
    wf::fw::setClientSize(w, dialogUnitsToPixelsX(tmpl->cx), dialogUnitsToPixelsY(tmpl->cy));
  for (UINT i = 0; i < tmpl->itemCount; ++i) {
    const auto& t = tmpl->items[i];
    // The control object is chosen by class name and owned by the item until a member takes its
    // place.
    State::Item item{t, t.className, t.text, AfxCreateControlObject(t.className), nullptr};
    // Pixel positions and sizes are stored back into the template's short fields.
    item.shape.x = static_cast<short>(dialogUnitsToPixelsX(t.x));
    item.shape.y = static_cast<short>(dialogUnitsToPixelsY(t.y));
    item.shape.cx = static_cast<short>(dialogUnitsToPixelsX(t.cx));
    item.shape.cy = static_cast<short>(dialogUnitsToPixelsY(t.cy));
    item.wnd = item.owned.get();
    const auto& s = item.shape;
    if (!item.wnd->CreateEx(s.exStyle, item.className, item.text, s.style, s.x, s.y, s.cx, s.cy, m_hWnd,
                            s.id))
      return FALSE;
    state_->items.push_back(std::move(item));
  }
  state_->linkMnemonics();
  // The filter is parented to the frame widget and goes away with it.
  if (QWidget* w = wf::fw::widgetOf(m_hWnd)) w->installEventFilter(new DialogKeys(w, this));
  wf::fw::translateSystemMenuKey();
  return TRUE;
}

// WM_INITDIALOG returning TRUE asks for focus on the first tab stop. m_hWnd is checked again
// because the handler may destroy the window. The dialog is shown only when the template has
// WS_VISIBLE.
BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  if (templateId) m_nIDTemplate = templateId;
  if (!createFromTemplate(parent, false)) return FALSE;
  if (!m_hWnd) return FALSE;
  const BOOL focusDefault = static_cast<BOOL>(SendMessage(WM_INITDIALOG, 0, 0));
  if (!m_hWnd) return FALSE;
  if (focusDefault) GotoDlgCtrl(nullptr);
  if (const auto* tmpl = wf::fw::findDialog(m_nIDTemplate); tmpl && (tmpl->style & WS_VISIBLE))
    ShowWindow(SW_SHOW);
  return TRUE;
}

INT_PTR CDialog::DoModal() {
  if (!createFromTemplate(m_pParentWnd, true)) {
    if (m_hWnd) DestroyWindow();
    return -1;
  }
  // Sent before the hook runs, so hooks see a dialog already filled with its members' data.
  const BOOL focusDefault = static_cast<BOOL>(SendMessage(WM_INITDIALOG, 0, 0));
  {
    // Keeps runningModalDialog returning this dialog through the hook and the loop. It is popped
    // before the window is destroyed.
    const RunningModal running(this);
    // Hooks apply only to templates found by id. A registered hook comes before a scripted answer.
    // Either may end the dialog, in which case it is never shown and no loop runs.
    if (m_hWnd && !state_->ended && !m_lpszTemplateName) {
      auto action = hookFor(m_nIDTemplate);
      if (!action) action = wf::fw::scriptedAnswer(m_nIDTemplate);
      if (action) action(*this);
    }
    if (m_hWnd && !state_->ended) {
      wf::fw::showModal(*this);
      if (focusDefault) GotoDlgCtrl(nullptr);
      // When nobody can answer, the dialog is reported. A dialog with a way to answer is reported
      // as one that waits; one without is reported as closing by itself.
      if (wf::fw::nobodyCanAnswer()) {
        CString title;
        GetWindowText(title);
        const std::string what = "dialog \"" + title.str() + "\"";
        if (offersAnAnswer(*this))
          wf::fw::tellUnanswered(what, "one that waits for an answer ends with SIGTERM");
        else
          wf::fw::tellOffscreen(what, "it asks nothing and closes by itself");
      }
      wf::fw::runUntilEnded(state_->ended, state_->loop, [this] { EndDialog(IDCANCEL); });
    }
  }
  // The result is read before DestroyWindow tears the dialog down.
  const int result = state_->result;
  if (m_hWnd) DestroyWindow();
  return result;
}

// A running loop is quit. A modeless dialog is hidden, not destroyed.
void CDialog::EndDialog(int result) {
  state_->result = result;
  state_->ended = true;
  if (state_->loop) state_->loop->quit();
  if (!state_->modal) ShowWindow(SW_HIDE);
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

// When validation fails the dialog stays open.
void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() {
  EndDialog(IDCANCEL);
}

// TRUE reads the controls into the members. The result is false once any field failed.
BOOL CDialog::UpdateData(BOOL save) {
  CDataExchange dx(this, save);
  DoDataExchange(&dx);
  return !dx.failed();
}

void CDialog::DoDataExchange(CDataExchange*) {}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog();
    // Routing close through IDCANCEL lets an OnCancel override decide.
    case WM_CLOSE:
      // Closing a dialog is its Cancel command.
      SendMessage(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0);
      return 0;
    case DM_GETDEFID:
      return GetDefID();
    case DM_SETDEFID:
      SetDefID(static_cast<UINT>(wParam));
      return TRUE;
    case WM_HELP:
      // The control's own id, whichever window the request started from.
      if (auto* info = reinterpret_cast<HELPINFO*>(lParam);
          info && info->iCtrlId == 0 && info->hItemHandle != m_hWnd)
        if (CWnd* control = FromHandlePermanent(info->hItemHandle)) info->iCtrlId = control->GetDlgCtrlID();
      break;
    default:
      break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

// Centres over the owner's area in global coordinates, or over the primary screen's available area
// when there is no owner. A child dialog's position is mapped into its parent's coordinates.
// Example: an owner at 100,100 sized 400x300 has its centre at 300,250, so a 200x100 dialog goes
// to 200,200.
void CDialog::CenterWindow(CWnd* alternateOwner) {
  QWidget* w = wf::fw::widgetOf(m_hWnd);
  if (!w) return;
  CWnd* owner = alternateOwner ? alternateOwner : m_pParentWnd;
  QWidget* ownerWidget = owner ? wf::fw::widgetOf(owner->m_hWnd) : nullptr;
  QRect area;
  if (ownerWidget) {
    area = QRect(ownerWidget->mapToGlobal(QPoint(0, 0)), ownerWidget->size());
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  const QPoint topLeft = area.center() - QPoint(w->width() / 2, w->height() / 2);
  w->move(w->isWindow() ? topLeft : w->parentWidget()->mapFromGlobal(topLeft));
}

// Null picks the first enabled tab stop in template order. With none, the focus stays where it is.
void CDialog::GotoDlgCtrl(CWnd* control) {
  if (!control) {
    // The first enabled control that takes the tab key.
    for (auto& item : state_->items)
      if ((item.shape.style & WS_TABSTOP) && item.wnd->IsWindowEnabled()) {
        control = item.wnd;
        break;
      }
  }
  if (control) control->SetFocus();
}

void CDialog::SetDefID(UINT id) {
  state_->defId = id;
}

// An id set by SetDefID wins. Otherwise the first BS_DEFPUSHBUTTON button in the template is used,
// or IDOK when there is none. The high word is always DC_HASDEFID.
DWORD CDialog::GetDefID() const {
  UINT id = state_->defId;
  for (const auto& item : state_->items)
    if (!id && item.className.CompareNoCase(WC_BUTTON) == 0 &&
        (item.shape.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
      id = item.shape.id;
  return MAKELONG(static_cast<WORD>(id ? id : IDOK), DC_HASDEFID);
}

void CDialog::SetDlgItemText(int id, LPCSTR text) {
  if (CWnd* w = GetDlgItem(id)) w->SetWindowText(text);
}

// Clears the text first, so a missing control gives empty text and length 0.
int CDialog::GetDlgItemText(int id, CString& text) const {
  text.Empty();
  if (CWnd* w = GetDlgItem(id)) w->GetWindowText(text);
  return text.GetLength();
}

// Signed mode reads the value as int, so 4294967295 shows as -1.
void CDialog::SetDlgItemInt(int id, UINT value, BOOL isSigned) {
  CString text;
  if (isSigned)
    text.Format("%d", static_cast<int>(value));
  else
    text.Format("%u", value);
  SetDlgItemText(id, text);
}

// The text is trimmed first. A signed parse is cast to UINT, so "-1" returns 4294967295. A failed
// parse returns 0 and sets *translated to FALSE.
UINT CDialog::GetDlgItemInt(int id, BOOL* translated, BOOL isSigned) const {
  CString text;
  GetDlgItemText(id, text);
  text.TrimLeft();
  text.TrimRight();
  bool ok = false;
  const QString q = QString::fromStdString(text.str());
  UINT value = isSigned ? static_cast<UINT>(q.toInt(&ok)) : q.toUInt(&ok);
  if (translated) *translated = ok;
  return ok ? value : 0;
}

void CDialog::CheckDlgButton(int id, UINT check) {
  if (auto* b = dynamic_cast<CButton*>(GetDlgItem(id))) b->SetCheck(static_cast<int>(check));
}

UINT CDialog::IsDlgButtonChecked(int id) const {
  auto* b = dynamic_cast<CButton*>(GetDlgItem(id));
  return b ? static_cast<UINT>(b->GetCheck()) : 0;
}

// Unchecks every id from firstId to lastId, both included, except checkId. Ids that are not
// buttons are skipped.
void CDialog::CheckRadioButton(int firstId, int lastId, int checkId) {
  for (int id = firstId; id <= lastId; ++id) CheckDlgButton(id, id == checkId ? BST_CHECKED : BST_UNCHECKED);
}

// Replaces the template's control with the caller's object. The old text is copied, the old window
// is destroyed, and the new one is created with the same shape, class and id. The old widget's
// next sibling is found first, so the new widget can be stacked back into the same place. Passing
// the object already in place returns TRUE at once.
BOOL CDialog::SubclassDlgItem(UINT id, CWnd* control) {
  State::Item* item = state_->find(static_cast<int>(id));
  if (!item || !control) return FALSE;
  if (item->wnd == control) return TRUE;
  CString text;
  item->wnd->GetWindowText(text);
  QWidget* old = wf::fw::widgetOf(item->wnd->m_hWnd);
  QWidget* next = nullptr;
  if (old && old->parentWidget()) {
    const auto siblings = old->parentWidget()->findChildren<wf::fw::WndWidget*>(Qt::FindDirectChildrenOnly);
    const auto at = siblings.indexOf(static_cast<wf::fw::WndWidget*>(old));
    if (at >= 0 && at + 1 < siblings.size()) next = siblings[at + 1];
  }
  item->wnd->DestroyWindow();
  item->owned.reset();
  const auto& s = item->shape;
  if (!control->CreateEx(s.exStyle, item->className, text, s.style, s.x, s.y, s.cx, s.cy, m_hWnd, s.id))
    return FALSE;
  item->wnd = control;
  state_->linkMnemonics();
  // Keep the template's order: radio groups and the tab order follow it.
  if (QWidget* made = wf::fw::widgetOf(control->m_hWnd); made && next) made->stackUnder(next);
  return TRUE;
}

// Gives the innermost modal dialog running on the calling thread, or null when none is running.
CDialog* wf::fw::runningModalDialog() {
  return gRunningModals.empty() ? nullptr : gRunningModals.back();
}
