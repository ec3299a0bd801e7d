/*
 * Holds opaque item pointers wrapped in CWFoid objects in a list that deletes its wrappers, and
 * also GlobalFrees each wrapped pointer when built with OIDLIST_FREEGLOBAL; Find hands each
 * wrapped pointer to a caller-supplied comparison.
 */
#include "common/oid_list.h"

#include "framework/global_memory.h"
#include "platform/ascii_case.h"

IMPLEMENT_DYNAMIC(CWFoid, CObject)
IMPLEMENT_DYNAMIC(CWFoidList, CObList)

CWFoidList::CWFoidList(DWORD flags) : CObList(10), m_flags(flags) {}

CWFoidList::~CWFoidList() {
  RemoveAll();
}

BOOL CWFoidList::Add(CWFoid* item) {
  if (!item) return FALSE;
  AddTail(item);
  return TRUE;
}

// Scans from the head and stops at the first item for which the comparison returns nonzero; a null
// comparison finds nothing.
BOOL CWFoidList::Find(OIDCOMPAREPROC compare, void* key) const {
  if (!compare) return FALSE;
  for (POSITION p = GetHeadPosition(); p;)
    if (compare(key, static_cast<CWFoid*>(GetNext(p))->GetPointer())) return TRUE;
  return FALSE;
}

void CWFoidList::RemoveAll() {
  for (POSITION p = GetHeadPosition(); p;) {
    auto* item = static_cast<CWFoid*>(GetNext(p));
    if (m_flags & OIDLIST_FREEGLOBAL) GlobalFree(item->GetPointer());
    delete item;
  }
  CObList::RemoveAll();
}

// Null pointers compare equal only to each other.
int TextEqualsNoCase(void* key, void* item) {
  if (!key || !item) return key == item;
  return wf::equalsIgnoringAsciiCase(static_cast<const char*>(key), static_cast<const char*>(item));
}
