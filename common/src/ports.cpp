/*
 * Builds sorted lists of printer ports from one of two sources. The first is a printer object's
 * bidirectional capabilities: redirections, network names and the local port, with the adapter's
 * address as a fallback. The second is a semicolon-separated text, and the list can be turned back
 * into that text. Each CWFPort keeps an upper-cased port and connection. Insert keeps the list
 * ordered by LessThan, so GetJSPortString writes the ports in sorted order. Matches compares two
 * lists by their joined port names, ignoring case.
 */
#include "common/ports.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/icon_guards.h"
#include "common/printer_icon.h"
#include "common/text_helpers.h"

namespace {

// Calls `each` with every stripped entry of `text` cut at `separator`.
template <class Each>
void forEachEntry(const std::string& text, char separator, Each&& each) {
  // StrParse writes into its buffer and is continued with a null pointer, so it works on a
  // NUL-terminated copy that must outlive the loop.
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  for (char* entry = StrParse(copy.data(), separator); entry; entry = StrParse(nullptr, separator))
    each(std::string(StrStrip(entry)));
}

// "LPT2:  (\\SRV\Q)": the port up to ':', the connection inside the brackets.
void addRedirection(CWFPortList& list, const std::string& entry) {
  const std::size_t colon = entry.find(':');
  if (colon == std::string::npos || colon == 0) return;
  // Example: in "LPT2:  (\\SRV\Q)" the colon is at 4, so the search for '(' starts at 6. The port
  // becomes "LPT2:" and the connection "\\SRV\Q". An entry without both brackets after the colon
  // adds nothing.
  const std::size_t open = entry.find('(', colon + 2);
  const std::size_t close = open == std::string::npos ? open : entry.find(')', open + 1);
  if (close == std::string::npos) return;
  list.Insert(new CWFPort(CWFPort::kRedirection, entry.substr(0, colon + 1).c_str(),
                          entry.substr(open + 1, close - open - 1).c_str()));
}

// "[IP]  name": the bracketed transport as port, the rest as connection.
void addNetworkName(CWFPortList& list, const std::string& entry) {
  const std::size_t close = entry.find(']');
  // close < 2 rejects "]..." and "[]...", so the transport has at least one character. The
  // connection starts two past ']', clamped to the end when nothing follows.
  if (close == std::string::npos || close < 2) return;
  std::vector<char> rest(entry.begin() + static_cast<long>(std::min(close + 2, entry.size())), entry.end());
  rest.push_back('\0');
  list.Insert(
      new CWFPort(CWFPort::kNetworkName, (entry.substr(1, close - 1) + ":").c_str(), StrStrip(rest.data())));
}

}  // namespace

CWFPort::CWFPort(BYTE type, LPCSTR port, LPCSTR connection)
    : m_type(type), m_port(port ? port : ""), m_connection(connection ? connection : "") {
  // Upper-casing here makes LessThan's byte comparison and the joined names independent of input
  // case.
  m_port.MakeUpper();
  m_connection.MakeUpper();
}

LPCSTR CWFPort::GetJSPortName() {
  m_jsName = m_port + m_connection;
  return m_jsName;
}

BOOL CWFPort::LessThan(const CWFPort* other) const {
  const int byPort = std::strcmp(m_port, other->m_port);
  if (byPort != 0) return byPort < 0;
  // When either connection is empty, an empty one sorts first. It is less only if its own is empty
  // and the other's is not, so two empty connections count as equal.
  if (m_connection.IsEmpty() || other->m_connection.IsEmpty())
    return m_connection.IsEmpty() && !other->m_connection.IsEmpty();
  return std::strcmp(m_connection, other->m_connection) < 0;
}

CWFPortList::CWFPortList(CWFPrinterIcon* icon) : CObList(10) {
  // With no printer object to borrow, or if its capabilities cannot be read, the list stays empty.
  WFPrinterIconServices* services = icon;
  wf::BorrowedPrinter object(services);
  if (!object) return;
  WFPrtObj::BIDICAPABILITIES caps;
  if (object->getBidiCaps(&caps)) {
    if (caps.redirected)
      forEachEntry(caps.redirections, ',', [&](const std::string& e) { addRedirection(*this, e); });
    if (caps.nameCount)
      forEachEntry(caps.displayName, ',', [&](const std::string& e) { addNetworkName(*this, e); });
    // The local port is added last, but Insert places it by sort order rather than by arrival.
    if (!caps.portName.empty()) Insert(new CWFPort(CWFPort::kLocal, caps.portName.c_str(), nullptr));
    // Lists holding only malformed entries still leave the adapter's port.
    if (IsEmpty())
      Insert(new CWFPort(CWFPort::kAddress, services->GetNetAddress() + ":", services->GetJSAdapterType()));
  }
}

CWFPortList::CWFPortList(LPCSTR text) : CObList(10) {
  if (!text) return;
  // Example: "A:X;B:" yields two kAddress ports, "A:" with connection "X" and "B:" with an empty
  // connection. Entries without a colon are dropped.
  forEachEntry(text, ';', [&](const std::string& entry) {
    const std::size_t colon = entry.find(':');
    if (colon == std::string::npos) return;
    Insert(
        new CWFPort(CWFPort::kAddress, entry.substr(0, colon + 1).c_str(), entry.substr(colon + 1).c_str()));
  });
}

CWFPortList::~CWFPortList() {
  RemoveAll();
}

// Inserts before the first entry the new port sorts below, so it lands after any equal entries and
// the list stays sorted.
POSITION CWFPortList::Insert(CWFPort* port) {
  for (POSITION p = GetHeadPosition(); p;) {
    POSITION at = p;
    if (port->LessThan(static_cast<CWFPort*>(GetNext(p)))) return InsertBefore(at, port);
  }
  return AddTail(port);
}

void CWFPortList::RemoveAll() {
  while (!IsEmpty()) delete static_cast<CWFPort*>(RemoveHead());
}

// TRUE as soon as any port here has the same joined name as any port of other, ignoring case. A
// null or empty other gives FALSE.
BOOL CWFPortList::Matches(CWFPortList* other) {
  for (POSITION p = GetHeadPosition(); p;) {
    CString mine = static_cast<CWFPort*>(GetNext(p))->GetJSPortName();
    for (POSITION q = other ? other->GetHeadPosition() : nullptr; q;)
      if (mine.CompareNoCase(static_cast<CWFPort*>(other->GetNext(q))->GetJSPortName()) == 0) return TRUE;
  }
  return FALSE;
}

// Rebuilds m_text on each call and returns its buffer, so the pointer is only good until the next
// call or the list's destruction.
LPCSTR CWFPortList::GetJSPortString() {
  m_text.Empty();
  for (POSITION p = GetHeadPosition(); p;) {
    if (!m_text.IsEmpty()) m_text += ";";
    m_text += static_cast<CWFPort*>(GetNext(p))->GetJSPortName();
  }
  return m_text;
}
