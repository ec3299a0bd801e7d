/*
 * Emulates IPX datagram sockets between local processes over loopback UDP. Binding creates a name
 * file in the private "ipx" runtime directory (the segment), named after the address and holding
 * the decimal UDP port, and keeps an OFD write lock on it while the socket owns it; that lock
 * marks the name live. Binds and stale-name removals run under the segment's .guard lock. Sending
 * writes an IPX header and looks up each target's port through its name file, while receiving
 * peeks each datagram and drops ones not addressed here. enter/leave let close wait for calls in
 * flight.
 */
#include "platform/ipx.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/fd_wait.h"
#include "platform/file_lock.h"
#include "platform/runtime_dir.h"
#include "platform/trace.h"

namespace wf {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDefaultMaxDatagram = 1470;
// Passed to FileLock::lockExclusive; if the guard is not taken within it, binding fails with
// WSAENETDOWN and livePort skips its stale-name cleanup.
constexpr std::uint32_t kGuardWait = 10'000;
// Receive buffers are this large so a peek sees a whole UDP datagram, and it caps
// WRENFIELD_IPX_MAXDG together with the header size.
constexpr std::size_t kLargestUdp = 65'536;

std::optional<fs::path> segmentDir(std::string* why = nullptr) {
  auto dir = runtimePath("ipx", why);
  if (!dir || !ensurePrivateDir(*dir, true, why)) return std::nullopt;
  return dir;
}

void setIpxReason(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

// Needs exactly 2*n digits of either case: "0A1b" with n=2 gives {0x0A, 0x1B}; any other character
// or length fails.
bool parseHex(std::string_view text, std::uint8_t* out, std::size_t n) {
  if (text.size() != 2 * n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned v = 0;
    for (char c : text.substr(2 * i, 2)) {
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
      if (d < 0) return false;
      v = v << 4 | static_cast<unsigned>(d);
    }
    out[i] = static_cast<std::uint8_t>(v);
  }
  return true;
}

// Example: network 00000001, node 020057460001 and socket 0x4000 give
// "00000001-020057460001-4000", 26 characters, the shape parseName expects.
std::string nameOf(const IpxAddress& a) {
  char socket[5];
  std::snprintf(socket, sizeof socket, "%04X", a.socket);
  return hexText(a.network.data(), 4) + "-" + hexText(a.node.data(), 6) + "-" + socket;
}

// Also serves to tell name files apart from ".guard", "." and ".." while scanning the segment.
std::optional<IpxAddress> parseName(std::string_view name) {
  IpxAddress a;
  std::uint8_t socket[2];
  if (name.size() != 8 + 1 + 12 + 1 + 4 || name[8] != '-' || name[21] != '-') return std::nullopt;
  if (!parseHex(name.substr(0, 8), a.network.data(), 4) || !parseHex(name.substr(9, 12), a.node.data(), 6) ||
      !parseHex(name.substr(22, 4), socket, 2))
    return std::nullopt;
  a.socket = static_cast<std::uint16_t>(socket[0] << 8 | socket[1]);
  return a;
}

// OFD locks conflict even with other descriptions in the same process, so a probe through a
// freshly opened descriptor also sees this process's own names as held. F_GETLK-style locks would
// hide them.
bool heldByAnyone(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// A name file is opened without following a link or waiting: whatever else
// takes a name's place (a FIFO, a link) is never waited on under the guard.
UniqueFd openNameFile(const fs::path& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
}

// Only a regular file can be a live name; a FIFO or directory in its place counts as unheld.
bool heldNameFile(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && heldByAnyone(fd);
}

// Nobody holds it: a name file a process left when it died, or something
// else in a name's place.
bool staleName(const fs::path& path) {
  const UniqueFd fd = openNameFile(path);
  // ELOOP is a symlink refused by O_NOFOLLOW, ENOENT is a name already gone; other errors such as
  // EACCES leave the entry alone.
  if (!fd) return errno == ELOOP || errno == ENOENT;
  return !heldNameFile(fd.get());
}

// The UDP port of a live name file; a stale one is removed (under the guard).
std::optional<std::uint16_t> livePort(const fs::path& dir, const std::string& name) {
  const fs::path path = dir / name;
  char text[16] = {};
  bool live = false;
  ssize_t n = 0;
  {
    const UniqueFd fd = openNameFile(path);
    // A symlink (ELOOP) falls through as not live, so it is removed below; any other open failure
    // means no such name.
    if (!fd && errno != ELOOP) return std::nullopt;
    live = fd && heldNameFile(fd.get());
    if (live) n = ::pread(fd.get(), text, sizeof text - 1, 0);
  }
  if (!live) {
    auto guard = FileLock::open(dir / ".guard");
    if (guard && guard->lockExclusive(kGuardWait) && staleName(path)) ::unlink(path.c_str());
    return std::nullopt;
  }
  // A binder locks the file before writing the port, so an unguarded reader can find it held but
  // still empty.
  if (n <= 0) return std::nullopt;  // still being bound
  // text stays NUL-terminated because at most 15 of its 16 bytes are read; "0", garbage or
  // anything above 65535 yields none.
  const long port = std::strtol(text, nullptr, 10);
  if (port <= 0 || port > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

// Under the segment's guard no name is being bound, so a name file nobody
// holds is one a process left when it died: removed.
void removeStaleNames(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    // Only entries shaped like name files are considered, never the guard file.
    if (!parseName(e->d_name)) continue;
    const fs::path path = dir / e->d_name;
    if (staleName(path)) ::unlink(path.c_str());
  }
  ::closedir(d);
}

// Header fields are big-endian; an address takes 12 bytes: 4 network, 6 node, 2 socket.
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
std::uint16_t get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

void putAddress(std::uint8_t* p, const IpxAddress& a) {
  std::memcpy(p, a.network.data(), 4);
  std::memcpy(p + 4, a.node.data(), 6);
  put16(p + 10, a.socket);
}
IpxAddress getAddress(const std::uint8_t* p) {
  IpxAddress a;
  std::memcpy(a.network.data(), p, 4);
  std::memcpy(a.node.data(), p + 4, 6);
  a.socket = get16(p + 10);
  return a;
}

}  // namespace

// ---- Addresses -----------------------------------------------------------------

IpxAddress IpxAddress::from(const SOCKADDR_IPX& s) {
  IpxAddress a;
  std::memcpy(a.network.data(), s.sa_netnum, 4);
  std::memcpy(a.node.data(), s.sa_nodenum, 6);
  // sa_socket is carried in network byte order; IpxAddress keeps it in host order.
  a.socket = ntohs(s.sa_socket);
  return a;
}

SOCKADDR_IPX IpxAddress::toSockaddr() const {
  SOCKADDR_IPX s{};
  s.sa_family = AF_IPX_FAMILY;
  std::memcpy(s.sa_netnum, network.data(), 4);
  std::memcpy(s.sa_nodenum, node.data(), 6);
  s.sa_socket = htons(socket);
  return s;
}

// Only the node decides; a broadcast is still limited to one network and socket number.
bool IpxAddress::broadcast() const {
  for (std::uint8_t b : node)
    if (b != 0xFF) return false;
  return true;
}

IpxAddress ipxProcessAddress() {
  // Computed once per process. With no valid WRENFIELD_IPX_ADDRESS every process shares this
  // network and node, so their names differ only by socket number.
  static const IpxAddress own = [] {
    IpxAddress a;
    a.network = {0, 0, 0, 1};
    a.node = {0x02, 0x00, 0x57, 0x46, 0x00, 0x01};
    if (const char* text = std::getenv("WRENFIELD_IPX_ADDRESS")) {
      const std::string_view t(text);
      IpxAddress parsed;
      // Expected shape: 8 hex digits, ':', 12 hex digits, 21 characters in all.
      if (t.size() == 21 && t[8] == ':' && parseHex(t.substr(0, 8), parsed.network.data(), 4) &&
          parseHex(t.substr(9), parsed.node.data(), 6))
        a = parsed;
      else
        platformTrace("ipx: WRENFIELD_IPX_ADDRESS is not NNNNNNNN:HHHHHHHHHHHH; using the default");
    }
    return a;
  }();
  return own;
}

// Read on every call; a value outside 1 through 65536 minus the header size falls back to 1470.
std::size_t ipxMaxDatagram() {
  if (const char* text = std::getenv("WRENFIELD_IPX_MAXDG")) {
    const long n = std::strtol(text, nullptr, 10);
    if (n > 0 && static_cast<std::size_t>(n) <= kLargestUdp - kIpxHeaderSize)
      return static_cast<std::size_t>(n);
  }
  return kDefaultMaxDatagram;
}

// ---- The name file -----------------------------------------------------------

namespace {

// The name files held in this process, by the process that holds each (a
// forked child inherits the list): removed at exit also when their socket
// is never closed, as one on the stack of a thread abandoned at exit.
struct HeldIpxNames {
  std::mutex mutex;
  std::map<fs::path, pid_t> paths;
};

// Leaked: sockets may still close while the process exits.
HeldIpxNames& heldIpxNames() {
  static auto* names = new HeldIpxNames;
  return *names;
}

// Unlinks only the paths this pid registered, so a forked child exiting leaves its parent's names
// alone. Clearing the map makes later ~Name calls skip their unlink.
void removeHeldIpxNamesAtExit() {
  HeldIpxNames& held = heldIpxNames();
  std::lock_guard g(held.mutex);
  for (const auto& [path, holder] : held.paths)
    if (holder == ::getpid()) ::unlink(path.c_str());
  held.paths.clear();
}

}  // namespace

// Owns a bound name: the path and the descriptor whose OFD lock keeps it live. A forked child
// inheriting the descriptor shares that lock, so the name stays held while the child lives.
struct IpxSocket::Name {
  Name(fs::path p, UniqueFd f) : path(std::move(p)), fd(std::move(f)) {
    // Registered once per process by this static's initialization, on the first Name ever built.
    static const bool removedAtExit = std::atexit(removeHeldIpxNamesAtExit) == 0;
    (void)removedAtExit;
    HeldIpxNames& held = heldIpxNames();
    std::lock_guard g(held.mutex);
    held.paths[path] = ::getpid();
  }
  ~Name() {
    HeldIpxNames& held = heldIpxNames();
    std::lock_guard g(held.mutex);
    const auto it = held.paths.find(path);
    if (it == held.paths.end()) return;  // removed at exit already
    // Unlinks only when this process registered the path, so a child's copy of the socket does not
    // remove its parent's name.
    if (it->second == ::getpid()) ::unlink(path.c_str());
    held.paths.erase(it);
  }
  Name(const Name&) = delete;
  Name& operator=(const Name&) = delete;

  fs::path path;
  UniqueFd fd;
};

// ---- Socket ---------------------------------------------------------------------

IpxSocket::IpxSocket() {
  // An AF_INET datagram socket carries the IPX traffic; a failure is remembered in openError_.
  fd_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd_) openError_ = WSAENETDOWN;
}

IpxSocket::~IpxSocket() {
  close();
}

// Every true return must be matched by one decrement of busy_, or close waits forever.
bool IpxSocket::enter() {
  std::lock_guard g(mutex_);
  if (closing_.stop_requested() || !fd_) return false;
  ++busy_;
  return true;
}

bool IpxSocket::named() const {
  std::lock_guard g(mutex_);
  return name_ != nullptr;
}

void IpxSocket::leave() {
  std::lock_guard g(mutex_);
  if (--busy_ == 0) idle_.notify_all();
}

// The stop request both refuses new enter() calls and, through waitReadable's stop_callback, wakes
// blocked receivers, so the wait for busy_ to reach 0 can end. Dropping name_ unlinks the name
// file. A second call, such as the destructor after an explicit close, finds nothing to release.
void IpxSocket::close() {
  std::unique_lock g(mutex_);
  closing_.request_stop();
  idle_.wait(g, [&] { return busy_ == 0; });
  fd_.reset();
  name_.reset();
}

int IpxSocket::bind(const SOCKADDR_IPX& address, std::string* why) {
  if (!enter()) return WSAENOTSOCK;
  // mutex_ is held for the whole bind, which serializes binds on this socket. busy_ is then
  // dropped here under that lock instead of through leave(), which takes mutex_ itself.
  std::lock_guard g(mutex_);
  std::string reason;
  const int r = name_ ? WSAEINVAL : bindLocked(IpxAddress::from(address), &reason);
  // A failure without a reason, such as WSAEINVAL for an already named socket, is reported as
  // "error " plus the number.
  if (r && why) *why = reason.empty() ? "error " + std::to_string(r) : reason;
  --busy_;
  if (busy_ == 0) idle_.notify_all();
  return r;
}

int IpxSocket::bindLocked(IpxAddress wanted, std::string* why) {
  const IpxAddress own = ipxProcessAddress();
  // Zero network or node means this process's own; a broadcast node cannot be bound.
  if (wanted.network == std::array<std::uint8_t, 4>{}) wanted.network = own.network;
  if (wanted.node == std::array<std::uint8_t, 6>{}) wanted.node = own.node;
  if (wanted.broadcast()) return WSAEADDRNOTAVAIL;
  const auto dir = segmentDir(why);
  if (!dir) return WSAENETDOWN;

  // The UDP side is bound once; a refused IPX bind may be retried.
  sockaddr_in udp{};
  socklen_t len = sizeof udp;
  // An unbound UDP socket reports port 0. It is then bound to loopback with port 0 so the kernel
  // picks a port, and getsockname is read again to learn it.
  bool udpBound = ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&udp), &len) == 0;
  if (udpBound && udp.sin_port == 0) {
    udp.sin_family = AF_INET;
    udp.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof udp;
    udpBound = ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&udp), sizeof udp) == 0 &&
               ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&udp), &len) == 0;
  }
  if (!udpBound) {
    setIpxReason(why, std::string("cannot bind the UDP socket beneath: ") + std::strerror(errno));
    return WSAENETDOWN;
  }
  const std::string port = std::to_string(ntohs(udp.sin_port));

  // Under the guard no other process is binding, so names left unheld are stale and can be removed
  // safely.
  auto guard = FileLock::open(*dir / ".guard", why);
  if (!guard) return WSAENETDOWN;
  if (!guard->lockExclusive(kGuardWait)) {
    setIpxReason(why, "the segment's guard " + (*dir / ".guard").string() + " stayed taken");
    return WSAENETDOWN;
  }
  removeStaleNames(*dir);

  // Tries one socket number: 0 bound, else an error number.
  auto tryNumber = [&](std::uint16_t number) -> int {
    IpxAddress a = wanted;
    a.socket = number;
    const fs::path path = *dir / nameOf(a);
    // The second attempt follows the unlink of a stale file; O_EXCL lets only one creator win each
    // attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {
      UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      if (fd) {
        struct flock hold {};
        hold.l_type = F_WRLCK;
        hold.l_whence = SEEK_SET;
        // Locked before the port is written, so readers treat a held empty file as still being
        // bound.
        const bool held = ::fcntl(fd.get(), F_OFD_SETLK, &hold) == 0;
        const ssize_t written = held ? ::write(fd.get(), port.data(), port.size()) : -1;
        if (written != static_cast<ssize_t>(port.size())) {
          // A short write without an errno is reported as ENOSPC.
          setIpxReason(why, runtimeFileError(held ? "cannot write" : "cannot lock", path,
                                             written < 0 ? errno : ENOSPC));
          ::unlink(path.c_str());
          return WSAENETDOWN;
        }
        // name_ takes the descriptor, so the lock, and the name's liveness, last until name_ is
        // reset.
        name_ = std::make_unique<Name>(path, std::move(fd));
        bound_ = a;
        return 0;
      }
      if (errno != EEXIST) {
        setIpxReason(why, runtimeFileError("cannot create", path, errno));
        return WSAENETDOWN;
      }
      if (!staleName(path)) return WSAEADDRINUSE;
      ::unlink(path.c_str());  // stale: its process is gone
    }
    return WSAEADDRINUSE;
  };

  if (wanted.socket != 0) return tryNumber(wanted.socket);
  constexpr int kRange = kIpxLastDynamicSocket - kIpxFirstDynamicSocket + 1;
  // Shared by every socket in the process and seeded from the pid, so processes start scanning at
  // different numbers. Each try takes the next one modulo the range, so at most kRange numbers are
  // tried before WSAEADDRINUSE.
  static std::atomic<unsigned> next{static_cast<unsigned>(::getpid()) * 7919u};
  for (int n = 0; n < kRange; ++n) {
    const auto number = static_cast<std::uint16_t>(kIpxFirstDynamicSocket + next++ % kRange);
    const int r = tryNumber(number);
    if (r != WSAEADDRINUSE) return r;
  }
  return WSAEADDRINUSE;
}

int IpxSocket::localName(SOCKADDR_IPX& out) const {
  std::lock_guard g(mutex_);
  if (!name_) return WSAEINVAL;
  out = bound_.toSockaddr();
  return 0;
}

// The socket number is cleared; an unbound socket reports the process's own address.
IpxAddress IpxSocket::localIpxAddress() const {
  IpxAddress a;
  {
    std::lock_guard g(mutex_);
    a = name_ ? bound_ : ipxProcessAddress();
  }
  a.socket = 0;
  return a;
}

// Only grows the buffer; errors from getsockopt and setsockopt are ignored and 0 is returned.
int IpxSocket::setReceiveBuffer(int bytes) {
  if (!enter()) return WSAENOTSOCK;
  int current = 0;
  socklen_t len = sizeof current;
  ::getsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &current, &len);
  if (bytes > current) ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  leave();
  return 0;
}

IpxIo IpxSocket::sendTo(const void* data, std::size_t length, const SOCKADDR_IPX& to) {
  if (!data && length) return {0, WSAEFAULT};
  if (length > ipxMaxDatagram()) return {0, WSAEMSGSIZE};
  // An unnamed socket is first bound to the all-zero address, which becomes this process's network
  // and node with a dynamic socket number.
  if (!named()) {
    SOCKADDR_IPX any{};
    if (const int r = bind(any)) return {0, r};
  }
  if (!enter()) return {0, WSAENOTSOCK};
  IpxAddress dest = IpxAddress::from(to);
  // A zero destination network means this socket's own network.
  if (dest.network == std::array<std::uint8_t, 4>{}) dest.network = bound_.network;
  const bool broadcast = dest.broadcast();
  // Broadcasting is refused with WSAEACCES unless broadcast_ is set.
  if (broadcast && !broadcast_) {
    leave();
    return {0, WSAEACCES};
  }
  const auto dir = segmentDir();
  if (!dir) {
    leave();
    return {0, WSAENETDOWN};
  }

  std::vector<std::uint8_t> datagram(kIpxHeaderSize + length);
  // Header: checksum 0xFFFF, total length including the header, transport control 0, packet type,
  // destination at byte 6, source at byte 18, then the payload.
  put16(&datagram[0], 0xFFFF);
  put16(&datagram[2], static_cast<std::uint16_t>(datagram.size()));
  datagram[4] = 0;
  datagram[5] = packetType_;
  putAddress(&datagram[6], dest);
  putAddress(&datagram[18], bound_);
  if (length) std::memcpy(&datagram[kIpxHeaderSize], data, length);

  std::vector<std::string> targets;
  if (broadcast) {
    if (DIR* d = ::opendir(dir->c_str())) {
      while (const dirent* e = ::readdir(d)) {
        const auto a = parseName(e->d_name);
        // Every name on the destination's network and socket number is a target, whatever its
        // node, except this socket's own.
        if (a && a->network == dest.network && a->socket == dest.socket && !(*a == bound_))
          targets.emplace_back(e->d_name);
      }
      ::closedir(d);
    }
  } else {
    targets.push_back(nameOf(dest));
  }
  for (const std::string& name : targets) {
    // A target with no live name, or one still being bound, is skipped; livePort also removes a
    // stale one.
    const auto port = livePort(*dir, name);
    if (!port) continue;
    sockaddr_in udp{};
    udp.sin_family = AF_INET;
    udp.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    udp.sin_port = htons(*port);
    ::sendto(fd_.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&udp),
             sizeof udp);
  }
  // As with real datagrams, the full length is reported sent even when no target was live or
  // sendto failed.
  leave();
  return {static_cast<int>(length), 0};
}

namespace {

// Why a datagram is not one for this socket; null when it is.
const char* rejectReason(const std::uint8_t* d, std::size_t n, const IpxAddress& self) {
  if (n < kIpxHeaderSize) return "shorter than an IPX header";
  if (get16(d) != 0xFFFF) return "checksum is not 0xFFFF";
  if (get16(d + 2) != n) return "length field disagrees with the bytes received";
  const IpxAddress dest = getAddress(d + 6);
  if (dest.network != self.network || dest.socket != self.socket ||
      (!dest.broadcast() && dest.node != self.node))
    return "addressed elsewhere";
  return nullptr;
}

}  // namespace

// Returns 1 when a datagram for this socket is waiting, 0 on timeout, and a negated error
// otherwise.
int IpxSocket::waitReadable(std::uint32_t ms, std::stop_token stop) {
  // Entered first: a socket closed meanwhile is "not a socket", never "not bound".
  if (!enter()) return -WSAENOTSOCK;
  if (!named()) {
    leave();
    return -WSAEINVAL;
  }
  std::stop_source woken;
  // woken fires on either the caller's stop or close(), so a blocked wait ends on both.
  std::stop_callback byCaller(stop, [&] { woken.request_stop(); });
  std::stop_callback byClose(closing_.get_token(), [&] { woken.request_stop(); });
  const auto deadline = deadlineAfter(ms);
  // The peek buffer holds a whole UDP datagram; a shorter one would truncate n and fail the length
  // check.
  std::vector<std::uint8_t> peek(kLargestUdp);
  int result = 0;
  for (;;) {
    const FdWait w = waitFdRealMs(fd_.get(), POLLIN, msUntil(deadline), woken.get_token());
    if (w == FdWait::Stopped || w == FdWait::Error) {
      result = -WSAEINTR;
      break;
    }
    if (w == FdWait::TimedOut) break;
    const ssize_t n = ::recv(fd_.get(), peek.data(), peek.size(), MSG_PEEK | MSG_DONTWAIT);
    // Another reader may have taken the datagram since poll reported it (EAGAIN); the loop waits
    // again for the remaining time.
    if (n < 0) continue;
    if (const char* why = rejectReason(peek.data(), static_cast<std::size_t>(n), bound_)) {
      ::recv(fd_.get(), peek.data(), peek.size(), MSG_DONTWAIT);
      platformTrace(std::string("ipx ") + nameOf(bound_) + ": dropped a datagram: " + why);
      continue;
    }
    result = 1;
    break;
  }
  leave();
  return result;
}

// A datagram taken by another thread between the wait and the recv, or one rejected on recheck,
// sends the loop back to waiting.
IpxIo IpxSocket::receiveFrom(void* buffer, std::size_t capacity, SOCKADDR_IPX* from, std::uint8_t* packetType,
                             std::stop_token stop) {
  for (;;) {
    const int ready = waitReadable(kInfinite, stop);
    if (ready < 0) return {0, -ready};
    if (ready == 0) continue;
    if (!enter()) return {0, WSAENOTSOCK};
    std::vector<std::uint8_t> d(kLargestUdp);
    const ssize_t got = ::recv(fd_.get(), d.data(), d.size(), MSG_DONTWAIT);
    leave();
    if (got < 0 || rejectReason(d.data(), static_cast<std::size_t>(got), bound_)) continue;
    // Example: a 100-byte payload into a 64-byte buffer copies 64 bytes and returns {64,
    // WSAEMSGSIZE}; the rest of the datagram is lost.
    const std::size_t length = static_cast<std::size_t>(got) - kIpxHeaderSize;
    const std::size_t copied = std::min(length, capacity);
    if (copied) std::memcpy(buffer, d.data() + kIpxHeaderSize, copied);
    // The sender's address is read from the header's source field at byte 18, not from the UDP
    // peer.
    if (from) *from = getAddress(d.data() + 18).toSockaddr();
    if (packetType) *packetType = d[5];
    return {static_cast<int>(copied), length > capacity ? WSAEMSGSIZE : 0};
  }
}

}  // namespace wf
