/*
 * Implements the standard dialog controls as windows whose widget holds one Qt widget each. That
 * widget is built by the control's buildWidget right after the window exists, and is reached
 * through ControlState. The window text is the control's text: SetWindowText changes the window
 * title, a TitleWatcher turns that into textChanged, and each control copies the text into its
 * widget. User actions come back through methods such as Click, UserSelect, TypeText, Spin and
 * UserScroll, which update the control's own state and notify the parent with WM_COMMAND or
 * WM_HSCROLL. Program calls update the widgets with signals blocked and notify nobody.
 */
#include "framework/controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <fnmatch.h>
#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <type_traits>

#include "framework/dialog.h"
#include "framework/list_ctrl.h"
#include "framework/tree_ctrl.h"
#include "gdi_data.h"
#include "group_box.h"
#include "list_box_tabs.h"
#include "platform/paths.h"
#include "wnd_widget.h"

IMPLEMENT_DYNAMIC(CControlWnd, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CControlWnd)
IMPLEMENT_DYNAMIC(CButton, CControlWnd)
IMPLEMENT_DYNAMIC(CEdit, CControlWnd)
IMPLEMENT_DYNAMIC(CListControlBase, CControlWnd)
IMPLEMENT_DYNAMIC(CListBox, CListControlBase)
IMPLEMENT_DYNAMIC(CComboBox, CListControlBase)
IMPLEMENT_DYNAMIC(CProgressCtrl, CControlWnd)
IMPLEMENT_DYNAMIC(CSpinButtonCtrl, CControlWnd)
IMPLEMENT_DYNAMIC(CScrollBar, CControlWnd)

namespace wf::fw {

// widget is set by host during buildWidget and stays null until then, which widgetAs reads as no
// widget.
struct ControlState {
  QWidget* widget = nullptr;  // inside the window's own widget, which deletes it
  // The TitleWatcher installed on the window's widget, which is also its parent.
  QObject* watcher = nullptr;
};

namespace {

QString controlQs(const CString& s) {
  return QString::fromStdString(s.str());
}

// The window text is the control's text: CWnd::SetWindowText retitles the
// window's widget, and that retitling is the control's cue to show it.
// The control lost the keyboard focus (its own editor included).
class FocusLossWatcher : public QObject {
 public:
  FocusLossWatcher(QObject* parent, std::function<void()> lost) : QObject(parent), lost_(std::move(lost)) {}
  // FocusOut is reported, and like every other event it is still passed on.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::FocusOut) lost_();
    return false;
  }

 private:
  std::function<void()> lost_;
};

class TitleWatcher : public QObject {
 public:
  TitleWatcher(QObject* parent, std::function<void()> changed)
      : QObject(parent), changed_(std::move(changed)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    // Only title changes are reported; the event is never consumed.
    if (e->type() == QEvent::WindowTitleChange) changed_();
    return false;
  }

 private:
  std::function<void()> changed_;
};

// Puts widget into the control's window widget and records it. The window must already exist so
// that widgetOf can find its widget. The window widget forwards focus to widget, so focusing the
// control focuses the Qt control.
template <class W>
W* host(CControlWnd* control, W* widget) {
  QWidget* frame = widgetOf(control->m_hWnd);
  auto* layout = new QHBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(widget);
  frame->setFocusProxy(widget);
  // Right clicks reach the window, which passes WM_CONTEXTMENU to the dialog.
  widget->setContextMenuPolicy(Qt::NoContextMenu);
  control->state_->widget = widget;
  return widget;
}

template <class W>
W* widgetAs(const CControlWnd* control) {
  // qobject_cast yields null for a widget of another kind, so one call both tests for a widget and
  // picks behaviour by its type.
  return control->state_ ? qobject_cast<W*>(control->state_->widget) : nullptr;
}

}  // namespace
}  // namespace wf::fw

using wf::fw::controlQs;
using wf::fw::host;
using wf::fw::widgetAs;

// ---- CControlWnd ----

CControlWnd::CControlWnd() : state_(std::make_unique<wf::fw::ControlState>()) {}
CControlWnd::~CControlWnd() = default;

// style_ is set before the window exists, so buildWidget and GetStyle see the requested style. The
// widget, the watcher and the disabled state are set only when the window got a widget.
BOOL CControlWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                           int width, int height, HWND parent, UINT id, LPVOID param) {
  style_ = style;
  if (!CWnd::CreateEx(exStyle, className, windowName, style, x, y, width, height, parent, id, param))
    return FALSE;
  if (QWidget* frame = wf::fw::widgetOf(m_hWnd)) {
    buildWidget();
    // Installed after buildWidget, so the text given at creation is read there rather than through
    // textChanged.
    state_->watcher = new wf::fw::TitleWatcher(frame, [this] { textChanged(); });
    frame->installEventFilter(state_->watcher);
    if (style & WS_DISABLED) frame->setEnabled(false);
  }
  return TRUE;
}

// Returns FALSE, and calls no hook, when the result equals the old style; styleChanged gets the
// old style to compare against. The third argument is not used.
BOOL CControlWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
  const DWORD old = style_;
  style_ = (style_ & ~remove) | add;
  if (style_ == old) return FALSE;
  styleChanged(old);
  return TRUE;
}

// The control id goes in the low word and the code in the high word, with the window handle as
// lParam. The message is sent rather than posted, so the parent acts before this returns. Nothing
// is sent when there is no parent.
void CControlWnd::notifyParent(UINT code) {
  if (CWnd* parent = GetParent())
    parent->SendMessage(WM_COMMAND, MAKELONG(static_cast<WORD>(GetDlgCtrlID()), static_cast<WORD>(code)),
                        static_cast<LPARAM>(m_hWnd));
}

// ---- CStatic ----

namespace {

// "#104" is resource 104, any other text a resource name.
wf::fw::ResourceId pictureId(const CString& text) {
  // "#104" gives id 104; "#" alone, "#10a" and "logo" are all used as names.
  const std::string& s = text.str();
  if (s.size() > 1 && s[0] == '#' && s.find_first_not_of("0123456789", 1) == std::string::npos)
    return wf::fw::ResourceId(static_cast<UINT>(std::stoul(s.substr(1))));
  return wf::fw::ResourceId(s.c_str());
}

}  // namespace

CStatic::~CStatic() {
  // Only the icon loaded from the window text is destroyed here; icons set later through SetIcon
  // are not.
  if (loadedIcon_) DestroyIcon(loadedIcon_);
}

bool CStatic::showsPicture() const {
  const DWORD type = GetStyle() & SS_TYPEMASK;
  return type == SS_ICON || type == SS_BITMAP;
}

// The window text is read before building because for SS_ICON and SS_BITMAP it names the picture
// resource instead of text to show.
void CStatic::buildWidget() {
  CString text;
  GetWindowText(text);
  auto* label = host(this, new QLabel);
  const DWORD type = GetStyle() & SS_TYPEMASK;
  if (type == SS_ICON && !text.IsEmpty()) {
    // Kept in loadedIcon_ as well as icon_, so the destructor still finds it after a later
    // STM_SETICON replaces icon_.
    loadedIcon_ = LoadIcon(nullptr, pictureId(text));
    icon_ = loadedIcon_;
  } else if (type == SS_BITMAP && !text.IsEmpty() && loadedBitmap_.LoadBitmap(pictureId(text))) {
    bitmap_ = loadedBitmap_.GetSafeHandle();
  }
  if (showsPicture()) {
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    showPicture();
    return;
  }
  // Text starts at the top, as the templates lay rows out.
  label->setTextFormat(Qt::PlainText);
  // Only the three wrapping text styles wrap; every other text type stays on one line.
  label->setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
  label->setAlignment(Qt::AlignTop | (type == SS_CENTER  ? Qt::AlignHCenter
                                      : type == SS_RIGHT ? Qt::AlignRight
                                                         : Qt::AlignLeft));
  showText();
}

namespace {

// "&&" is one "&"; a lone "&" marks the letter after it and is not drawn.
QString withoutMnemonic(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    // "&File" gives "File", "&&Save" gives "&Save", and a trailing "&" is dropped.
    if (text[i] == u'&' && ++i == text.size()) break;
    shown += text[i];
  }
  return shown;
}

}  // namespace

void CStatic::showText() {
  auto* label = widgetAs<QLabel>(this);
  // A control showing a picture ignores text changes.
  if (!label || showsPicture()) return;
  CString text;
  GetWindowText(text);
  // With a target the label draws the mnemonic itself and takes Alt and its letter.
  const QString raw = controlQs(text);
  label->setText((GetStyle() & SS_NOPREFIX) || label->buddy() ? raw : withoutMnemonic(raw));
}

void CStatic::textChanged() {
  showText();
}

// Only a CStatic that shows text takes a target. A null target, or SS_NOPREFIX, clears the buddy,
// and showText then redraws the text to match.
void wf::fw::setMnemonicTarget(CWnd* staticControl, CWnd* target) {
  auto* control = dynamic_cast<CStatic*>(staticControl);
  auto* label = control ? widgetAs<QLabel>(control) : nullptr;
  if (!label || control->showsPicture()) return;
  QWidget* to = target && !(control->GetStyle() & SS_NOPREFIX) ? widgetOf(target->m_hWnd) : nullptr;
  // The label focuses its target only when that takes the focus itself: a control's inner widget.
  if (to && to->focusProxy()) to = to->focusProxy();
  label->setBuddy(to);
  control->showText();
}

void CStatic::showPicture() {
  auto* label = widgetAs<QLabel>(this);
  if (!label || !showsPicture()) return;
  QImage picture;
  if ((GetStyle() & SS_TYPEMASK) == SS_ICON) {
    picture = wf::fw::iconImage(icon_);
  } else if (auto data = wf::fw::gdiData(bitmap_); data && data->kind == wf::fw::GdiData::Kind::Bitmap) {
    picture = data->image;
  }
  // With no icon, a handle that is not a bitmap, or an empty image, the label is cleared.
  if (picture.isNull())
    label->clear();
  else
    label->setPixmap(QPixmap::fromImage(picture));
}

LRESULT CStatic::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Puts the new handle in slot, redraws, and returns the previous handle as the message result;
  // the previous handle is not destroyed here.
  auto swap = [this](auto& slot, WPARAM picture) {
    auto previous = std::exchange(slot, reinterpret_cast<std::remove_reference_t<decltype(slot)>>(picture));
    showPicture();
    return reinterpret_cast<LRESULT>(previous);
  };
  switch (message) {
    case STM_SETICON:
      return swap(icon_, wParam);
    case STM_GETICON:
      return reinterpret_cast<LRESULT>(icon_);
    case STM_SETIMAGE:
      // Image types other than icon and bitmap are ignored and return 0.
      if (wParam == IMAGE_ICON) return swap(icon_, static_cast<WPARAM>(lParam));
      if (wParam == IMAGE_BITMAP) return swap(bitmap_, static_cast<WPARAM>(lParam));
      return 0;
    case STM_GETIMAGE:
      return wParam == IMAGE_ICON     ? reinterpret_cast<LRESULT>(icon_)
             : wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(bitmap_)
                                      : 0;
    default:
      return CControlWnd::WindowProc(message, wParam, lParam);
  }
}

// The setters and getters go through SendMessage, so they take the same path as the same messages
// sent from elsewhere.
HICON CStatic::SetIcon(HICON icon) {
  return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon)));
}
HICON CStatic::GetIcon() const {
  return reinterpret_cast<HICON>(SendMessage(STM_GETICON));
}
HBITMAP CStatic::SetBitmap(HBITMAP bitmap) {
  return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
}
HBITMAP CStatic::GetBitmap() const {
  return reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP));
}

// ---- CButton ----

void CButton::buildWidget() {
  // The widget is chosen by button style: check boxes (tri-state for the two 3-state styles),
  // radio buttons, a group box, and a push button for every other style.
  CString text;
  GetWindowText(text);
  QWidget* w;
  switch (GetButtonStyle()) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE: {
      auto* box = new QCheckBox(controlQs(text));
      box->setTristate(GetButtonStyle() == BS_3STATE || GetButtonStyle() == BS_AUTO3STATE);
      w = box;
      break;
    }
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: {
      auto* radio = new QRadioButton(controlQs(text));
      radio->setAutoExclusive(false);  // groups follow WS_GROUP, as dialog templates lay them out
      w = radio;
      break;
    }
    case BS_GROUPBOX:
      w = new wf::fw::GroupBox(controlQs(text));
      break;
    default:
      w = new QPushButton(controlQs(text));
      break;
  }
  host(this, w);
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    // The widget's own toggling is replaced by Click's, which knows the groups.
    button->setCheckable(false);
    QObject::connect(button, &QAbstractButton::clicked, [this] { Click(); });
  }
}

// Both casts are tried: a button widget gets setText and a group box gets setTitle, while
// whichever cast does not apply yields null.
void CButton::textChanged() {
  CString text;
  GetWindowText(text);
  if (auto* button = widgetAs<QAbstractButton>(this)) button->setText(controlQs(text));
  if (auto* group = widgetAs<QGroupBox>(this)) group->setTitle(controlQs(text));
}

// Made checkable just before the state is set, because Qt ignores setChecked on a button that is
// not checkable. Push buttons and group boxes show no check.
void CButton::showCheck() {
  if (auto* box = widgetAs<QCheckBox>(this)) {
    box->setCheckable(true);
    box->setCheckState(check_ == BST_CHECKED         ? Qt::Checked
                       : check_ == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                     : Qt::Unchecked);
  } else if (auto* radio = widgetAs<QRadioButton>(this)) {
    radio->setCheckable(true);
    radio->setChecked(check_ == BST_CHECKED);
  }
}

// Stores the state and shows it without notifying the parent; the value is not range-checked.
void CButton::SetCheck(int check) {
  check_ = check;
  showCheck();
}

// Runs for widget clicks and program calls alike. A disabled button does nothing and sends
// nothing; styles without automatic checking only notify.
void CButton::Click() {
  if (!IsWindowEnabled()) return;
  switch (GetButtonStyle()) {
    case BS_AUTOCHECKBOX:
      SetCheck(check_ == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
      break;
    case BS_AUTO3STATE:
      // Cycles unchecked, checked, indeterminate and back again: 0 → 1 → 2 → 0.
      SetCheck((check_ + 1) % 3);
      break;
    case BS_AUTORADIOBUTTON: {
      // The group: from the nearest WS_GROUP control at or before this one to the next.
      QWidget* frame = wf::fw::widgetOf(m_hWnd);
      QWidget* parent = frame ? frame->parentWidget() : nullptr;
      if (parent) {
        std::vector<CButton*> group;
        bool mine = false;
        // Take siblings A (WS_GROUP), B and C (WS_GROUP), all auto radio buttons. Clicking B
        // starts the group at A, adds A and B, then stops at C, so A is unchecked, B checked, and
        // C left alone. Controls of other kinds inside the range do not join the group.
        for (auto* sibling : parent->findChildren<wf::fw::WndWidget*>(Qt::FindDirectChildrenOnly)) {
          auto* control = dynamic_cast<CControlWnd*>(CWnd::FromHandlePermanent(sibling->hwnd()));
          if (!control) continue;
          if (control->GetStyle() & WS_GROUP) {
            if (mine) break;
            group.clear();
          }
          if (control == this) mine = true;
          if (auto* b = dynamic_cast<CButton*>(control); b && b->GetButtonStyle() == BS_AUTORADIOBUTTON)
            group.push_back(b);
        }
        for (CButton* b : group) b->SetCheck(b == this ? BST_CHECKED : BST_UNCHECKED);
      } else {
        // Without a parent widget there is no group, so only this button is checked.
        SetCheck(BST_CHECKED);
      }
      break;
    }
    default:
      break;
  }
  notifyParent(BN_CLICKED);
}

// ---- CEdit ----

void CEdit::buildWidget() {
  CString text;
  GetWindowText(text);
  auto* line = host(this, new QLineEdit(controlQs(text)));
  const DWORD style = GetStyle();
  // Only these styles are applied to the widget itself; ES_NUMBER, the case styles and the limit
  // are applied by TypeText.
  if (style & ES_PASSWORD) line->setEchoMode(QLineEdit::Password);
  if (style & ES_READONLY) line->setReadOnly(true);
  if (style & ES_RIGHT) line->setAlignment(Qt::AlignRight);
  QObject::connect(line, &QLineEdit::textEdited, [this](const QString& typed) {
    // Undo the widget's own change; TypeText applies the style's rules.
    CString current;
    GetWindowText(current);
    if (auto* w = widgetAs<QLineEdit>(this)) w->setText(controlQs(current));
    // typed is the whole new text of the line, not just the keys pressed.
    TypeText(typed.toStdString().c_str());
  });
}

void CEdit::LimitText(int maxChars) {
  // Zero or a negative count removes the limit.
  limit_ = maxChars > 0 ? static_cast<UINT>(maxChars) : 0;
}

// Applies the style rules to a whole new text and makes it the window text, which textChanged then
// shows and reports. With ES_NUMBER and a limit of 3, "a12b34" becomes "1234" and then "123". With
// both case styles set, lower case wins.
void CEdit::TypeText(LPCSTR typed) {
  if (GetStyle() & ES_READONLY) return;
  QString text = QString::fromUtf8(typed);
  const DWORD style = GetStyle();
  if (style & ES_NUMBER) text.remove(QRegularExpression("[^0-9]"));
  if (style & ES_UPPERCASE) text = text.toUpper();
  if (style & ES_LOWERCASE) text = text.toLower();
  if (limit_ && static_cast<UINT>(text.size()) > limit_) text.truncate(static_cast<int>(limit_));
  SetWindowText(text.toStdString().c_str());
}

// An out-of-range end means the end of the text, a negative start means a caret at end, and
// reversed bounds are put in order. On "hello", SetSel(5, 2) selects 2..5 and SetSel(-1, 3) puts
// the caret at 3. The third argument is not used.
void CEdit::SetSel(int start, int end, BOOL) {
  CString text;
  GetWindowText(text);
  const int length = text.GetLength();
  if (end < 0 || end > length) end = length;
  if (start < 0) start = end;
  selStart_ = std::min(start, end);
  selEnd_ = std::max(start, end);
  showSel();
}

// Returns the stored selection; selections the user makes in the widget are not read back.
void CEdit::GetSel(int& start, int& end) const {
  start = selStart_;
  end = selEnd_;
}

void CEdit::showSel() {
  auto* line = widgetAs<QLineEdit>(this);
  if (!line) return;
  if (selStart_ == selEnd_)
    line->setCursorPosition(selEnd_);
  else
    line->setSelection(selStart_, selEnd_ - selStart_);
}

void CEdit::textChanged() {
  CString text;
  GetWindowText(text);
  auto* line = widgetAs<QLineEdit>(this);
  if (!line || line->text() == controlQs(text)) return;  // the same text again: no change to tell
  line->setText(controlQs(text));
  // Sent only when the shown text really changed, EN_UPDATE before EN_CHANGE.
  notifyParent(EN_UPDATE);
  notifyParent(EN_CHANGE);
}

// ---- List and combo boxes ----

int CListControlBase::GetCount() const {
  return static_cast<int>(items_.size());
}

// With items "apple", "Banana" and "cherry", adding "banana" lands at index 2, after the equal
// "Banana", because the comparison ignores case.
int CListControlBase::AddString(LPCSTR text) {
  int index = GetCount();
  if (sorted()) {
    // The items are in order: after the last one that does not sort after the text.
    auto at = std::upper_bound(items_.begin(), items_.end(), text,
                               [](LPCSTR t, const Item& i) { return i.text.CompareNoCase(t) > 0; });
    index = static_cast<int>(at - items_.begin());
  }
  return InsertString(index, text);
}

int CListControlBase::InsertString(int index, LPCSTR text) {
  // An index out of range appends. A selection at or after the new item moves down one so it stays
  // on the same item: selection 2 with an insert at 2 becomes 3. InsertString never sorts; only
  // AddString looks for the place.
  if (index < 0 || index > GetCount()) index = GetCount();
  items_.insert(items_.begin() + index, Item{CString(text), 0});
  if (selection_ >= index) ++selection_;
  // A list box shows one item more; rebuilding it all would make filling it quadratic.
  if (auto* list = widgetAs<QListWidget>(this)) {
    QSignalBlocker quiet(list);
    list->insertItem(index, controlQs(items_[static_cast<std::size_t>(index)].text));
  } else {
    rebuild();
  }
  return index;
}

int CListControlBase::DeleteString(UINT index) {
  // The index is unsigned, so a negative one from the caller becomes huge and returns LB_ERR.
  if (index >= items_.size()) return LB_ERR;
  items_.erase(items_.begin() + index);
  // Deleting the selected item leaves no selection; a selection after the deleted item moves up
  // one to stay on its item.
  if (selection_ == static_cast<int>(index))
    selection_ = -1;
  else if (selection_ > static_cast<int>(index))
    --selection_;
  if (auto* list = widgetAs<QListWidget>(this)) {
    QSignalBlocker quiet(list);
    delete list->takeItem(static_cast<int>(index));
    // Multiple-selection lists keep per-item flags, so the current row is reset only for single
    // selection.
    if (list->selectionMode() != QAbstractItemView::ExtendedSelection) list->setCurrentRow(selection_);
  } else {
    rebuild();
  }
  // Returns the number of items left.
  return GetCount();
}

void CListControlBase::ResetContent() {
  items_.clear();
  selection_ = -1;
  rebuild();
}

// -1 clears the selection and returns -1. Any index outside the items also clears it but returns
// LB_ERR. Either way the widget is rebuilt and nobody is notified.
int CListControlBase::SetCurSel(int index) {
  if (index < -1 || index >= GetCount()) {
    selection_ = -1;
    rebuild();
    return LB_ERR;
  }
  selection_ = index;
  rebuild();
  return index;
}

int CListControlBase::GetText(int index, CString& text) const {
  if (index < 0 || index >= GetCount()) return LB_ERR;
  text = items_[static_cast<std::size_t>(index)].text;
  return text.GetLength();
}

// Searches case-insensitively from the item after startAfter and wraps round, so each item is
// tried once. With 5 items and startAfter 3 the order is 4, 0, 1, 2, 3, and startAfter -1 starts
// at 0. An empty list returns LB_ERR without looping.
int CListControlBase::FindStringExact(int startAfter, LPCSTR text) const {
  const int n = GetCount();
  for (int k = 1; k <= n; ++k) {
    const int i = (startAfter + k + n) % n;
    if (items_[static_cast<std::size_t>(i)].text.CompareNoCase(text) == 0) return i;
  }
  return LB_ERR;
}

// Uses the same order as FindStringExact but matches a case-insensitive prefix. The item is
// selected through SetCurSel, so no notification is sent.
int CListControlBase::SelectString(int startAfter, LPCSTR text) {
  const QString prefix = QString::fromUtf8(text);
  const int n = GetCount();
  for (int k = 1; k <= n; ++k) {
    const int i = (startAfter + k + n) % n;
    if (controlQs(items_[static_cast<std::size_t>(i)].text).startsWith(prefix, Qt::CaseInsensitive))
      return SetCurSel(i);
  }
  return LB_ERR;
}

DWORD_PTR CListControlBase::GetItemData(int index) const {
  if (index < 0 || index >= GetCount()) return static_cast<DWORD_PTR>(LB_ERR);
  return items_[static_cast<std::size_t>(index)].data;
}

int CListControlBase::SetItemData(int index, DWORD_PTR data) {
  if (index < 0 || index >= GetCount()) return LB_ERR;
  items_[static_cast<std::size_t>(index)].data = data;
  return 0;
}

// The path for selections made by the user; out-of-range indices and disabled controls are
// ignored. List boxes send the change code only with LBS_NOTIFY and only when the selection moved.
// Combo boxes send it whenever it moved and send CBN_SELENDOK every time, after setting the window
// text to the chosen item.
void CListControlBase::UserSelect(int index) {
  if (index < 0 || index >= GetCount() || !IsWindowEnabled()) return;
  const bool changed = index != selection_;
  SetCurSel(index);
  if (auto* combo = dynamic_cast<CComboBox*>(this))
    combo->SetWindowText(items_[static_cast<std::size_t>(index)].text);
  if (changed && (!dynamic_cast<CListBox*>(this) || (GetStyle() & LBS_NOTIFY)))
    notifyParent(selectionChangeCode());
  if (dynamic_cast<CComboBox*>(this)) notifyParent(CBN_SELENDOK);
}

// Shows the items and the selection; program changes never notify.
void CListControlBase::rebuild() {
  if (auto* list = widgetAs<QListWidget>(this)) {
    QSignalBlocker quiet(list);
    list->clear();
    for (const Item& i : items_) list->addItem(controlQs(i.text));
    list->setCurrentRow(selection_);
    // Multiple-selection lists then restore each item's own selected flag.
    if (list->selectionMode() == QAbstractItemView::ExtendedSelection)
      for (std::size_t row = 0; row < items_.size(); ++row)
        list->item(static_cast<int>(row))->setSelected(items_[row].selected);
  } else if (auto* combo = widgetAs<QComboBox>(this)) {
    QSignalBlocker quiet(combo);
    // Text typed into an editable box is saved before clear() and put back when no item is
    // selected, so refilling the list keeps it.
    const QString edited = combo->isEditable() ? combo->currentText() : QString();
    combo->clear();
    for (const Item& i : items_) combo->addItem(controlQs(i.text));
    combo->setCurrentIndex(selection_);
    if (combo->isEditable() && selection_ < 0) combo->setEditText(edited);
  }
}

void CListBox::buildWidget() {
  auto* list = host(this, new QListWidget);
  // With multiple selection, every change copies each row's selected state into items_ and reports
  // LBN_SELCHANGE directly. With single selection, the new current row goes through UserSelect.
  if (multiple()) {
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QObject::connect(list, &QListWidget::itemSelectionChanged, [this, list] {
      for (std::size_t row = 0; row < items_.size(); ++row)
        if (QListWidgetItem* item = list->item(static_cast<int>(row)))
          items_[row].selected = item->isSelected();
      if (GetStyle() & LBS_NOTIFY) notifyParent(LBN_SELCHANGE);
    });
  } else {
    QObject::connect(list, &QListWidget::currentRowChanged, [this](int row) { UserSelect(row); });
  }
  if (GetStyle() & LBS_USETABSTOPS) showTabStops();
  QObject::connect(list, &QListWidget::itemDoubleClicked,
                   [this, list](QListWidgetItem* item) { UserDoubleClick(list->row(item)); });
  rebuild();
}

// In a multiple-selection list the double-clicked item joins the selection and becomes the current
// item; in a single-selection list it is selected as a click would select it. LBN_DBLCLK follows
// only with LBS_NOTIFY.
void CListBox::UserDoubleClick(int index) {
  if (index < 0 || index >= GetCount() || !IsWindowEnabled()) return;
  if (multiple()) {
    items_[static_cast<std::size_t>(index)].selected = true;
    selection_ = index;
    rebuild();
  } else {
    UserSelect(index);
  }
  if (GetStyle() & LBS_NOTIFY) notifyParent(LBN_DBLCLK);
}

// Works only for multiple-selection lists; index -1 applies select to every item. Nothing is
// notified.
int CListBox::SetSel(int index, BOOL select) {
  if (!multiple() || index < -1 || index >= GetCount()) return LB_ERR;
  for (int row = 0; row < GetCount(); ++row)
    if (index == -1 || row == index) items_[static_cast<std::size_t>(row)].selected = select != FALSE;
  rebuild();
  return 0;
}

int CListBox::GetSel(int index) const {
  if (index < 0 || index >= GetCount()) return LB_ERR;
  // A single-selection list answers whether index is the current selection.
  return multiple() ? items_[static_cast<std::size_t>(index)].selected : index == selection_;
}

int CListBox::GetSelCount() const {
  if (!multiple()) return LB_ERR;
  return static_cast<int>(
      std::count_if(items_.begin(), items_.end(), [](const Item& i) { return i.selected; }));
}

int CListBox::GetSelItems(int maxItems, int* items) const {
  if (!multiple()) return LB_ERR;
  int n = 0;
  // Stops after maxItems entries and returns how many were written; items must have room for that
  // many.
  for (int row = 0; row < GetCount() && n < maxItems; ++row)
    if (items_[static_cast<std::size_t>(row)].selected) items[n++] = row;
  return n;
}

// Negative extents count as 0.
void CListBox::SetHorizontalExtent(int extent) {
  extent_ = std::max(extent, 0);
  if (GetStyle() & LBS_USETABSTOPS) showTabStops();
}

BOOL CListBox::SetTabStops(int count, const int* stops) {
  // Stops must be positive and strictly ascending: {8, 16} is taken, while {16, 8}, {8, 8} and any
  // list with 0 or a negative stop are refused. A count of 0 clears the stops, and showTabStops
  // then uses one default stop.
  if (!(GetStyle() & LBS_USETABSTOPS) || count < 0 || (count > 0 && !stops)) return FALSE;
  std::vector<int> given(stops, stops + count);
  if (std::any_of(given.begin(), given.end(), [](int stop) { return stop <= 0; }) ||
      !std::is_sorted(given.begin(), given.end()) ||
      std::adjacent_find(given.begin(), given.end()) != given.end())
    return FALSE;
  tabStops_ = std::move(given);
  showTabStops();
  return TRUE;
}

void CListBox::showTabStops() {
  auto* list = widgetAs<QListWidget>(this);
  if (!list) return;
  constexpr int kDefaultTabStop = 32;  // dialog units
  std::vector<int> stops;
  for (int stop : tabStops_.empty() ? std::vector<int>{kDefaultTabStop} : tabStops_)
    stops.push_back(dialogUnitsToPixelsX(stop));
  wf::fw::showTabStops(list, std::move(stops), extent_);
}

BOOL CComboBox::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                         int width, int height, HWND parent, UINT id, LPVOID param) {
  // The full height given is kept as the height of the open box. The window itself is made one
  // edit line tall, except for a simple box, which keeps the full height.
  listHeight_ = height;
  // One edit line: the font's height and the field's borders.
  const int closed = (style & 0x3) == CBS_SIMPLE ? height : dialogBaseUnits().cy + 8;
  return CListControlBase::CreateEx(exStyle, className, windowName, style, x, y, width, closed, parent, id,
                                    param);
}

void CComboBox::buildWidget() {
  auto* combo = host(this, new QComboBox);
  const DWORD type = GetStyle() & 0x3;
  combo->setEditable(type == CBS_DROPDOWN || type == CBS_SIMPLE);
  // The closed box draws in its one line, and the open list takes the rest of the given height.
  combo->setMinimumSize(1, 1);
  const int itemHeight = QFontMetrics(combo->font()).height() + 2;
  // A given height of 100, a closed window 20 high and an item height of 18 show (100 - 20) / 18 =
  // 4 items; at least 1 is always shown.
  combo->setMaxVisibleItems(std::max(1, (listHeight_ - wf::fw::widgetOf(m_hWnd)->height()) / itemHeight));
  // activated fires for every choice from the list, even the item already selected, so
  // CBN_SELENDOK goes out each time.
  QObject::connect(combo, &QComboBox::activated, [this](int row) { UserSelect(row); });
  if (combo->isEditable())
    QObject::connect(combo->lineEdit(), &QLineEdit::textEdited,
                     [this](const QString& typed) { TypeText(typed.toStdString().c_str()); });
  // The watcher is a child of the combo box and is deleted with it.
  combo->installEventFilter(new wf::fw::FocusLossWatcher(combo, [this] { notifyParent(CBN_KILLFOCUS); }));
  rebuild();
}

bool CComboBox::editable() const {
  const DWORD type = GetStyle() & 0x3;
  return type == CBS_DROPDOWN || type == CBS_SIMPLE;
}

BOOL CComboBox::LimitText(int maxChars) {
  if (!editable()) return FALSE;
  limit_ = maxChars > 0 ? static_cast<UINT>(maxChars) : 0;
  return TRUE;
}

// Unlike CEdit::TypeText, the widget keeps the typed text. Here the limit is applied, the caret is
// put at the end, and CBN_EDITCHANGE is sent only when the text differs from the window text.
// Boxes that are not editable, or are disabled, ignore typing.
void CComboBox::TypeText(LPCSTR typed) {
  if (!editable() || !IsWindowEnabled()) return;
  QString text = QString::fromUtf8(typed);
  if (limit_ && static_cast<UINT>(text.size()) > limit_) text.truncate(static_cast<int>(limit_));
  CString before;
  GetWindowText(before);
  const std::string now = text.toStdString();
  if (before.str() == now) return;
  SetWindowText(now.c_str());
  selStart_ = selEnd_ = static_cast<int>(text.size());
  showEditSel();
  notifyParent(CBN_EDITCHANGE);
}

// Same rules as CEdit::SetSel; returns FALSE for a drop-down list, which has no edit field.
BOOL CComboBox::SetEditSel(int start, int end) {
  if (!editable()) return FALSE;
  CString text;
  GetWindowText(text);
  const int length = text.GetLength();
  if (end < 0 || end > length) end = length;
  if (start < 0) start = end;
  selStart_ = std::min(start, end);
  selEnd_ = std::max(start, end);
  showEditSel();
  return TRUE;
}

void CComboBox::showEditSel() {
  auto* combo = widgetAs<QComboBox>(this);
  QLineEdit* line = combo ? combo->lineEdit() : nullptr;
  if (!line) return;
  if (selStart_ == selEnd_)
    line->setCursorPosition(selEnd_);
  else
    line->setSelection(selStart_, selEnd_ - selStart_);
}

void CComboBox::textChanged() {
  CString text;
  GetWindowText(text);
  auto* combo = widgetAs<QComboBox>(this);
  // Only an editable box shows the window text, and only when it differs. Signals are blocked so
  // the change is not taken as typing.
  if (combo && combo->isEditable() && combo->currentText() != controlQs(text)) {
    QSignalBlocker quiet(combo);
    combo->setEditText(controlQs(text));
  }
}

// ---- Progress bar ----

void CProgressCtrl::buildWidget() {
  auto* bar = host(this, new QProgressBar);
  bar->setTextVisible(false);
  show();
}

void CProgressCtrl::show() {
  if (auto* bar = widgetAs<QProgressBar>(this)) {
    bar->setRange(lower_, upper_);
    bar->setValue(pos_);
  }
}

// The position is clamped into the new range, which may be given in either order.
void CProgressCtrl::SetRange(short lower, short upper) {
  lower_ = lower;
  upper_ = upper;
  pos_ = std::clamp(pos_, std::min(lower_, upper_), std::max(lower_, upper_));
  show();
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
  lower = lower_;
  upper = upper_;
}

// Returns the previous position; an out-of-range position is clamped, so 150 in 0..100 becomes
// 100.
int CProgressCtrl::SetPos(int pos) {
  const int previous = pos_;
  pos_ = std::clamp(pos, std::min(lower_, upper_), std::max(lower_, upper_));
  show();
  return previous;
}

int CProgressCtrl::OffsetPos(int delta) {
  return SetPos(pos_ + delta);
}

// Returns the previous step; the step itself is not limited.
int CProgressCtrl::SetStep(int step) {
  return std::exchange(step_, step);
}

// Overshooting wraps round. In 0..100, at 95 with step 10 the next position is 0 + 5 = 5, and at 3
// with step -10 it is 100 - 7 = 93. A step larger than the range is then clamped: at 95 with step
// 250, 345 wraps to 245 and is clamped to 100.
int CProgressCtrl::StepIt() {
  const int previous = pos_;
  int next = pos_ + step_;
  if (next > upper_)
    next = lower_ + (next - upper_);
  else if (next < lower_)
    next = upper_ - (lower_ - next);
  pos_ = std::clamp(next, std::min(lower_, upper_), std::max(lower_, upper_));
  show();
  return previous;
}

// ---- Up-down ----

void CSpinButtonCtrl::buildWidget() {
  // Builds two arrow buttons in a container widget that becomes the control's widget. The arrows
  // take no focus, so clicking them leaves the focus where it was.
  auto* pair = new QWidget;
  // Vertical: up above down, each half the control's height.
  QBoxLayout* layout = (GetStyle() & UDS_HORZ) ? static_cast<QBoxLayout*>(new QHBoxLayout(pair))
                                               : static_cast<QBoxLayout*>(new QVBoxLayout(pair));
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Horizontal: "up" is the right arrow, as the position grows to the right.
  auto* down = new QToolButton;
  down->setArrowType((GetStyle() & UDS_HORZ) ? Qt::LeftArrow : Qt::DownArrow);
  auto* up = new QToolButton;
  up->setArrowType((GetStyle() & UDS_HORZ) ? Qt::RightArrow : Qt::UpArrow);
  for (QToolButton* arrow : {up, down}) {
    // The halves share the control whatever size a button would rather have.
    arrow->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    arrow->setMinimumSize(1, 1);
    arrow->setFocusPolicy(Qt::NoFocus);
  }
  if (GetStyle() & UDS_HORZ) {
    layout->addWidget(down);
    layout->addWidget(up);
  } else {
    layout->addWidget(up);
    layout->addWidget(down);
  }
  QObject::connect(up, &QToolButton::clicked, [this] { Spin(1); });
  QObject::connect(down, &QToolButton::clicked, [this] { Spin(-1); });
  host(this, pair);
  // Siblings are walked in child order, so previous ends as the CWnd of the sibling just before
  // this control; when that sibling has none, no buddy is set.
  if (GetStyle() & UDS_AUTOBUDDY) {
    // The buddy is the control made just before this one.
    QWidget* frame = wf::fw::widgetOf(m_hWnd);
    CWnd* previous = nullptr;
    for (auto* sibling :
         frame->parentWidget()->findChildren<wf::fw::WndWidget*>(Qt::FindDirectChildrenOnly)) {
      if (sibling == frame) break;
      previous = CWnd::FromHandlePermanent(sibling->hwnd());
    }
    if (previous) SetBuddy(previous);
  }
}

// Unlike the progress bar, the position is not clamped here; the next SetPos or Spin brings it
// into range.
void CSpinButtonCtrl::SetRange(short lower, short upper) {
  lower_ = lower;
  upper_ = upper;
}

void CSpinButtonCtrl::GetRange(int& lower, int& upper) const {
  lower = lower_;
  upper = upper_;
}

int CSpinButtonCtrl::SetPos(int pos) {
  const int previous = pos_;
  pos_ = std::clamp(pos, std::min(lower_, upper_), std::max(lower_, upper_));
  showInBuddy();
  return previous;
}

int CSpinButtonCtrl::GetPos() const {
  // With UDS_SETBUDDYINT, the buddy's text wins when it reads as a number once commas are removed,
  // so "1,234" gives 1234. That value is not clamped, and text that is not a number falls back to
  // the stored position.
  if (CWnd* buddy = GetBuddy(); buddy && (GetStyle() & UDS_SETBUDDYINT)) {
    CString text;
    buddy->GetWindowText(text);
    bool ok = false;
    const int value = controlQs(text).remove(',').toInt(&ok);
    if (ok) return value;
  }
  return pos_;
}

// Returns the previous buddy, and a null buddy clears it. This control is moved beside the new
// buddy and, with UDS_SETBUDDYINT, writes its position into it.
CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy) {
  CWnd* previous = GetBuddy();
  buddy_ = buddy ? buddy->m_hWnd : 0;
  alignToBuddy();
  showInBuddy();
  return previous;
}

// Moves this control, not the buddy. With a buddy at (10, 20)-(110, 40) in the parent and a
// control 16 wide, UDS_ALIGNRIGHT places it at (110, 20), 16 by 20, and UDS_ALIGNLEFT at (-6, 20).
// With both bits set right wins; with neither, nothing moves.
void CSpinButtonCtrl::alignToBuddy() {
  const DWORD side = GetStyle() & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT);
  CWnd* buddy = GetBuddy();
  CWnd* parent = GetParent();
  if (!side || !buddy || !parent) return;
  CRect mine, edit;
  GetWindowRect(&mine);
  buddy->GetWindowRect(&edit);
  CPoint topLeft = edit.TopLeft(), bottomRight = edit.BottomRight();
  parent->ScreenToClient(&topLeft);
  parent->ScreenToClient(&bottomRight);
  edit = CRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
  // Beside the buddy, as tall as it: the two read as one field.
  const int x = (side & UDS_ALIGNRIGHT) ? edit.right : edit.left - mine.Width();
  MoveWindow(x, edit.top, mine.Width(), edit.Height());
}

CWnd* CSpinButtonCtrl::GetBuddy() const {
  return FromHandlePermanent(buddy_);
}

// Starts from GetPos, so stepping begins at a number typed into the buddy. Past either end the
// position stops there, or with UDS_WRAP jumps to the other end: in 0..10 at 10, up gives 0 with
// wrap and stays at 10 without.
void CSpinButtonCtrl::Spin(int steps) {
  if (!IsWindowEnabled()) return;
  pos_ = GetPos();
  // "Up" moves towards the upper end, which may be the smaller number.
  const int direction = upper_ >= lower_ ? 1 : -1;
  int next = pos_ + steps * direction;
  const int lo = std::min(lower_, upper_), hi = std::max(lower_, upper_);
  if (next > hi) next = (GetStyle() & UDS_WRAP) ? lo : hi;
  if (next < lo) next = (GetStyle() & UDS_WRAP) ? hi : lo;
  SetPos(next);
}

void CSpinButtonCtrl::showInBuddy() {
  if (!(GetStyle() & UDS_SETBUDDYINT)) return;
  if (CWnd* buddy = GetBuddy()) {
    CString text;
    // Written as a plain decimal number with no thousands separators.
    text.Format("%d", pos_);
    buddy->SetWindowText(text);
  }
}

// ---- Scroll bar ----

void CScrollBar::buildWidget() {
  // Always horizontal, so only WM_HSCROLL is ever sent to the parent.
  auto* bar = host(this, new QScrollBar(Qt::Horizontal));
  bar->setPageStep(10);
  // The widget applies an action after this signal; putting back the
  // position leaves the decision to the parent, which moves the bar itself.
  QObject::connect(bar, &QAbstractSlider::actionTriggered, [this, bar](int action) {
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub:
        UserScroll(SB_LINELEFT);
        break;
      case QAbstractSlider::SliderSingleStepAdd:
        UserScroll(SB_LINERIGHT);
        break;
      case QAbstractSlider::SliderPageStepSub:
        UserScroll(SB_PAGELEFT);
        break;
      case QAbstractSlider::SliderPageStepAdd:
        UserScroll(SB_PAGERIGHT);
        break;
      case QAbstractSlider::SliderToMinimum:
        UserScroll(SB_LEFT);
        break;
      case QAbstractSlider::SliderToMaximum:
        UserScroll(SB_RIGHT);
        break;
      case QAbstractSlider::SliderMove:
        // While dragging, the live thumb position goes out as SB_THUMBTRACK, with no SB_ENDSCROLL
        // after it.
        sendScroll(SB_THUMBTRACK, bar->sliderPosition());
        break;
      default:
        break;
    }
    bar->setSliderPosition(pos_);
  });
  QObject::connect(bar, &QAbstractSlider::sliderReleased,
                   [this, bar] { UserScroll(SB_THUMBPOSITION, bar->sliderPosition()); });
  show();
}

// Blocked signals keep the program's own range and position changes from coming back as actions.
void CScrollBar::show() {
  if (auto* bar = widgetAs<QScrollBar>(this)) {
    QSignalBlocker quiet(bar);
    bar->setRange(std::min(lower_, upper_), std::max(lower_, upper_));
    bar->setValue(pos_);
  }
}

// The bounds may come in either order, and the position is clamped into the new range. The last
// argument is not used.
void CScrollBar::SetScrollRange(int lower, int upper, BOOL) {
  lower_ = lower;
  upper_ = upper;
  pos_ = std::clamp(pos_, std::min(lower_, upper_), std::max(lower_, upper_));
  show();
}

void CScrollBar::GetScrollRange(int* lower, int* upper) const {
  if (lower) *lower = lower_;
  if (upper) *upper = upper_;
}

// Returns the previous position; the redraw argument is not used.
int CScrollBar::SetScrollPos(int pos, BOOL) {
  const int previous = pos_;
  pos_ = std::clamp(pos, std::min(lower_, upper_), std::max(lower_, upper_));
  show();
  return previous;
}

// The thumb position travels in the high word, so only its low 16 bits reach the parent; the bar's
// window handle goes in lParam.
void CScrollBar::sendScroll(UINT code, int thumb) {
  if (CWnd* parent = GetParent())
    parent->SendMessage(WM_HSCROLL, MAKELONG(static_cast<WORD>(code), static_cast<WORD>(thumb)),
                        static_cast<LPARAM>(m_hWnd));
}

// Disabled bars send nothing. Every user action except a drag in progress is followed by
// SB_ENDSCROLL.
void CScrollBar::UserScroll(UINT code, int thumb) {
  if (!IsWindowEnabled()) return;
  sendScroll(code, thumb);
  if (code != SB_THUMBTRACK && code != SB_ENDSCROLL) sendScroll(SB_ENDSCROLL, 0);
}

// ---- By class name ----

std::unique_ptr<CWnd> AfxCreateControlObject(LPCSTR className) {
  // Matches the class name case-insensitively; a null or unknown name gives a plain CWnd rather
  // than null.
  const CString name(className ? className : "");
  if (name.CompareNoCase(WC_BUTTON) == 0) return std::make_unique<CButton>();
  if (name.CompareNoCase(WC_EDIT) == 0) return std::make_unique<CEdit>();
  if (name.CompareNoCase(WC_STATIC) == 0) return std::make_unique<CStatic>();
  if (name.CompareNoCase(WC_LISTBOX) == 0) return std::make_unique<CListBox>();
  if (name.CompareNoCase(WC_COMBOBOX) == 0) return std::make_unique<CComboBox>();
  if (name.CompareNoCase(PROGRESS_CLASS) == 0) return std::make_unique<CProgressCtrl>();
  if (name.CompareNoCase(UPDOWN_CLASS) == 0) return std::make_unique<CSpinButtonCtrl>();
  if (name.CompareNoCase(WC_SCROLLBAR) == 0) return std::make_unique<CScrollBar>();
  if (name.CompareNoCase(WC_LISTVIEW) == 0) return std::make_unique<CListCtrl>();
  if (name.CompareNoCase(WC_TREEVIEW) == 0) return std::make_unique<CTreeCtrl>();
  return std::make_unique<CWnd>();
}

// ---- directory listings ----

int CWnd::DlgDirListComboBox(LPSTR pathSpec, int comboId, int staticId, UINT) {
  // "data\\*.txt" lists the regular files of "data\\" that match "*.txt". A spec with no separator
  // searches the current directory and uses the whole spec as the pattern.
  auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(comboId));
  if (!combo || !pathSpec) return FALSE;
  const std::string asked(pathSpec);
  const std::size_t cut = asked.find_last_of("\\/");
  const std::string directory = cut == std::string::npos ? std::string() : asked.substr(0, cut + 1);
  const std::string pattern = cut == std::string::npos ? asked : asked.substr(cut + 1);
  // The combo box is emptied before the directory is checked, so a failed listing leaves it empty
  // and returns FALSE.
  combo->ResetContent();
  const auto mapped = wf::mapSystemPath(directory.empty() ? "." : directory);
  std::error_code error;
  if (!mapped || !std::filesystem::is_directory(*mapped, error)) return FALSE;
  auto noCase = [](const std::string& a, const std::string& b) {
    return ::strcasecmp(a.c_str(), b.c_str()) < 0;
  };
  // The names are sorted ignoring case, and names that differ only in case count as one, so only
  // the first one found is kept.
  std::set<std::string, decltype(noCase)> names(noCase);
  for (const auto& entry : std::filesystem::directory_iterator(*mapped, error)) {
    if (!entry.is_regular_file(error)) continue;
    const std::string name = entry.path().filename().string();
    // Matching ignores case, and directories and other entries that are not regular files are left
    // out.
    if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) names.insert(name);
  }
  // Added through AddString, so a sorted combo box orders them by its own rule.
  for (const std::string& name : names) combo->AddString(name.c_str());
  // The label shows the directory part as given, not the mapped path, and is empty when the spec
  // named no directory.
  if (CWnd* label = staticId ? GetDlgItem(staticId) : nullptr) label->SetWindowText(directory.c_str());
  return TRUE;
}
