// wf-printers: asks the broker for the printers on the local ports (and with
// --netware those behind NetWare adapters, with --corlink those behind
// CorLink print servers, with --peer those that other computers share, with
// --all those of every transport, each with its network bits), shows what each one reports
// through its request object, and with --watch shows the device-status
// alerts they post for a while. When the broker's primary ends it registers
// again (taking the primary's place, or joining the one that did) and goes
// on; printers it could not ask or watch then make it end with 1. Each
// printer's lines go out as soon as its answers are in, into a pipe too, and
// standard error says what the walk is doing. Told to end (SIGINT, SIGTERM,
// SIGHUP, or the reader of its output gone) it unregisters at once, which
// releases its captures, and ends with 128 and the signal's number.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "broker/closing.h"
#include "broker/corbce.h"
#include "broker/net_transport.h"
#include "broker/printer_identity.h"
#include "end_on_signal.h"
#include "platform/clock.h"
#include "platform/fd_wait.h"
#include "platform/message_queue.h"
#include "platform/module.h"
#include "platform/start_failure.h"
#include "platform/window_messages.h"
#include "prtobj/wfprtobj.h"
#include "side_by_side.h"

namespace {

using wfprinters::EndOnSignal;
using wfprinters::SideBySide;

// Every printer found, once, under the handle its latest walk gave it.
std::vector<PRTINFO> gFound;
std::map<std::string, PRTINFO> gFoundAgain;  // by identityOf, as the walk after registering again found them

// The broker's look for its primary runs every second (scaled): the word of
// its end follows a failed request within that.
constexpr std::uint32_t kPrimaryWordWait = 3000;
// Registering again is tried this often, while another program may be
// taking the primary's place; a listing or a printer that this many ends of
// a primary cut short is given up.
constexpr int kRegistrationTries = 3;
constexpr std::uint32_t kRegistrationRetry = 2000;
constexpr int kRejoins = 5;
// How long the program may take to wind down once its registration ended
// at an end asked from outside, before it is ended at once: a question in
// flight as the primary waits out its transport's time-out.
constexpr std::chrono::milliseconds kEndGrace{5000};
// While an end asked from outside waits for a registration under way, it
// looks this often whether that ended, renewing the closing that bounds the
// registration's wait: the registration opens the channel that the closing
// applies to.
constexpr std::chrono::milliseconds kClosingRenewal{10};

constexpr std::pair<std::uint32_t, const char*> kNetworks[] = {
    {BCE_NET_NETWARE, "NetWare"}, {BCE_NET_IPX, "IPX"}, {BCE_NET_CORLINK, "CorLink"}, {BCE_NET_PEER, "peer"}};

// What the first walk looks for, while it runs; empty after it.
std::string gWalking;
// Whether standard error is a terminal, where a line counts the printers as the walk finds them.
bool gCounting = false;

// The walk's start, on standard error: on a terminal the line that counts.
void sayWalkStarts(const std::string& networks) {
  gWalking = networks;
  gCounting = ::isatty(STDERR_FILENO) == 1;
  std::fprintf(stderr, "wf-printers: looking for printers (%s)%s", networks.c_str(), gCounting ? "" : "\n");
}

void sayWalkEnded() {
  if (gCounting) std::fputs("\n", stderr);
  gWalking.clear();
  gCounting = false;
}

// A printer as the broker tells it from the others, whatever its handle (a
// takeover without a usable table of handles gives every network printer a
// new one).
std::string identityOf(const PRTINFO& info) {
  return wf::bce::identity::of(info);
}

template <class... Args>
void appendf(std::string& to, const char* format, Args... args) {
  char line[512];
  std::snprintf(line, sizeof line, format, args...);
  to += line;
}

// Writes whole lines to standard output, but none once an end was asked for:
// what is asked after the registration ended shows the broker's refusals,
// not the printers. Each line goes out whole as it is written (standard
// output is line-buffered), so an end loses none already shown.
void show(const std::string& lines) {
  if (EndOnSignal::requested()) return;
  if (std::fputs(lines.c_str(), stdout) == EOF) EndOnSignal::outputFailed(errno);
}

template <class... Args>
void showf(const char* format, Args... args) {
  std::string line;
  appendf(line, format, args...);
  show(line);
}

// A printer two transports report comes twice, and one found again may come
// under another handle; it is listed once.
uint16_t collectPrinter(const PRTINFO* info) {
  // Told to end, it takes no more, but lets the walk go on: a callback's
  // stop would stop every other program's walk too.
  if (!info || EndOnSignal::requested()) return 1;
  const std::string identity = identityOf(*info);
  gFoundAgain.emplace(identity, *info);
  const auto known =
      std::find_if(gFound.begin(), gFound.end(), [&](const PRTINFO& f) { return identityOf(f) == identity; });
  if (known != gFound.end()) {
    *known = *info;
  } else {
    gFound.push_back(*info);
    if (gCounting)
      std::fprintf(stderr, "\rwf-printers: looking for printers (%s): %zu found", gWalking.c_str(),
                   gFound.size());
  }
  return 1;  // go on
}

// The program's registration, renewed when its primary ends, and ended at
// once when an end is asked for from outside.
struct Registration {
  wf::Hwnd window = 0;
  std::uint32_t networks = 0;
  std::atomic<std::int16_t> app{-1};
  int32_t enumerated = BCE_OK;  // the result of the last enumeration after registering again
  // Held while `app` changes: an end asked for meanwhile waits for the
  // change. A plain mutex, tried in turns: a timed lock's wait is one that
  // ThreadSanitizer does not see, so it reports the unlock after it.
  std::mutex changing;
};

// Ends the registration for an end asked from outside, whatever the program
// is doing: the closing bounds every wait for the primary (a stopped one
// too), and once it has ended no registration comes again.
void endRegistration(Registration& r) {
  wf::bce::applicationClosing();
  std::unique_lock lock(r.changing, std::defer_lock);
  while (!lock.try_lock()) {
    wf::bce::applicationClosing();
    std::this_thread::sleep_for(kClosingRenewal);
  }
  wf::bce::applicationClosing();
  if (r.app >= 0) BceUnregisterApp(static_cast<std::uint16_t>(r.app));
  r.app = -1;
}

// Whether the broker said that our primary ended: takes the messages
// waiting (none but that word matters outside a watch), and waits
// `systemMs` for them when none waits.
bool primaryEnded(std::uint32_t systemMs) {
  const auto deadline = wf::deadlineAfter(systemMs);
  for (;;) {
    wf::Message msg;
    while (wf::peekMessage(msg, wf::PeekMode::Remove))
      if (msg.message == WM_BCE_PRIMARY_GONE) return true;
    const int left = wf::msUntil(deadline);
    if (left == 0 || wf::waitFdOrCancel(wf::messageQueueFd(), POLLIN, EndOnSignal::requestedFd(), left) !=
                         wf::FdWait::Ready)
      return false;
  }
}

// Registers again after the primary ended, which takes its place unless
// another program did, and enumerates again into gFoundAgain.
bool rejoin(Registration& r) {
  {
    std::lock_guard lock(r.changing);
    if (EndOnSignal::requested()) return false;
    std::fprintf(stderr, "wf-printers: the printer service's primary has ended; registering again\n");
    BceUnregisterApp(static_cast<std::uint16_t>(r.app));
    r.app = -1;
    for (int tries = 1; r.app < 0; ++tries) {
      r.app = BceRegisterApp(r.window);
      if (r.app >= 0 || tries == kRegistrationTries) break;
      const int retry = wf::msUntil(wf::deadlineAfter(kRegistrationRetry));
      if (wf::waitFdRealMs(EndOnSignal::requestedFd(), POLLIN, retry) == wf::FdWait::Ready) break;
    }
  }
  // The end's own unregistration takes a registration made meanwhile.
  if (EndOnSignal::requested()) return false;
  if (r.app < 0) {
    std::fprintf(stderr, "wf-printers: the broker refused the registration again (%d)\n", r.app.load());
    return false;
  }
  gFoundAgain.clear();
  r.enumerated = BceEnumPrinters(static_cast<std::uint16_t>(r.app), r.networks, collectPrinter);
  std::fprintf(stderr, "wf-printers: registered again as application %d, enumeration: result %d\n",
               r.app.load(), r.enumerated);
  return true;
}

// "local, NetWare and peer": the networks a listing covers.
std::string networkNames(std::uint32_t networks) {
  std::vector<std::string> names = {"local"};
  for (const auto& [bit, name] : kNetworks)
    if (networks & bit) names.push_back(name);
  std::string which = names[0];
  for (std::size_t n = 1; n < names.size(); ++n) which += (n + 1 == names.size() ? " and " : ", ") + names[n];
  return which;
}

// "11, 103": in order of handles, whatever order the printers answered in.
std::string handleList(std::vector<uint16_t> handles) {
  std::sort(handles.begin(), handles.end());
  std::string list;
  for (const uint16_t h : handles) list += (list.empty() ? "" : ", ") + std::to_string(h);
  return list;
}

// BceRegisterApp answers a number only; what it means for the user.
const char* refusalReason(int16_t code) {
  if (code == BCE_ERR_NO_APP_SLOT)
    return "no application slot was free, or the broker's primary program did not register or answer in time";
  return "a refusal the broker does not explain";
}

std::string text(const std::string& s) {
  return s.empty() ? "-" : s;
}

// A local printer's port, else its port name on the network that has it;
// `unsent` is set when a name question got the broker's own failure.
std::string where(const PRTINFO& info, bool* unsent = nullptr) {
  if (info.name[0]) return info.name;
  for (const auto& [bit, label] : kNetworks) {
    char name[BCE_NAME_LENGTH] = {}, second[BCE_NAME_LENGTH] = {};
    if (BceGetPrinterName(info.handle, bit, name, second) == BCE_FAIL && unsent) *unsent = true;
    if (name[0]) return std::string(name) + " (" + label + ")";
  }
  return "-";
}

// "NetWare, IPX (bits 0x5)": the networks that reach the printer; empty for a local one.
std::string networksOf(std::uint32_t connections) {
  std::string named;
  for (const auto& [bit, label] : kNetworks)
    if (connections & bit) named += (named.empty() ? "" : ", ") + std::string(label);
  if (named.empty()) return named;
  char bits[32];
  std::snprintf(bits, sizeof bits, " (bits 0x%x)", static_cast<unsigned>(connections & BCE_NET_ALL_BITS));
  return named + bits;
}

// What the printer reports, as it is shown; `place` gets where it is shown
// to be, and `unsent` is set when a question got the broker's own failure
// (1), as every one does once the primary ended.
std::string describePrinter(WFPrtObj& printer, PRTINFO& info, std::string& place, bool& unsent) {
  auto note = [&](long rc) {
    unsent = unsent || rc == BCE_FAIL;
    return rc;
  };
  unsent = false;
  // The walk's report may precede another transport's report of the same printer.
  PRTINFO now{};
  if (note(BceGetPrtInfo(info.handle, &now, 0)) == BCE_OK) info.connections = now.connections;
  place = where(info, &unsent);
  std::string shown;
  appendf(shown, "printer %u on %s (flags 0x%x, packet size %u)\n", info.handle, place.c_str(), info.flags,
          info.packetSize);
  if (const auto networks = networksOf(info.connections); !networks.empty())
    appendf(shown, "  networks %s\n", networks.c_str());
  WFPrtObj::DEVICECHARS chars;
  if (long rc = note(printer.bidiGetDeviceChars(&chars)); rc == 0) {
    appendf(shown, "  model %s, revision %s, serial %s, memory %lu KB, speed %lu\n", text(chars.model).c_str(),
            text(chars.revisionLevel).c_str(), text(chars.serialNumber).c_str(),
            static_cast<unsigned long>(chars.memoryKb), static_cast<unsigned long>(chars.speed));
  } else {
    appendf(shown, "  device characteristics: error %ld\n", rc);
  }
  WFPrtObj::PRINTERSTATUS status = 0;
  if (long rc = note(printer.bidiQueryDeviceStatus(&status)); rc == 0) {
    appendf(shown, "  device status 0x%06lx\n", static_cast<unsigned long>(status));
  } else {
    appendf(shown, "  device status: error %ld\n", rc);
  }
  WFPrtObj::PAGECOUNTDATA pages;
  if (note(printer.bidiGetPageCounts(&pages)) == 0) {
    appendf(shown, "  page counts %lu %lu %lu %lu\n", static_cast<unsigned long>(pages.counters[0]),
            static_cast<unsigned long>(pages.counters[1]), static_cast<unsigned long>(pages.counters[2]),
            static_cast<unsigned long>(pages.counters[3]));
  }
  return shown;
}

// A printer shown, with where it was shown to be and its request object,
// kept for the watch.
struct Asked {
  PRTINFO info;
  std::string place;
  WFPrtObj* printer;
};

// What a printer answered, as describePrinter shows it.
struct Answer {
  PRTINFO info{};
  std::unique_ptr<WFPrtObj> printer;
  std::string place;
  std::string shown;
  bool unsent = false;
};

// Asks `printers` side by side under the registration `app` and shows each
// one's answers as soon as they are in, whatever the others do. Those whose
// questions failed because the primary ended are returned, with those not
// asked once that was known.
std::vector<PRTINFO> askAndShow(const std::vector<PRTINFO>& printers, std::int16_t app, CreatePrtObjFn create,
                                std::vector<Asked>& asked) {
  SideBySide<Answer> answers(
      printers.size(),
      [&](std::size_t i) {
        Answer a;
        a.info = printers[i];
        a.printer.reset(create(printers[i].handle, app, WFPrtObj::kUnknownType));
        a.shown = describePrinter(*a.printer, a.info, a.place, a.unsent);
        return a;
      },
      [](const Answer& a) { return a.unsent; });
  std::vector<PRTINFO> again;
  std::vector<bool> answered(printers.size());
  bool ended = false;  // the word of the primary's end is taken once
  while (auto next = answers.next()) {
    auto& [i, a] = *next;
    answered[i] = true;
    if (EndOnSignal::requested()) {
      answers.stop();
      continue;
    }
    if (a.unsent) {
      if (ended || (ended = primaryEnded(kPrimaryWordWait))) {
        answers.stop();
        again.push_back(a.info);
        continue;
      }
      answers.goOn();
    }
    show(a.shown);
    asked.push_back({a.info, a.place, a.printer.release()});
  }
  for (std::size_t i = 0; i < printers.size(); ++i)
    if (!answered[i]) again.push_back(printers[i]);
  return again;
}

// Asks each printer found and shows its answers as soon as they are in; a
// printer whose questions failed because the primary ended is asked again
// once registered again, known by where it is rather than by its handle,
// with those that registration finds for the first time, so the listing is
// the one a program alone gets. The printers that could not be asked are
// returned.
std::vector<uint16_t> showPrinters(Registration& r, CreatePrtObjFn create, std::vector<Asked>& asked) {
  std::vector<uint16_t> unasked;
  std::map<std::string, int> rejoins;  // by identityOf
  for (std::vector<PRTINFO> printers = gFound; !printers.empty();) {
    const std::vector<PRTINFO> again = askAndShow(printers, r.app, create, asked);
    printers.clear();
    if (again.empty()) break;
    const std::size_t known = gFound.size();
    if (!rejoin(r)) {
      for (const PRTINFO& p : again) unasked.push_back(p.handle);
      break;
    }
    for (const PRTINFO& p : again) {
      const std::string identity = identityOf(p);
      const auto found = gFoundAgain.find(identity);
      if (++rejoins[identity] > kRejoins || found == gFoundAgain.end())
        unasked.push_back(p.handle);
      else
        printers.push_back(found->second);
    }
    printers.insert(printers.end(), gFound.begin() + static_cast<std::ptrdiff_t>(known), gFound.end());
  }
  return unasked;
}

// Asks for each watched printer's device-status alerts, side by side; each
// printer's result is shown as it comes in.
void captureAlerts(const Registration& r, const std::vector<Asked>& watched) {
  SideBySide<long> captured(watched.size(), [&](std::size_t i) {
    ALERTS alerts{};
    alerts.mask = BCE_ALERT_DSA_MASK;
    return BceCaptureAlerts(static_cast<std::uint16_t>(r.app), watched[i].info.handle, &alerts, r.window, 0);
  });
  while (const auto next = captured.next()) {
    const auto& [i, rc] = *next;
    showf("capturing device-status alerts of printer %u: %s\n", watched[i].info.handle,
          rc == 0 ? "ok" : ("error " + std::to_string(rc)).c_str());
  }
}

// After the primary ended: registered again, the printers found again are
// watched again, each said where it is found when that is not where it was
// listed, or under which handle when that changed; those not found, and all
// when no registration could be had, are returned.
std::vector<uint16_t> watchAgain(Registration& r, CreatePrtObjFn create, std::vector<Asked>& watched) {
  std::vector<uint16_t> lost;
  const bool joined = rejoin(r);
  std::vector<Asked> kept;
  for (Asked& a : watched) {
    const auto found = joined ? gFoundAgain.find(identityOf(a.info)) : gFoundAgain.end();
    if (found == gFoundAgain.end()) {
      lost.push_back(a.info.handle);
      delete a.printer;
      continue;
    }
    const PRTINFO& now = found->second;
    const std::string place = where(now);
    if (now.handle != a.info.handle) {
      std::fprintf(stderr,
                   "wf-printers: printer %u was listed on %s and is found again as printer %u on %s\n",
                   a.info.handle, a.place.c_str(), now.handle, place.c_str());
      delete a.printer;
      a.printer = create(now.handle, r.app, WFPrtObj::kUnknownType);
      a.info = now;
    } else if (place != a.place) {
      std::fprintf(stderr, "wf-printers: printer %u was listed on %s and is found again on %s\n",
                   a.info.handle, a.place.c_str(), place.c_str());
    }
    a.printer->setBceAppId(r.app);
    kept.push_back(a);
  }
  watched = std::move(kept);
  if (joined) captureAlerts(r, watched);
  return lost;
}

// Shows each device-status alert posted to the window until `seconds` pass,
// watching again through any end of the primary; the printers that could no
// longer be watched are returned.
std::vector<uint16_t> watchAlerts(Registration& r, CreatePrtObjFn create, std::vector<Asked>& watched,
                                  unsigned seconds) {
  std::vector<uint16_t> lost;
  captureAlerts(r, watched);
  showf("watching alerts for %u s\n", seconds);
  // In seconds, so a long watch cannot overflow the milliseconds.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(static_cast<double>(seconds) * wf::timeScale()));
  for (;;) {
    // Told to end: the registration's end released every capture.
    if (EndOnSignal::requested()) return lost;
    int left = wf::msUntil(deadline);
    if (left == 0) break;
    if (wf::waitFdOrCancel(wf::messageQueueFd(), POLLIN, EndOnSignal::requestedFd(), left) !=
        wf::FdWait::Ready)
      continue;
    wf::Message msg;
    while (wf::peekMessage(msg, wf::PeekMode::Remove)) {
      if (msg.message == WM_BCE_PRIMARY_GONE) {
        const auto gone = watchAgain(r, create, watched);
        lost.insert(lost.end(), gone.begin(), gone.end());
        if (EndOnSignal::requested()) return lost;
        if (watched.empty()) {
          std::fprintf(stderr, "wf-printers: the printer service's primary has ended; no printer is watched "
                               "any more\n");
          return lost;
        }
        continue;
      }
      if (msg.message != WM_BCE_DSA_ALERT) continue;
      const auto handle = static_cast<uint16_t>(msg.wParam & 0xFFFF);
      for (const Asked& a : watched) {
        if (a.info.handle != handle) continue;
        // A device-status alert carries its classes in the message; the
        // printer's current status is asked for again.
        WFPrtObj::PRINTERSTATUS status = 0;
        long rc = a.printer->bidiQueryDeviceStatus(&status);
        showf("alert from printer %u: classes 0x%03lx, device status 0x%06lx%s\n", handle,
              static_cast<unsigned long>(msg.lParam), static_cast<unsigned long>(status),
              rc == 0 ? "" : (" (error " + std::to_string(rc) + ")").c_str());
      }
    }
  }
  for (const Asked& a : watched) BceReleaseAlerts(static_cast<std::uint16_t>(r.app), a.info.handle, 1);
  return lost;
}

// Says each transport of `networks` that could not start, with its reason
// (it may have run in another process, the broker's primary); true when one
// could not.
bool transportsThatCannotStart(std::uint32_t networks) {
  bool any = false;
  for (const auto& [bit, label] : kNetworks) {
    const NetTransportName* transport = netTransportName(bit);
    if (!(networks & bit) || !transport) continue;
    if (const auto why = wf::startFailure(transport->part)) {
      std::fprintf(stderr, "wf-printers: %s cannot start: %s\n", transport->words, why->c_str());
      any = true;
    }
  }
  return any;
}

// A whole number of seconds, digits only.
std::optional<unsigned> parseSeconds(const char* text) {
  if (!*text || std::strspn(text, "0123456789") != std::strlen(text) || std::strlen(text) > 10)
    return std::nullopt;
  const unsigned long long n = std::strtoull(text, nullptr, 10);
  if (n > std::numeric_limits<unsigned>::max()) return std::nullopt;
  return static_cast<unsigned>(n);
}

}  // namespace

int main(int argc, char** argv) {
  // Each line as it is ready, also into a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  unsigned watchSeconds = 0;
  std::uint32_t networks = BCE_NET_LOCAL;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--watch") == 0 && i + 1 < argc) {
      const auto seconds = parseSeconds(argv[++i]);
      if (!seconds) {
        std::fprintf(stderr, "wf-printers: --watch needs a whole number of seconds, not \"%s\"\n", argv[i]);
        return 2;
      }
      watchSeconds = *seconds;
    } else if (std::strcmp(argv[i], "--netware") == 0) {
      networks |= BCE_NET_NETWARE;
    } else if (std::strcmp(argv[i], "--corlink") == 0) {
      networks |= BCE_NET_CORLINK;
    } else if (std::strcmp(argv[i], "--peer") == 0) {
      networks |= BCE_NET_PEER;
    } else if (std::strcmp(argv[i], "--all") == 0) {
      for (const auto& [bit, label] : kNetworks) networks |= bit;
    } else {
      std::fprintf(stderr, "usage: wf-printers [--netware] [--corlink] [--peer] [--all] [--watch SECONDS]\n");
      return 2;
    }
  }

  if (const auto refused = wf::linkedAttachRefusal("CORBCE.DLL")) {
    std::fprintf(stderr, "wf-printers: the broker cannot start: %s\n", refused->c_str());
    return 1;
  }
  Registration r;
  r.networks = networks;
  // From here an end asked from outside ends the registration at once,
  // whatever the program is doing; the program then winds down.
  std::optional<EndOnSignal> ends;
  ends.emplace([&r](int) { endRegistration(r); }, kEndGrace);
  auto end = [&](int status) {
    ends.reset();  // no end asked from outside runs after this
    if (const int asked = EndOnSignal::requested()) status = asked;
    if (r.app >= 0) BceUnregisterApp(static_cast<std::uint16_t>(r.app));
    if (r.window) wf::destroyWindow(r.window);
    return status;
  };
  r.window = wf::createWindow(
      "WrenfieldPrinters", [](wf::Hwnd, std::uint32_t, wf::WParam, wf::LParam) -> wf::LResult { return 0; });
  if (!r.window) {
    std::fprintf(stderr, "wf-printers: cannot make its window: %s\n", wf::windowCreationFailure().c_str());
    return end(1);
  }
  {
    std::lock_guard lock(r.changing);
    if (!EndOnSignal::requested()) r.app = BceRegisterApp(r.window);
  }
  if (EndOnSignal::requested()) return end(0);
  if (r.app < 0) {
    std::fprintf(stderr, "wf-printers: the broker refused the registration (%d: %s)\n", r.app.load(),
                 refusalReason(r.app));
    return end(1);
  }
  showf("registered with the broker as application %d\n", r.app.load());

  sayWalkStarts(networkNames(networks));
  int32_t rc = BceEnumPrinters(static_cast<std::uint16_t>(r.app), networks | BCE_NET_FORCE, collectPrinter);
  sayWalkEnded();
  // Cut short by the end of the primary: the listing goes on with the one
  // that takes its place.
  for (int tries = 1; rc != BCE_OK && tries <= kRejoins && primaryEnded(kPrimaryWordWait) && rejoin(r); ++tries)
    rc = r.enumerated;
  if (EndOnSignal::requested()) return end(0);
  showf("%s enumeration: result %d, %zu printer(s)\n", networkNames(networks).c_str(), rc, gFound.size());
  if (gFound.empty()) {
    transportsThatCannotStart(networks);
    std::fprintf(stderr, "wf-printers: no printer could be reached%s\n",
                 rc == BCE_OK ? "" : (" (the broker answered " + std::to_string(rc) + ")").c_str());
    return end(1);
  }

  auto module = wf::loadModule("WFPRTOBJ.DLL");
  if (module) InitWFPrtObjDll();
  auto create = wf::moduleOrdinalAs<CreatePrtObjFn>(module, kCreatePrtObjOrdinal);
  if (!create) {
    std::fprintf(stderr, "wf-printers: cannot load the printer request object\n");
    return end(1);
  }
  std::vector<Asked> asked;
  const std::vector<uint16_t> unasked = showPrinters(r, create, asked);
  std::vector<uint16_t> unwatched;
  if (watchSeconds > 0 && r.app >= 0) unwatched = watchAlerts(r, create, asked, watchSeconds);
  // Told to end, what was not asked or watched is no loss to tell.
  bool lost = false;
  if (!EndOnSignal::requested()) {
    if (!unasked.empty())
      std::fprintf(stderr,
                   "wf-printers: the printer service's primary ended; printer(s) %s could not be asked\n",
                   handleList(unasked).c_str());
    if (!unwatched.empty())
      std::fprintf(stderr,
                   "wf-printers: the printer service's primary ended; printer(s) %s could not be watched "
                   "again\n",
                   handleList(unwatched).c_str());
    const bool transportLost = transportsThatCannotStart(networks);
    lost = !unasked.empty() || !unwatched.empty() || transportLost;
  }

  for (const Asked& a : asked) delete a.printer;
  wf::freeModule(module);
  return end(lost ? 1 : 0);
}
