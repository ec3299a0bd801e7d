#pragma once
// The base pages of a printer's notebook. Each keeps its help table and the
// virtual operations the notebook calls on it; the family modules derive
// their pages from these and override the same operations.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/small_controls.h"
#include "common/work_kind.h"
#include "framework/gdi.h"
#include "framework/image_list.h"
#include "framework/resources.h"
#include "framework/tree_ctrl.h"
#include "prtgui/prtgui_export.h"
#include "prtgui/wf_property_page.h"
#include "prtobj/wfprtobj.h"

class CWFPrinterIcon;

// Status page (view WF_VIEW_STATUS, template IDD_STATUS).
class WF_PRTGUI_EXPORT CPrtOStatus : public CWFPropertyPage {
 public:
  CPrtOStatus();
  explicit CPrtOStatus(CWFPrinterIcon* icon);
  ~CPrtOStatus() override;

  const DWORD* GetHelpIDs() override { return m_helpIDs; }
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;

  virtual void UpdateCustomData(CDataExchange* dx);
  // Redraws the mini operator panel from the icon's panel text.
  virtual void UpdateMiniOpPanel();
  virtual void InitGraphicStatus();
  virtual void InitMiniOpPanel();
  virtual void OpPanelConstructor();
  virtual void OpPanelDestructor();
  // Draws the panel into a new bitmap selected in `dc`.
  virtual void CreateOpPanelGraphic(HDC dc);
  virtual void ExchangeGraphicInfo(CDataExchange* dx);
  virtual void CreatePrinterGraphic();
  virtual void FillFeatureTree();
  virtual void FillEventList();
  virtual void AddOptionGraphic(CDC* dc, UINT bitmapId, CPoint size, BOOL top, BOOL left);
  // Nonzero when a combined lower-body picture was drawn.
  virtual int DecodeImage(CDC* dc, CPoint size);
  virtual void AddMoreTreeItems() {}
  virtual UINT GetPaperTypeImage(WFPrtObj::PAPERTYPE type);
  virtual void ConstructorInit();

  void OnROPContinue();
  void OnROPReset();

  // Workers; the parameter carries the printer's 16-bit handle.
  static UINT UpdateROPData(void* handle);
  static UINT ROPContinue(void* handle);
  static UINT ROPReset(void* handle);

  CWFPrinterIcon* GetIcon() const { return m_pIcon; }

 protected:
  // The bitmap from the icon's resource library for it, or the usual search.
  BOOL LoadPicture(CBitmap& bitmap, UINT id);
  // Shows bitmap `id` as the printer picture, drawn on by DecodeImage when
  // `decode`; a bitmap that does not load leaves the picture as it was.
  BOOL ShowPrinterPicture(UINT id, BOOL decode);
  void QueueWorker(UINT (*worker)(void*), const char* name, wf::WorkKind kind);

  CComboBox m_eventList;
  CTreeCtrl m_featureTree;
  CString m_model;
  CWFPrinterIcon* m_pIcon = nullptr;
  CStaticBMP m_picture;
  CImageList m_featureImages;
  CFont m_panelFont;
  CStaticBMP m_miniPanel;
  CBitmap m_panelImage;  // the panel last drawn; the mini panel keeps its own copy
  DWORD m_helpIDs[26] = {};
  DECLARE_MESSAGE_MAP()
};

namespace wf {
// The four 20-character lines of a panel text (UTF-8), cut at characters.
WF_PRTGUI_EXPORT std::vector<std::string> panelLines(const std::string& text);
// Rectangle of the page's template control `id` in the page's client
// coordinates; false when the page has no such control.
WF_PRTGUI_EXPORT bool controlRect(CWnd& page, int id, CRect& rect);

// What the panel workers get: 16 bytes, freed by the worker whatever happens.
struct WF_PRTGUI_EXPORT PanelBlock {
  DWORD code = 0;
  DWORD printer = 0;
  DWORD lock = 0;
  DWORD unused = 0;
};
static_assert(sizeof(PanelBlock) == 16);

// The panel pages' Quick Setup file dialog, owned by `owner`: an open dialog
// for an existing file, or a save dialog that confirms overwriting; the
// chosen path, empty when cancelled.
WF_PRTGUI_EXPORT CString chooseQuickSetupFile(CWnd* owner, BOOL open, const CString& filter,
                                              const CString& title);
// The printer object's verdict on the Quick Setup file at `path`; the file
// is closed and the object given back. A file that cannot be read answers a
// mismatch; none when the object cannot be borrowed.
WF_PRTGUI_EXPORT std::optional<LONG> verifyQuickSetupPath(CWFPrinterIcon* icon, const CString& path);
constexpr LONG kQuickSetupMismatch = 2;
// The strings a Quick Setup send shows, by their ids in the library that
// `text` reads.
struct QuickSetupTextIds {
  UINT caption, confirm, filter, mismatch;
};
// A panel page's Quick Setup send: confirm, then choose files until the
// printer takes one. A refused file is told with `ids.mismatch` naming
// `refusedName(path)`.
WF_PRTGUI_EXPORT void sendQuickSetup(CWnd* page, CWFPrinterIcon* icon,
                                     const std::function<CString(UINT)>& text, const QuickSetupTextIds& ids,
                                     const std::function<CString(const CString&)>& refusedName);
// String `id` of the main program's own library (WFRESDLL): a family's
// library, earlier in the resource chain, uses some of the same numbers.
WF_PRTGUI_EXPORT CString mainProgramString(UINT id);
// WM_WF_QSDONE: the progress dialog in lParam has let its transfer go and goes.
WF_PRTGUI_EXPORT void endQuickSetup(LPARAM dialog);
}  // namespace wf

// Operator-panel page (view WF_VIEW_OPPANEL, template IDD_OP_PANEL), administrators only.
class WF_PRTGUI_EXPORT CPrtOOpPanel : public CWFPropertyPage {
  DECLARE_DYNCREATE(CPrtOOpPanel)
 public:
  CPrtOOpPanel();
  explicit CPrtOOpPanel(CWFPrinterIcon* icon);

  const DWORD* GetHelpIDs() override { return m_helpIDs; }
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;

  // Draws the four display lines; called from the paint handler.
  virtual void ShowOPText();
  virtual void PositionROPButtons();
  virtual void DrawOpPanel(HDC dc);
  virtual void UpdateCustomData(CDataExchange* dx);
  virtual void ConstructorInit();
  virtual void ExchangeOpPanelInfo(CDataExchange* dx);

  void OnPaint();
  void OnROPButtonPress(UINT id);
  void OnLockOppanel();
  void OnSaveSettings();
  void OnRestoreSettings();
  LRESULT OnQSDone(WPARAM wParam, LPARAM lParam);
  // The chosen path; empty when the dialog was cancelled.
  CString ChooseFile(BOOL open);

  // Worker; the parameter is a button block the worker frees.
  static UINT PressROPButtons(void* block);
  static UINT LockROP(void* block);

  CWFPrinterIcon* GetIcon() const { return m_pIcon; }

 protected:
  // The panel's picture and labels come from `library` alone: one found
  // further along the resource chain belongs to another panel, whose buttons
  // lie elsewhere. What the library lacks is traced once and not drawn.
  BOOL LoadPanelPicture(HINSTANCE library, UINT id, CBitmap& picture);
  CString LoadPanelLabel(HINSTANCE library, UINT id);

  BOOL m_bLock = FALSE;
  CWFPrinterIcon* m_pIcon = nullptr;
  DWORD m_helpIDs[26] = {};
  // The display text's context while the paint handler runs; null otherwise.
  CDC* m_pPaintDC = nullptr;
  DECLARE_MESSAGE_MAP()

 private:
  bool PanelResourceIn(HINSTANCE library, wf::fw::res::Type type, UINT id);
  std::set<std::tuple<HINSTANCE, wf::fw::res::Type, UINT>> m_missingTold;
};

// Statistics page (view WF_VIEW_STATISTICS, template IDD_STATISTICS).
class WF_PRTGUI_EXPORT CPrtOStatistics : public CWFPropertyPage {
 public:
  CPrtOStatistics();
  explicit CPrtOStatistics(CWFPrinterIcon* icon);

  const DWORD* GetHelpIDs() override { return m_helpIDs; }
  void DoDataExchange(CDataExchange* dx) override;

  virtual void UpdateCustomData() {}
  // Loads the counters from the icon; saving reads nothing from the printer.
  virtual void ExchangeStatsInfo(CDataExchange* dx);
  virtual void ConstructorInit();
  virtual void OnTrackOn();
  virtual void OnReset();
  virtual void OnRefresh();

  CWFPrinterIcon* GetIcon() const { return m_pIcon; }

 protected:
  // None where the printer gave no such count: the page shows a dash, not 0.
  std::optional<DWORD> m_powerOnPages;
  std::optional<DWORD> m_userPageCount;
  std::optional<DWORD> m_totalPages;
  CWFPrinterIcon* m_pIcon = nullptr;
  CWnd m_childWnd;
  DWORD m_helpIDs[40] = {};
  DECLARE_MESSAGE_MAP()
};

// Resource-management page (view WF_VIEW_RESOURCES, template IDD_RESOURCES): every operation is
// empty here; the family that manages storage derives the working page.
class WF_PRTGUI_EXPORT CPrtOResourceMgmt : public CWFPropertyPage {
 public:
  CPrtOResourceMgmt();
  explicit CPrtOResourceMgmt(CWFPrinterIcon* icon);

  const DWORD* GetHelpIDs() override { return m_helpIDs; }
  void DoDataExchange(CDataExchange* dx) override;

  virtual void ConstructorInit();
  virtual void UpdateCustomData() {}
  virtual void QueryDisk() {}
  virtual void OnListingDone() {}
  virtual void OnNewItem(LPARAM) {}
  virtual void OnResRefresh() {}
  virtual void ExchangeResourceInfo(CDataExchange*) {}
  virtual void OnLVNGetDispInfo(NMHDR*, LRESULT*) {}
  virtual void OnLVNColumnClick(NMHDR*, LRESULT*) {}
  virtual void OnLVNInsertItem(NMHDR*, LRESULT*) {}
  virtual void OnResCopy() {}
  virtual void OnResMove() {}
  virtual void OnResDelete() {}
  virtual void OnResFormat() {}
  virtual void OnDownloadFont() {}
  virtual void OnDownloadDemo() {}
  virtual void OnDownloadOverlay() {}

 protected:
  CWFPrinterIcon* m_pIcon = nullptr;
  CWnd m_childWnd;
  DWORD m_helpIDs[34] = {};
  DECLARE_MESSAGE_MAP()
};
