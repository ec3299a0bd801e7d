/*
 * Loads the printer family modules named by the spooler module, and later finds the registration
 * that serves a family key. LoadDLLs reads a comma-separated module list, loads each module and
 * calls its init ordinal, handing it the free RegisterDLL function. That function routes to the
 * application's manager, which puts a new CWFPrinterDLL at the head of its list. Each registration
 * owns its module handle, its icon factory and a copy of its family ids. It also keeps the offset
 * in the shared image lists where its bitmap was added.
 */
#include "common/printer_dll.h"

#include <algorithm>
#include <new>
#include <string>

#include "common/app_services.h"
#include "framework/dc.h"
#include "framework/image_list.h"
#include "platform/module.h"

IMPLEMENT_DYNAMIC(CWFPrinterDLL, CObject)
IMPLEMENT_DYNAMIC(CWFPrinterDLLManager, CObList)

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr int kListArgument = 50;

using GetPrinterDLLListProc = const char* (*)(int);

}  // namespace

// Returns nullopt when the spooler module cannot be loaded. An empty optional also comes back when
// the ordinal is missing or returns null. The text is copied into the result before the module is
// freed.
std::optional<std::string> WFGetPrinterDLLList() {
  HINSTANCE spooler = wf::loadModule("SPOOLOAK.DLL");
  if (!spooler) return std::nullopt;
  std::optional<std::string> list;
  auto get = wf::moduleOrdinalAs<GetPrinterDLLListProc>(spooler, WF_GETPRINTERDLLLIST_ORDINAL);
  if (get) {
    if (const char* text = get(kListArgument)) list = text;
  }
  wf::freeModule(spooler);
  return list;
}

CWFPrinterDLL::CWFPrinterDLL(HINSTANCE module, const char* name, DWORD reserved, PFNCREATEPRINTERICON factory,
                             const DWORD* ids, DWORD count, CBitmap* bitmap)
    : m_module(module), m_reserved(reserved), m_factory(factory) {
  if (name && *name) m_name = name;
  // If the id copy cannot be allocated, m_idCount is not taken from count.
  if (ids && count) {
    m_ids = new (std::nothrow) DWORD[count];
    if (m_ids) {
      std::copy(ids, ids + count, m_ids);
      m_idCount = count;
    }
  }
  if (bitmap) addImages(bitmap);
}

CWFPrinterDLL::~CWFPrinterDLL() {
  delete[] m_ids;
  m_ids = nullptr;
  m_idCount = 0;
  // The registration owns the module handle, so deleting it unloads the family module.
  if (m_module) wf::freeModule(m_module);
  m_module = nullptr;
}

void CWFPrinterDLL::addImages(CBitmap* bitmap) {
  COLORREF mask = kWhite;
  CBitmap half;
  bool haveHalf = false;
  CDC source;
  // Selecting the bitmap into a memory DC lets the top-left pixel serve as the transparent mask
  // colour, with white used if it cannot be read. The small-list copy is made by StretchBlt into a
  // bitmap of half width and height; for example, 32x32 becomes 16x16.
  CBitmap* previous = source.CreateCompatibleDC(nullptr) ? source.SelectObject(bitmap) : nullptr;
  if (previous) {
    if (const COLORREF corner = source.GetPixel(0, 0); corner != CLR_INVALID) mask = corner;
    BITMAP info;
    CDC target;
    if (bitmap->GetBitmap(&info) && target.CreateCompatibleDC(&source) &&
        half.CreateCompatibleBitmap(&source, info.bmWidth / 2, info.bmHeight / 2)) {
      if (CBitmap* previousTarget = target.SelectObject(&half)) {
        haveHalf = target.StretchBlt(0, 0, info.bmWidth / 2, info.bmHeight / 2, &source, 0, 0, info.bmWidth,
                                     info.bmHeight, SRCCOPY);
        target.SelectObject(previousTarget);
      }
    }
    // The original bitmaps are selected back before the DCs go out of scope, so neither bitmap is
    // left selected into a DC.
    source.SelectObject(previous);
  }
  WFAppServices* app = WFGetApp();
  if (!app) return;
  CImageList* normal = app->GetNormalImageList();
  // m_imageOffset records where this family's image starts in the normal list. It is left
  // unchanged when the add fails. The small list gets the half-size copy only if that copy was
  // made.
  const int first = normal ? normal->Add(bitmap, mask) : -1;
  if (CImageList* small = app->GetSmallImageList(); small && haveHalf) small->Add(&half, mask);
  if (first >= 0) m_imageOffset = first;
}

BOOL CWFPrinterDLL::SupportsFamily(DWORD key) const {
  // Linear search of the family ids copied at registration.
  return std::find(m_ids, m_ids + m_idCount, key) != m_ids + m_idCount;
}

CWFPrinterDLLManager::~CWFPrinterDLLManager() {
  while (!IsEmpty()) delete static_cast<CWFPrinterDLL*>(RemoveHead());
}

int CWFPrinterDLLManager::LoadDLLs() {
  // Once a list has been processed, later calls return 0. If the spooler list cannot be read,
  // nothing is marked, and a later call tries again.
  if (m_loaded) return 0;
  const auto list = WFGetPrinterDLLList();
  if (!list) return 0;
  int result = 0;
  std::string_view rest = *list;
  while (!rest.empty()) {
    // Example: "A.DLL,,B.DLL" gives the names "A.DLL", "" and "B.DLL". A trailing comma adds no
    // empty name, since the remainder is then empty and the loop ends.
    const std::size_t comma = rest.find(',');
    const std::string name(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    HINSTANCE module = wf::loadModule(name);
    if (!module) {
      // Its printers are not shown; the log says why. Between two commas
      // there is no module to speak of.
      if (WFAppServices* app = WFGetApp(); app && !name.empty())
        app->Log(0, "the printer family module %s cannot be loaded: %s\n", name.c_str(),
                 wf::moduleLoadFailure().c_str());
      continue;
    }
    // The result becomes 1 once any module loads, whether or not that module registers anything.
    result = 1;
    // The init call is expected to register through the RegisterDLL callback. A module without the
    // ordinal stays loaded but has no registration.
    if (auto init = wf::moduleOrdinalAs<PFNINITGUIDLL>(module, WF_FAMILY_INIT_ORDINAL))
      init(module, &::RegisterDLL);
  }
  m_loaded = TRUE;
  return result;
}

CWFPrinterDLL* CWFPrinterDLLManager::RegisterDLL(HINSTANCE module, const char* name, DWORD reserved,
                                                 PFNCREATEPRINTERICON factory, const DWORD* ids, DWORD count,
                                                 CBitmap* bitmap) {
  // A registration needs a factory and at least one family id. Refused ones return null and do not
  // take over the module handle.
  if (!factory || !ids || count == 0) return nullptr;
  auto* registration = new (std::nothrow) CWFPrinterDLL(module, name, reserved, factory, ids, count, bitmap);
  if (!registration) return nullptr;
  // Added at the head, so FindPrinterDLL prefers the most recently registered module when two
  // claim the same family key.
  AddHead(registration);
  return registration;
}

CWFPrinterDLL* CWFPrinterDLLManager::FindPrinterDLL(DWORD key) const {
  for (POSITION p = GetHeadPosition(); p;) {
    auto* registration = static_cast<CWFPrinterDLL*>(GetNext(p));
    if (registration->SupportsFamily(key)) return registration;
  }
  return nullptr;
}

// The entry point handed to family modules. It returns null when there is no application or no
// manager.
CWFPrinterDLL* RegisterDLL(HINSTANCE module, const char* name, DWORD reserved, PFNCREATEPRINTERICON factory,
                           const DWORD* ids, DWORD count, CBitmap* bitmap) {
  WFAppServices* app = WFGetApp();
  CWFPrinterDLLManager* manager = app ? app->GetPrinterDLLManager() : nullptr;
  return manager ? manager->RegisterDLL(module, name, reserved, factory, ids, count, bitmap) : nullptr;
}
