// Construction, the cached connection facts and the two request primitives.
#include <strings.h>

#include <cstring>
#include <new>

#include "broker/corbce.h"
#include "framework/resources.h"
#include "platform/module.h"
#include "platform/net_connections.h"
#include "prtobj/prtobj_util.h"
#include "prtobj/wfprtobj.h"

namespace {

// Builds the printer object, caches what the broker reports about its connection in a capabilities
// record, and sends requests through two primitives. Constructing with a handle may call
// bidiInitialize, which marks bidi off, has bidiQueryCaps fill a fresh record outside the lock and
// then moves it into caps_ under bidiLock_. bidiQuery requires the cached bidiActive flag unless
// forced, retries BceSendBidi up to retryCount_ extra times, returns the reply minus its first
// byte in memory from wfPrtObjNew, and clears bidiActive after any result listed in
// switchesBidiOff. bidiQueryAlert fetches alerts the same way but without retries or the bidi
// check. CreatePrtObj is exported by ordinal.
constexpr WFPrtObj::ULONG kWorkBufferSize = 2048;

// Results after which the printer is not asked again until re-initialised.
bool switchesBidiOff(WFPrtObj::LONG rc) {
  // Once one of these codes comes back, bidiQuery clears bidiActive, so later unforced requests
  // return BCE_ERR_NOT_CAPABLE until bidiInitialize runs again and reads the NPA flag afresh.
  return rc == -2 || rc == BCE_ERR_PORT_OPEN || rc == BCE_ERR_NOT_CAPABLE || rc == NET_WRITEFAIL ||
         rc == NET_READFAIL;
}

// Holds one block from wfPrtObjNew for the length of a call and frees it in the destructor on
// every return path; copying is deleted so two owners never free the same block. bidiQuery asks
// for size 0 when no reply is wanted.
struct WorkBuffer {
  explicit WorkBuffer(WFPrtObj::ULONG size) : bytes(wfPrtObjNew(size)) {}
  ~WorkBuffer() { wfPrtObjFree(bytes); }
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;
  void* bytes;
};

// Maps a network printer's adapter class and port kind to a port type. Classes 2 and 4 share one
// mapping, class 8 folds both parallel kinds into one type, and anything unlisted gives
// PORT_UNKNOWN; for example class 4 with port kind 0x101 gives PORT_ADAPTER_SERIAL.
WFPrtObj::UINT networkPortType(std::uint16_t adapterClass, std::uint16_t portKind) {
  switch (adapterClass) {
    case 0:
      return WFPrtObj::PORT_INTERNAL;
    case 1:
      return WFPrtObj::PORT_PORTBAY;
    case 2:
    case 4:
      if (portKind == 1) return WFPrtObj::PORT_ADAPTER_PARALLEL_1;
      if (portKind == 2) return WFPrtObj::PORT_ADAPTER_PARALLEL_2;
      if (portKind == 0x101) return WFPrtObj::PORT_ADAPTER_SERIAL;
      return WFPrtObj::PORT_UNKNOWN;
    case 8:
      if (portKind == 1 || portKind == 2) return WFPrtObj::PORT_ADAPTER8_PARALLEL;
      if (portKind == 0x101) return WFPrtObj::PORT_ADAPTER8_SERIAL;
      return WFPrtObj::PORT_UNKNOWN;
    case 16:
      return WFPrtObj::PORT_PORTBAY_XL;
    default:
      return WFPrtObj::PORT_UNKNOWN;
  }
}

// Transports field bits in the order of the connection bits they mirror.
constexpr struct {
  std::uint32_t connection;
  WFPrtObj::UINT field;
} kTransportBits[] = {
    {BCE_NET_NETWARE, 0x1}, {BCE_NET_IP, 0x2},   {BCE_NET_CORLINK, 0x4},
    {BCE_NET_PEER, 0x8},    {BCE_NET_IPX, 0x10},
};
// Single field bits tested on their own by isValidNetType and bidiQueryCaps; they equal the field
// values in kTransportBits.
constexpr WFPrtObj::UINT kFieldNetware = 0x1, kFieldIp = 0x2, kFieldCorlink = 0x4, kFieldIpx = 0x10;

// When set in the connection bits, bidiQueryCaps asks the broker for a second IP or IPX name and
// shows it in displayName.
constexpr std::uint32_t kConnIpSecondName = 0x02000000;
constexpr std::uint32_t kConnIpxSecondName = 0x04000000;
constexpr std::uint16_t kFlagHigh = 0x8000;

// Both buffers are zeroed and one byte longer than BCE_NAME_LENGTH, leaving room for a terminator.
// Either output may be null when that name is not wanted; on a nonzero broker result nothing is
// written and false is returned.
bool printerName(std::uint16_t handle, std::uint32_t net, std::string* name, std::string* second) {
  char first[BCE_NAME_LENGTH + 1] = {};
  char other[BCE_NAME_LENGTH + 1] = {};
  if (BceGetPrinterName(handle, net, first, other) != 0) return false;
  if (name) *name = first;
  if (second) *second = other;
  return true;
}

}  // namespace

// Clears the cached state and allows one retry, so bidiQuery makes up to two attempts.
WFPrtObj::WFPrtObj() {
  initToZero();
  retryCount_ = 1;
}

WFPrtObj::WFPrtObj(USHORT handle, BOOL initBidi) : WFPrtObj(handle, kUnknownType, initBidi) {}

// Bidi initialisation runs before setPrinterType, so the PSF fields come from the type given here.
// The panel defaults to 20 columns by 4 lines, which parseROPData uses to cut panel text to 80
// bytes. Only type 0 gets a retry; type 1 and unknown types get one attempt per bidiQuery.
WFPrtObj::WFPrtObj(USHORT handle, ULONG printerType, BOOL initBidi) {
  initToZero();
  handle_ = handle;
  if (initBidi) bidiInitialize(0);
  setPrinterType(printerType);
  panel_.columns = 20;
  panel_.lines = 4;
  retryCount_ = printerType_ == 0 ? 1 : 0;
}

WFPrtObj::~WFPrtObj() = default;

// appId_ and userData_ are read with load because one atomic cannot be assigned from another;
// queryNetType_ and bidiLock_ are left as they are on this object.
WFPrtObj& WFPrtObj::operator=(const WFPrtObj& other) {
  if (this == &other) return *this;
  appId_ = other.appId_.load();
  handle_ = other.handle_;
  panel_ = other.panel_;
  caps_ = other.caps_;
  initialised_ = other.initialised_;
  printerType_ = other.printerType_;
  printerFamily_ = other.printerFamily_;
  userData_ = other.userData_.load();
  retryCount_ = other.retryCount_;
  psfType_ = other.psfType_;
  psfHeader_ = other.psfHeader_;
  revisionLevel_ = other.revisionLevel_;
  setNotificationWindow(other.notificationWindow_);
  return *this;
}

// Resets everything learnt from the printer, both type fields to kUnknownType; handle_, appId_,
// userData_ and the notification window are not touched here.
void WFPrtObj::initToZero() {
  caps_ = BIDICAPABILITIES{};
  panel_ = OPPANELDATA{};
  initialised_ = 0;
  retryCount_ = 0;
  psfType_ = PSF_NONE;
  psfHeader_.clear();
  revisionLevel_.clear();
  printerType_ = kUnknownType;
  printerFamily_ = kUnknownType;
}

// Only types 0 and 1 carry a PSF header and PSF type; any other value, kUnknownType included,
// clears both. printerFamily_ is not changed.
void WFPrtObj::setPrinterType(ULONG type) {
  printerType_ = type;
  if (type == 0) {
    psfHeader_ = "BIDI";
    psfType_ = PSF_BIDI;
  } else if (type == 1) {
    psfHeader_ = "MERBIDI";
    psfType_ = PSF_MERBIDI;
  } else {
    psfHeader_.clear();
    psfType_ = PSF_NONE;
  }
}

void WFPrtObj::getPrinterType(ULONG* type, ULONG* family) {
  if (type) *type = printerType_;
  if (family) *family = printerFamily_;
}

WFPrtObj::LONG WFPrtObj::bidiInitialize(BOOL force) {
  // Requests stop while the printer is asked, as when the capabilities were
  // cleared in place; the strings are filled aside, since readers copy them.
  setBidiOff();
  // Filled without bidiLock_ held, so readers of caps_ are not blocked during the broker calls in
  // bidiQueryCaps; only the move into caps_ is locked.
  BIDICAPABILITIES fresh;
  bidiQueryCaps(&fresh, force);
  bidiLock_.enter();
  caps_ = std::move(fresh);
  initialised_ = 1;
  bidiLock_.leave();
  // Always returns 0: when the broker query fails, the zeroed record is still installed and
  // initialised_ becomes 1.
  return 0;
}

// Adopts capabilities another object has already fetched, so this printer need not be asked again;
// the printer type is applied last through setPrinterType, which also resets the PSF fields.
void WFPrtObj::takeBidiState(const WFPrtObj& asked) {
  if (this == &asked) return;
  bidiLock_.enter();
  caps_ = asked.caps_;
  initialised_ = asked.initialised_;
  bidiLock_.leave();
  setPrinterType(asked.printerType_);
}

// The flag and the copy are read in one locked section so they agree; caps is written only when
// initialised, and a null pointer returns 0 without taking the lock.
WFPrtObj::BOOL WFPrtObj::getBidiCaps(BIDICAPABILITIES* caps) {
  if (!caps) return 0;
  bidiLock_.enter();
  const BOOL initialised = initialised_;
  if (initialised) *caps = caps_;
  bidiLock_.leave();
  return initialised;
}

WFPrtObj::BOOL WFPrtObj::isBidiActive() {
  return capsField(&BIDICAPABILITIES::bidiActive);
}

// Clears only bidiActive, so the cached names and port type stay readable while unforced requests
// are refused.
void WFPrtObj::setBidiOff() {
  bidiLock_.enter();
  caps_.bidiActive = 0;
  bidiLock_.leave();
}

void WFPrtObj::setUserData(std::uintptr_t data) {
  userData_ = data;
}
std::uintptr_t WFPrtObj::getUserData() {
  return userData_;
}
void WFPrtObj::setNotificationWindow(HWND window) {
  notificationWindow_ = window;
}

// Stores the network type bidiQuery reads on each attempt; bidiQuery resets it to 0 through here
// when isValidNetType rejects it.
WFPrtObj::UINT WFPrtObj::setBidiQueryNetType(UINT type) {
  queryNetType_.store(type);
  return type;
}

WFPrtObj::LONG WFPrtObj::getPrinterInfo(PRTINFO* info) {
  return BceGetPrtInfo(handle_, info, 0);
}
// bidiQueryCaps uses this variant when asked to force the query.
WFPrtObj::LONG WFPrtObj::bidiGetPrinterInfo(PRTINFO* info) {
  return BceGetPrtInfo(handle_, info, 1);
}

WFPrtObj::ULONG WFPrtObj::getBCENetAddress(NETADDRESS* address, UINT mask) {
  return static_cast<ULONG>(BceGetPrinterAddr(handle_, mask, address));
}

WFPrtObj::UINT WFPrtObj::getNetAccessLevel(UINT net) {
  return BceIsUserAdmin(net) != 0 ? WF_NET_ADMIN : WF_NET_USER;
}

// The four named transports are checked against the cached transport bits. The nine single bits
// from 0x10000 to 0x1000000, which scanRedirections treats as LPT1 to LPT9, are valid only when
// the printer is redirected and a fresh getPrinterInfo reports that exact bit. Any other value, 0
// included, is valid.
WFPrtObj::BOOL WFPrtObj::isValidNetType(UINT type) {
  const UINT transports = capsField(&BIDICAPABILITIES::transports);
  switch (type) {
    case BCE_NET_NETWARE:
      return (transports & kFieldNetware) != 0;
    case BCE_NET_IP:
      return (transports & kFieldIp) != 0;
    case BCE_NET_IPX:
      return (transports & kFieldIpx) != 0;
    case BCE_NET_CORLINK:
      return (transports & kFieldCorlink) != 0;
    default:
      break;
  }
  // type must equal one bit exactly, so a value with two of these bits set falls through to the
  // final return 1.
  for (UINT bit = 0x10000; bit <= 0x1000000; bit <<= 1) {
    if (type != bit) continue;
    if (!capsField(&BIDICAPABILITIES::redirected)) return 0;
    PRTINFO info{};
    if (getPrinterInfo(&info) != 0) return 0;
    return (info.connections & bit) != 0;
  }
  return 1;
}

// Bit n-1 above 0x10000 stands for device LPTn:, so 0x20000 gives LPT2:. Devices the platform
// connection table cannot resolve are skipped; each one it resolves adds 1 to redirectionCount and
// appends the device, two spaces and the remote name in parentheses to the comma-separated
// redirections text.
void WFPrtObj::scanRedirections(ULONG connections, BIDICAPABILITIES* caps) {
  for (int n = 1; n <= 9; ++n) {
    if ((connections & (0x10000u << (n - 1))) == 0) continue;
    char device[8];
    std::snprintf(device, sizeof device, "%s%1d:", "LPT", n);
    char remote[255] = {};
    std::uint32_t length = sizeof remote;
    if (wf::netconn::netConnections().getConnection(device, remote, length) != wf::netconn::kNoError)
      continue;
    ++caps->redirectionCount;
    std::string item = std::string(device) + "  (" + remote + ")";
    caps->redirections = caps->redirections.empty() ? item : caps->redirections + ", " + item;
  }
}

// Fills caps from the broker's printer info: local ports by name prefix, network ports by adapter
// class, transports, redirections, names and adapter address. caps is zeroed first, so a failed
// info call still returns 0 with an empty record.
WFPrtObj::LONG WFPrtObj::bidiQueryCaps(BIDICAPABILITIES* caps, BOOL force) {
  bidiLock_.enter();
  *caps = BIDICAPABILITIES{};
  bidiLock_.leave();

  PRTINFO info{};
  const LONG rc = force ? bidiGetPrinterInfo(&info) : getPrinterInfo(&info);
  if (rc != 0) {
    // Zeroed above: no port type, bidi off, flags clear whatever the cause.
    return 0;
  }
  // The name field may lack a terminator, so its length is bounded by the field size.
  const std::string name(info.name, strnlen(info.name, sizeof info.name));
  if (!name.empty()) caps->portName = name;
  // The NPA flag alone decides whether unforced bidi requests are sent, and it also sets bit 0 of
  // flags.
  const BOOL npa = (info.flags & BCE_PRTINFO_FLAG_NPA) != 0;
  bidiLock_.enter();
  caps->bidiActive = npa;
  bidiLock_.leave();
  if (npa) caps->flags |= 1;

  if (info.connections & BCE_NET_LOCAL) {
    // Case-insensitive prefix test, so com1 and COM1 both give PORT_COM; a name with neither
    // prefix, an empty one included, gives PORT_OTHER_LOCAL.
    if (strncasecmp(name.c_str(), "COM", 3) == 0)
      caps->portType = PORT_COM;
    else if (strncasecmp(name.c_str(), "LPT", 3) == 0)
      caps->portType = PORT_LPT;
    else
      caps->portType = PORT_OTHER_LOCAL;
  } else {
    caps->portType = networkPortType(info.adapterClass, info.portKind);
    for (const auto& t : kTransportBits)
      if (info.connections & t.connection) caps->transports |= t.field;
    caps->highFlag = (info.flags & kFlagHigh) != 0;
    caps->redirected = (info.connections & BCE_NET_LOCAL_PORT_BITS) != 0;
    if (caps->redirected) scanRedirections(info.connections, caps);

    std::string first, second;
    bool ipRemembered = false;
    // An IP second name leads displayName and fills ipName; ipRemembered keeps the plain IP lookup
    // below from overwriting that ipName.
    if ((info.connections & kConnIpSecondName) && printerName(handle_, BCE_NET_IP, &first, &second)) {
      caps->displayName = "[IP]  " + second;
      caps->ipName = first;
      ++caps->nameCount;
      ipRemembered = true;
    }
    if ((info.connections & kConnIpxSecondName) && printerName(handle_, BCE_NET_IPX, nullptr, &second)) {
      // An IPX second name is appended after a comma when an IP one is already shown, otherwise it
      // starts displayName; nameCount ends at 0, 1 or 2.
      caps->displayName = ipRemembered ? caps->displayName + ", [IPX]  " + second : "[IPX]  " + second;
      ++caps->nameCount;
    }
    if (caps->transports & kFieldNetware) printerName(handle_, BCE_NET_NETWARE, &caps->netwareName, nullptr);
    if (caps->transports & kFieldIpx) printerName(handle_, BCE_NET_IPX, &caps->ipxName, nullptr);
    if (caps->transports & kFieldCorlink) printerName(handle_, BCE_NET_CORLINK, &caps->ipxName, nullptr);
    if ((caps->transports & kFieldIp) && !ipRemembered)
      printerName(handle_, BCE_NET_IP, &caps->ipName, nullptr);

    // The peer bit alone does not cause the adapter address to be parsed; one of the four named
    // transports is needed.
    if (caps->transports & (kFieldNetware | kFieldIp | kFieldCorlink | kFieldIpx))
      parseAdapterAddress(&info, &caps->adapterAddress);
  }
  // Clears bits 1 and 2 of flags before returning, whatever set them.
  caps->flags &= ~0x6u;
  return 0;
}

// Sends one bidi request and, when wantReply is set, returns a copy of the reply without its first
// byte, which the caller frees with wfPrtObjFree. The reply lands in a 2048-byte work buffer; a
// reported length of 0 or 1, or one above the buffer, gives -2. For example a reported length of
// 10 returns 9 bytes taken from offsets 1 to 9.
WFPrtObj::LONG WFPrtObj::bidiQuery(USHORT code, const void* data, ULONG dataLen, void** reply,
                                   ULONG* replyLen, BOOL wantReply, BOOL force) {
  if (!isBidiActive() && !force) return BCE_ERR_NOT_CAPABLE;
  WorkBuffer buffer(wantReply ? kWorkBufferSize : 0);
  std::uint32_t length = 0;
  if (wantReply) {
    // Without the work buffer nothing is sent and BCE_ERR_REPLY_TOO_LONG is returned.
    if (!buffer.bytes) return BCE_ERR_REPLY_TOO_LONG;
    *reply = nullptr;
    *replyLen = kWorkBufferSize;
  }
  LONG rc = 0;
  // retryCount_ counts extra attempts, so 1 allows two sends. The length is reset each time
  // because it is passed in and out, and the net type is checked again each time against the
  // current capabilities.
  for (int attempt = 0; attempt <= retryCount_; ++attempt) {
    length = wantReply ? kWorkBufferSize : 0;
    UINT netType = queryNetType_.load();
    // An invalid stored type is replaced by 0 for this and later requests.
    if (!isValidNetType(netType)) netType = setBidiQueryNetType(0);
    rc = BceSendBidi(static_cast<std::uint16_t>(appId_), handle_, netType, code,
                     wantReply ? buffer.bytes : nullptr, &length, data, dataLen);
    if (rc == 0) break;
  }
  if (rc == 0 && wantReply) {
    if (length <= 1 || length > kWorkBufferSize) {
      rc = -2;
      *replyLen = 0;
    } else {
      const ULONG n = length - 1;
      // The copy belongs to the caller; the work buffer is released by WorkBuffer on every path.
      void* copy = wfPrtObjNew(n);
      if (!copy) {
        rc = BCE_ERR_REPLY_TOO_LONG;
        *replyLen = 0;
      } else {
        std::memcpy(copy, static_cast<const BYTE*>(buffer.bytes) + 1, n);
        *reply = copy;
        *replyLen = n;
      }
    }
  } else if (wantReply) {
    *replyLen = 0;
  }
  // Any result named in switchesBidiOff, including the -2 set above for a bad reply length, stops
  // later unforced requests.
  if (switchesBidiOff(rc)) setBidiOff();
  return rc;
}

// Returns the whole alert reply, first byte included, as a copy the caller frees; the unnamed
// argument is ignored. A nonzero broker result is returned with data null and len 0.
WFPrtObj::LONG WFPrtObj::bidiQueryAlert(USHORT key, ULONG, void** data, ULONG* len, int flag) {
  WorkBuffer buffer(kWorkBufferSize);
  if (!buffer.bytes) return BCE_ERR_REPLY_TOO_LONG;
  *data = nullptr;
  *len = 0;
  std::uint16_t length = kWorkBufferSize;
  const LONG rc = BceQueryAlerts(static_cast<std::uint16_t>(appId_), key, handle_,
                                 static_cast<std::uint32_t>(flag), buffer.bytes, &length);
  if (rc != 0 || length > kWorkBufferSize) return rc;
  void* copy = wfPrtObjNew(length);
  if (!copy) return BCE_ERR_REPLY_TOO_LONG;
  std::memcpy(copy, buffer.bytes, length);
  *data = copy;
  *len = length;
  return 0;
}

namespace {

// Only printer types 0, 1 and kUnknownType are accepted; others give null. Allocation uses
// nothrow, so a failure also gives null instead of throwing, and construction initialises bidi,
// which queries the printer.
WFPrtObj* CreatePrtObj(std::uint16_t handle, std::int16_t appId, std::uint32_t printerType) {
  if (printerType != 0 && printerType != 1 && printerType != WFPrtObj::kUnknownType) return nullptr;
  auto* obj = new (std::nothrow) WFPrtObj(handle, printerType, 1);
  if (obj) obj->setBceAppId(appId);
  return obj;
}

}  // namespace

WF_ORDINAL_EXPORTS(WF_ORDINAL(kCreatePrtObjOrdinal, CreatePrtObj));

// Adds the module containing this function, found through the function's own address, to the
// framework's resource chain.
void InitWFPrtObjDll() {
  wf::fw::joinResourceChain(wf::moduleContaining(reinterpret_cast<const void*>(&InitWFPrtObjDll)));
}
