/*
 * Keeps per-printer tables of paper trays and output bins, one slot for each id in a fixed range,
 * and answers the status page's questions about them as names, sizes, types, levels and
 * capacities. The input and output tables share a base that maps ids to slots and finds a record
 * either by its slot id or by its npaNumber. The accessors that read or change slots run under a
 * mutex named for the printer and the table object. Add builds an owned record from a printer
 * record and swaps it into its slot, deleting whatever was there; removals and destructors delete
 * records through the derived type that created them.
 */
#include "prtgui/supply_tables.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "icon_mutex.h"
#include "icon_strings.h"
#include "wfguidll_ids.h"

IMPLEMENT_DYNCREATE(CWFBaseSupplyArray, CPtrArray)
IMPLEMENT_DYNCREATE(CWFInputCharArray, CWFBaseSupplyArray)
IMPLEMENT_DYNCREATE(CWFOutputCharArray, CWFBaseSupplyArray)

namespace {

// Pairs a device code with the string-table id of its display text.
struct CodeText {
  UINT code;
  UINT stringId;
};

// Names for record ids; lookUp gives an empty string for ids not listed.
constexpr CodeText kTrayNames[] = {
    {7101, wfguidll::IDS_MANUAL_PAPER},
    {7102, wfguidll::IDS_MANUAL_ENVELOPE},
    {7103, wfguidll::IDS_TRAY_1},
    {7104, wfguidll::IDS_TRAY_2},
    {7105, wfguidll::IDS_TRAY_3},
    {7106, wfguidll::IDS_ENVELOPE_FEEDER},
    {7107, wfguidll::IDS_AUXILIARY_FEEDER},
    {7108, wfguidll::IDS_DUAL_FEEDER_1},
    {7109, wfguidll::IDS_DUAL_FEEDER_2},
    {7110, wfguidll::IDS_MULTI_PURPOSE_TRAY},
    {7201, wfguidll::IDS_PRIMARY_OUTPUT_BIN},
    {7202, wfguidll::IDS_SIDE_OUTPUT_BIN},
    {7203, wfguidll::IDS_FINISHER},
    {7204, wfguidll::IDS_OUTPUT_BIN_4},
};

// Paper size codes with their names; unlisted codes also give an empty string.
constexpr CodeText kPaperSizes[] = {
    {1, wfguidll::IDS_LETTER},       {2, wfguidll::IDS_TABLOID},       {7, wfguidll::IDS_LEGAL},
    {9, wfguidll::IDS_EXECUTIVE},    {21, wfguidll::IDS_A3},           {22, wfguidll::IDS_A4},
    {23, wfguidll::IDS_A5},          {53, wfguidll::IDS_B5},           {83, wfguidll::IDS_B5_ENVELOPE},
    {84, wfguidll::IDS_C5_ENVELOPE}, {88, wfguidll::IDS_DL_ENVELOPE},  {128, wfguidll::IDS_7_3_4_ENVELOPE},
    {129, wfguidll::IDS_9_ENVELOPE}, {130, wfguidll::IDS_10_ENVELOPE}, {255, wfguidll::IDS_OTHER_SIZE},
};

struct LevelText {
  BYTE level;
  UINT stringId;
  UINT percent;
};

// Reported level codes with their name and the percentage shown; codes not listed have no name and
// count as 100 percent.
constexpr LevelText kLevels[] = {{0, wfguidll::IDS_EMPTY, 0},
                                 {1, wfguidll::IDS_ALMOST_EMPTY, 10},
                                 {2, wfguidll::IDS_ABOUT_30, 30},
                                 {5, wfguidll::IDS_ABOUT_70, 70},
                                 {7, wfguidll::IDS_FULL, 100}};

CString lookUp(const CodeText* begin, const CodeText* end, UINT code) {
  // Linear search; the first match wins.
  const CodeText* found = std::find_if(begin, end, [code](const CodeText& c) { return c.code == code; });
  return found == end ? CString() : wf::prtgui::loadString(found->stringId);
}

const LevelText* findLevel(BYTE level) {
  const LevelText* found = std::find_if(std::begin(kLevels), std::end(kLevels),
                                        [level](const LevelText& l) { return l.level == level; });
  return found == std::end(kLevels) ? nullptr : found;
}

}  // namespace

// ---- the base table ----

template <class Work>
auto CWFBaseSupplyArray::locked(Work&& work) {
  // Hands work to underNamedMutex with this table's mutex name and returns what that returns.
  return wf::prtgui::underNamedMutex(m_mutexName, std::forward<Work>(work));
}

template <class Element>
void CWFBaseSupplyArray::replaceSlot(USHORT id, Element* element) {
  // Puts element in the slot for id and deletes the old occupant as Element, so Element must be
  // the type the table stores; an id outside the range deletes element instead, so the table owns
  // whatever it is given, and null simply clears the slot.
  locked([&] {
    const int slot = slotOf(id);
    if (slot < 0) {
      delete element;
      return;
    }
    delete static_cast<Element*>(std::exchange(ElementAt(slot), element));
  });
}

template <class Element>
void CWFBaseSupplyArray::emptySlots() {
  locked([&] {
    // Slots are deleted and nulled but the array keeps its size, so ids stay valid for later Add
    // calls.
    for (int i = 0; i < GetSize(); ++i) delete static_cast<Element*>(std::exchange(ElementAt(i), nullptr));
  });
}

CWFBaseSupplyArray::CWFBaseSupplyArray(USHORT printer, const char* suffix, USHORT first, USHORT last)
    : m_printer(printer) {
  // Built from the printer number, this object's address cut to unsigned, and the suffix.
  m_mutexName =
      wf::prtgui::objectName(printer, static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)), suffix);
  // Not shared yet: no other thread can know the name.
  m_firstId = first;
  m_lastId = last;
  // One slot per id from first to last inclusive, so 7201-7204 gives 4; last below first gives an
  // empty table where every lookup fails.
  SetSize(last >= first ? last - first + 1 : 0, 1);
}

CWFBaseSupplyArray::~CWFBaseSupplyArray() {
  // RemoveAll only drops the pointers; the derived destructors have already deleted the records by
  // then.
  RemoveAll();
}

int CWFBaseSupplyArray::slotOf(USHORT id) const {
  // Rejects ids outside first..last or past the array's current size; with first 7201, id 7203
  // maps to slot 2.
  if (id < m_firstId || id > m_lastId || id - m_firstId >= GetSize()) return -1;
  return id - m_firstId;
}

WFPrtObj::PAPERTRAY* CWFBaseSupplyArray::FindPaperTray(USHORT key) {
  // Keys at or above the first id are slot ids; smaller keys are matched against each record's
  // npaNumber in slot order. The caller holds the lock, as every locked accessor here does.
  if (key >= m_firstId) {
    int slot = slotOf(key);
    return slot < 0 ? nullptr : static_cast<WFPrtObj::PAPERTRAY*>(GetAt(slot));
  }
  for (int i = 0; i < GetSize(); ++i) {
    auto* tray = static_cast<WFPrtObj::PAPERTRAY*>(GetAt(i));
    if (tray && tray->npaNumber == key) return tray;
  }
  return nullptr;
}

int CWFBaseSupplyArray::GetTrayAttached(USHORT key) {
  return locked([&] { return FindPaperTray(key) ? 1 : 0; });
}

CString CWFBaseSupplyArray::GetTrayName(USHORT key) {
  return locked([&] {
    WFPrtObj::PAPERTRAY* tray = FindPaperTray(key);
    // The name comes from the record's own id, not the key, so a key matched by npaNumber still
    // gives that tray's name.
    return tray ? lookUp(std::begin(kTrayNames), std::end(kTrayNames), tray->id) : CString();
  });
}

UINT CWFBaseSupplyArray::GetTrayCapacity(USHORT key) {
  return locked([&] {
    WFPrtObj::PAPERTRAY* tray = FindPaperTray(key);
    return tray ? static_cast<UINT>(tray->capacity) : 0u;
  });
}

UINT CWFBaseSupplyArray::GetNPAID(USHORT key) {
  return locked([&] {
    WFPrtObj::PAPERTRAY* tray = FindPaperTray(key);
    return tray ? static_cast<UINT>(tray->npaNumber) : 0u;
  });
}

// Counts occupied slots, not the size of the range.
UINT CWFBaseSupplyArray::NumSources() {
  return locked([&] {
    UINT count = 0;
    for (int i = 0; i < GetSize(); ++i) count += GetAt(i) != nullptr;
    return count;
  });
}

CString CWFBaseSupplyArray::GetPaperSizeString(UINT code) {
  return lookUp(std::begin(kPaperSizes), std::end(kPaperSizes), code);
}

CString CWFBaseSupplyArray::GetPaperTypeString(WFPrtObj::PAPERTYPE type) {
  // Types 1-4 map to four consecutive string ids starting at IDS_PLAIN_PAPER, so type 3 gives
  // IDS_PLAIN_PAPER + 2; this relies on those ids being consecutive, and other types show
  // IDS_UNKNOWN.
  return wf::prtgui::loadString(type >= 1 && type <= 4 ? wfguidll::IDS_PLAIN_PAPER - 1 + type
                                                       : wfguidll::IDS_UNKNOWN);
}

CString CWFBaseSupplyArray::GetLevelString(BYTE level) {
  const LevelText* found = findLevel(level);
  return found ? wf::prtgui::loadString(found->stringId) : CString();
}

UINT CWFBaseSupplyArray::GetLevelPercent(BYTE level) {
  const LevelText* found = findLevel(level);
  // Unknown level codes count as 100 percent.
  return found ? found->percent : 100;
}

// ---- the input table ----

CWFInputCharArray::CWFInputCharArray(USHORT printer, const char* suffix, USHORT first, USHORT last)
    : CWFBaseSupplyArray(printer, suffix, first, last) {}

CWFInputCharArray::~CWFInputCharArray() {
  // Deletes the records as INPUTBINCHAR before the base destructor drops the pointers.
  RemoveAllInputOptions();
}

INPUTBINCHAR* CWFInputCharArray::FindInputTray(USHORT key) {
  // The cast holds because Add is the only thing that fills this table's slots, and it stores
  // INPUTBINCHAR.
  return static_cast<INPUTBINCHAR*>(FindPaperTray(key));
}

WFPrtObj::PAPERTYPE CWFInputCharArray::GetTrayType(USHORT key) {
  return locked([&] {
    INPUTBINCHAR* tray = FindInputTray(key);
    // A missing tray reads as paper type 0.
    return tray ? tray->paperType : WFPrtObj::PAPERTYPE{0};
  });
}

CString CWFInputCharArray::GetTrayTypeName(USHORT key) {
  return locked([&] {
    INPUTBINCHAR* tray = FindInputTray(key);
    return tray ? GetPaperTypeString(tray->paperType) : CString();
  });
}

UINT CWFInputCharArray::GetTraySize(USHORT key) {
  return locked([&] {
    INPUTBINCHAR* tray = FindInputTray(key);
    return tray ? static_cast<UINT>(tray->paperSize) : 0u;
  });
}

CString CWFInputCharArray::GetTraySizeName(USHORT key) {
  return locked([&] {
    INPUTBINCHAR* tray = FindInputTray(key);
    return tray ? GetPaperSizeString(tray->paperSize) : CString();
  });
}

int CWFInputCharArray::TraySupportsLevel(INPUTBINCHAR* tray) {
  // Only trays whose record id is 7103-7105 report a level; null counts as not supported.
  return tray && tray->id >= 7103 && tray->id <= 7105;
}

CString CWFInputCharArray::GetTrayLevelName(USHORT key) {
  return locked([&] {
    INPUTBINCHAR* tray = FindInputTray(key);
    return TraySupportsLevel(tray) ? GetLevelString(tray->level) : CString();
  });
}

UINT CWFInputCharArray::GetTrayLevelPercent(USHORT key) {
  return locked([&] {
    INPUTBINCHAR* tray = FindInputTray(key);
    // Trays without level support read 0 percent.
    return TraySupportsLevel(tray) ? GetLevelPercent(tray->level) : 0u;
  });
}

void CWFInputCharArray::SetLevel(USHORT key, BYTE level) {
  locked([&] {
    // Keys with no tray are ignored.
    if (INPUTBINCHAR* tray = FindInputTray(key)) tray->level = level;
  });
}

// A null record clears the slot; otherwise its fields are copied into a new tray built outside the
// lock, with sourceId becoming npaNumber, the second key FindPaperTray accepts.
void CWFInputCharArray::Add(USHORT id, WFPrtObj::INPUTBIN* record) {
  INPUTBINCHAR* tray = nullptr;
  if (record) {
    tray = new INPUTBINCHAR;
    tray->npaNumber = record->sourceId;
    tray->id = record->binNumber;
    tray->capacity = record->capacity;
    tray->name = record->name.c_str();
    tray->paperSize = record->formSize;
    tray->paperType = record->paperType;
  }
  replaceSlot(id, tray);
}

void CWFInputCharArray::RemoveInputTray(USHORT id) {
  // The element type is given explicitly because nullptr alone cannot deduce it.
  replaceSlot<INPUTBINCHAR>(id, nullptr);
}

void CWFInputCharArray::RemoveAllInputOptions() {
  emptySlots<INPUTBINCHAR>();
}

// ---- the output table ----

CWFOutputCharArray::CWFOutputCharArray(USHORT printer, const char* suffix, USHORT first, USHORT last)
    : CWFBaseSupplyArray(printer, suffix, first, last) {}

CWFOutputCharArray::~CWFOutputCharArray() {
  RemoveAllOutputOptions();
}

OUTPUTBINCHAR* CWFOutputCharArray::FindOutputTray(USHORT key) {
  return static_cast<OUTPUTBINCHAR*>(FindPaperTray(key));
}

void CWFOutputCharArray::Add(USHORT id, WFPrtObj::OUTPUTBIN* record) {
  OUTPUTBINCHAR* bin = nullptr;
  if (record) {
    bin = new OUTPUTBINCHAR;
    bin->npaNumber = record->binId;
    bin->id = record->binNumber;
    bin->capacity = record->capacity;
    bin->name = record->name.c_str();
    bin->type = record->type;
    // bin->flags must hold at least as many elements as record->flags.
    std::copy(std::begin(record->flags), std::end(record->flags), bin->flags);
  }
  replaceSlot(id, bin);
}

void CWFOutputCharArray::RemoveOutputTray(USHORT id) {
  replaceSlot<OUTPUTBINCHAR>(id, nullptr);
}

void CWFOutputCharArray::RemoveAllOutputOptions() {
  emptySlots<OUTPUTBINCHAR>();
}
