// NetWare items kept by the adapter itself: its NetWare settings, the file
// servers it services or is attached to, its NetWare protocol reset, and
// its ports switched off and on.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "netware_transport.h"
#include "nw_log.h"
#include "platform/byte_codec.h"
#include "transports/common/net_items.h"

namespace wf::netware {

namespace kestrel = ::wf::adapter::kestrel;
namespace wire = ::wf::adapter;
using wf::net::kItemNwAdvanced;
using wf::net::kItemNwAttachedServers;
using wf::net::kItemNwDisablePorts;
using wf::net::kItemNwEnablePorts;
using wf::net::kItemNwResetProtocol;
using wf::net::kItemNwServersServiced;
using wf::net::kItemNwSettings;
using wf::net::kMediaTokenRing;
using wf::net::NETADAPTERPARMS;
using wf::net::NWADVANCED;
using wf::net::NWSERVERLIST;
using wf::net::NWSETTINGS;

namespace {

// Every variable in this file lives in the NetWare group, except the media variable read from
// group 6.
constexpr std::uint8_t kNw = wire::var::kNetWareGroup;
// Per-port variables are a base plus the port number: port 2's polling interval is 57 + 2 = 59,
// its options 81 + 2 = 83; the 16 server slots are 7 to 22 and their flag bytes 65 to 80.
constexpr std::uint8_t kEnabledPorts = 55, kMode = 3, kLanguage = 4, kLoginName = 2, kFirstServer = 7,
                       kFirstServerByte = 65, kFirstPolling = 57, kFirstOptions = 81;
// Indexed by language minus 1: language 3 is sent as code 2. Language 0 means "leave unchanged" on
// the set side.
constexpr std::uint8_t kLanguageCodes[] = {8, 1, 2, 4, 0};  // languages 1 to 5
constexpr std::size_t kServers = 16, kNameField = 48;
constexpr std::size_t kDefinedBlock = 414;  // "LPA Defined Servers": one block of eight
constexpr std::size_t kAdvanceBlock = 29;   // "LPA Advance Settings" up to its frame types

// Narrows an int to a one-byte variable number; every caller here stays below 256.
std::uint8_t var(int n) {
  return static_cast<std::uint8_t>(n);
}

// The reverse of kLanguageCodes: code 4 is found at index 3 and gives language 4; a code not in
// the table gives 0.
std::uint8_t languageOf(std::uint8_t code) {
  for (std::uint8_t i = 0; i < 5; ++i)
    if (kLanguageCodes[i] == code) return static_cast<std::uint8_t>(i + 1);
  return 0;
}

// The text before the first NUL inside the field's size, or nullopt when the field holds no NUL at
// all, which the setters treat as a malformed record.
std::optional<std::string> fieldName(const char* field, std::size_t size) {
  const void* end = std::memchr(field, 0, size);
  if (!end) return std::nullopt;
  return std::string(field, static_cast<const char*>(end));
}

// A NetWare object name: 1 to 47 printable characters, none of the bindery's separators.
bool validNetWareName(const std::string& name) {
  // Over 47 characters is refused, so the name and its NUL fit the 48-byte name field.
  if (name.empty() || name.size() > 47) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // Control characters, space, DEL, every byte from 0x80 up (char compared as signed or not),
    // and the listed separators all refuse the name.
    return c <= ' ' || c >= 0x7F || std::strchr("\"*+,/:;<=>?[\\]|", c) != nullptr;
  });
}

// Reads at most width bytes from `at`, stopping at the first NUL: at 10 with width 47 in a 30-byte
// block reads at most 20 bytes; an offset past the end gives an empty string.
std::string blockText(const Bytes& block, std::size_t at, std::size_t width) {
  if (at >= block.size()) return {};
  const std::size_t n = std::min(width, block.size() - at);
  const auto* begin = reinterpret_cast<const char*>(block.data() + at);
  return std::string(begin, strnlen(begin, n));
}

void setText(char* field, std::size_t size, const std::string& text) {
  // snprintf cuts the text to size - 1 bytes and ends it with a NUL, so a long name never overruns
  // the record's field.
  std::snprintf(field, size, "%s", text.c_str());
}

bool isParallel7390(const AdapterView::Port& p) {
  // Only the high nibble of the kind picks the port type; the low nibble is ignored.
  return (p.kind & 0xF0) == kestrel::kKindParallel7390;
}

std::uint16_t wordAt(const Bytes& b, std::size_t at) {
  // Big-endian word, or 0 when the block is too short to hold both bytes.
  return at + 2 <= b.size() ? loadBe16(b.data() + at) : 0;
}

// A zero-filled field of `width` bytes holding at most width - 1 characters, so the last byte
// stays 0: a 48-byte field carries up to 47.
Bytes field(const char* text, std::size_t width) {
  Bytes b(width, 0);
  std::memcpy(b.data(), text, strnlen(text, width - 1));
  return b;
}

}  // namespace

bool NetWareTransport::requeryAdapter(const AdapterView& a) {
  // Refreshes the table's view of this adapter from its network and node.
  return requery(a.network, a.ipxNode, nullptr);
}

std::int32_t NetWareTransport::resetProtocol(const AdapterView& a) {
  // Multi-port adapters reset by writing 1 to the NetWare reset variable, others by the text reset
  // command; any nonzero exchange result is reported as NET_FAIL.
  if (a.adapterKind == AdapterKind::MultiPort) {
    const std::uint8_t one = 1;
    wire::VariableWrite w;
    w.add(kNw, wire::var::kNwReset, View(&one, 1));
    return writeVariables(a, w) ? NET_FAIL : NET_OKAY;
  }
  return textExchange(a, wire::textCommand(wire::kTagResetLpa), wire::kSettingsTimeout, nullptr) ? NET_FAIL
                                                                                                 : NET_OKAY;
}

std::int32_t NetWareTransport::pollingControl(const AdapterView& a, const AdapterView::Port& port, bool on) {
  Bytes data;
  // An External7390 gets two bytes, port type (1 parallel, 0 other) and on/off; other adapters get
  // on/off plus the two words at kSinglePolling and kSinglePolling + 2 of the cached port block, 0
  // where that block is short.
  if (a.adapterKind == AdapterKind::External7390) {
    data = {static_cast<std::uint8_t>(isParallel7390(port) ? 1 : 0), static_cast<std::uint8_t>(on ? 1 : 0)};
  } else {
    data.assign(5, 0);
    data[0] = on ? 1 : 0;
    storeBe16(&data[1], wordAt(port.block, kestrel::kSinglePolling));
    storeBe16(&data[3], wordAt(port.block, kestrel::kSinglePolling + 2));
  }
  // The exchange's own code is returned, not mapped to NET_FAIL as resetProtocol does.
  return textExchange(a, wire::textCommand(wire::kTagPollingControl, data), wire::kQueryTimeout, nullptr);
}

// ---- Item 1 -----------------------------------------------------------------------------------

std::int32_t NetWareTransport::getSettings(const AdapterView& a, const AdapterView::Port& port,
                                           NWSETTINGS& out) {
  // Zero-initialised, so every field left unset, such as the print servers of a print-server
  // adapter, reads back as 0.
  NWSETTINGS r{};
  r.NvramAdapter = a.nvram() ? 1 : 0;
  if (a.adapterKind == AdapterKind::MultiPort) {
    const int n = port.number;
    // Only a non-print-server adapter holds a server slot for the port, so only then is that
    // variable requested.
    const bool rprinter = !a.pserver();
    wire::VariableRead read;
    // All wanted variables go in one read, so the record comes from one exchange.
    read.add(kNw, kEnabledPorts).add(kNw, kMode);
    if (rprinter) read.add(kNw, var(kFirstServer + n));
    read.add(kNw, var(kFirstPolling + n))
        .add(kNw, kLanguage)
        .add(kNw, var(kFirstOptions + n))
        .add(kNw, kLoginName);
    std::optional<wire::VariableReply> v;
    if (const int rc = variableExchange(a, read.packet(), wire::kSettingsTimeout, wire::kReplyBuffer, &v))
      return rc;
    auto byte = [&](int variable) {
      std::uint8_t b = 0;
      wire::fetchValue(*v, kNw, var(variable), std::span<std::uint8_t>(&b, 1));
      return b;
    };
    // Bit n of the enabled mask: mask 0x05 gives port 2 enabled and port 1 disabled.
    r.PortEnabled = (byte(kEnabledPorts) >> n) & 1;
    // Mode variable 1 gives PrintMode 1; any other value, including a missing one left at 0, gives
    // 2.
    r.PrintMode = byte(kMode) == 1 ? 1 : 2;
    std::uint8_t polling[2] = {};
    wire::fetchValue(*v, kNw, var(kFirstPolling + n), polling);
    r.PollingInterval = loadBe16(polling);
    r.Language = languageOf(byte(kLanguage));
    const std::uint8_t options = byte(kFirstOptions + n);
    // Option bit 0 becomes 0x80 and bit 1 selects 2 over 1: options 3 give 0x82, options 0 give
    // 0x01.
    r.PortOptions = static_cast<std::uint8_t>((options & 1 ? 0x80 : 0) | (options & 2 ? 2 : 1));
    wire::fetchValue(*v, kNw, kLoginName,
                     std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(r.LoginName), 43));
    if (rprinter)
      wire::fetchValue(*v, kNw, var(kFirstServer + n),
                       std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(r.PrintServer), 47));
    out = r;
    return NET_OKAY;
  }

  // Single-port and External7390 adapters answer with one Kestrel parameter block instead of
  // variables.
  std::optional<wire::KestrelParameters> k;
  if (const int rc = queryKestrel(a, k)) return rc;
  const auto& b = k->block;
  const Bytes block(b.begin(), b.end());
  setText(r.LoginName, sizeof r.LoginName, blockText(block, kestrel::kName, 44));
  r.PrintMode = b[kestrel::kPrintMode] == 1 ? 1 : 2;
  // Here the rprinter case follows the block's print mode instead of the adapter's print-server
  // flag used above.
  const bool rprinter = r.PrintMode == 2;
  if (a.adapterKind == AdapterKind::SinglePort) {
    Node address{};
    std::copy_n(b.begin() + kestrel::kAddress, 6, address.begin());
    // The block's six-byte address must equal the identity's node, or the item is refused with
    // NET_BADCMD.
    if (!k->identity || k->identity->node != address) return NET_BADCMD;
    const Bytes& pb = k->ports.front().bytes;
    // Bit 0 of the port flags byte; a block too short for it reads as disabled.
    r.PortEnabled = pb.size() > kestrel::kSingleFlags && (pb[kestrel::kSingleFlags] & 1);
    r.PollingInterval = wordAt(pb, kestrel::kSinglePolling);
    if (rprinter) {
      setText(r.PrintServer, sizeof r.PrintServer, blockText(pb, kestrel::kSinglePrintServer, 47));
      setText(r.PrintServer2, sizeof r.PrintServer2, blockText(pb, kestrel::kSinglePrintServer2, 47));
    }
    r.PortOptions = 1;
    if (a.nvram()) {
      Bytes advance;
      if (const int rc =
              textExchange(a, wire::textCommand(wire::kTagQueryAdvance), wire::kQueryTimeout, &advance))
        return rc;
      // The reply must carry the advance-settings tag and at least its first data byte.
      if (!wire::tagIs(advance, wire::kTagAdvanceSettings) || advance.size() <= wire::kTextData)
        return NET_READFAIL;
      const std::uint8_t flags = advance[wire::kTextData];
      // The inverse of the write in setTextSettings: flag 0x40 gives 0x80, flag 0x80 selects 2
      // over 1.
      r.PortOptions = static_cast<std::uint8_t>((flags & 0x40 ? 0x80 : 0) | (flags & 0x80 ? 2 : 1));
    }
  } else {
    // For an External7390 every port block supplies its print server (the parallel block to
    // PrintServer, the rest to PrintServer2), but enabled and polling come only from blocks of the
    // asked port's type.
    for (const wire::PortBlock& pb : k->ports) {
      const bool parallel = (pb.kind() & 0xF0) == kestrel::kKindParallel7390;
      if (rprinter)
        setText(
            parallel ? r.PrintServer : r.PrintServer2, kNameField,
            blockText(pb.bytes, parallel ? kestrel::kParallelPrintServer : kestrel::kSerialPrintServer, 47));
      if ((pb.kind() & 0xF0) != (port.kind & 0xF0)) continue;
      r.PortEnabled = pb.byte(parallel ? kestrel::kParallelEnabled : kestrel::kSerialEnabled) ? 1 : 0;
      r.PollingInterval = pb.word(parallel ? kestrel::kParallelPolling : kestrel::kSerialPolling);
    }
  }
  out = r;
  return NET_OKAY;
}

std::int32_t NetWareTransport::setNpaSettings(const AdapterView& a, const AdapterView::Port& port,
                                              const NWSETTINGS& in) {
  const int n = port.number;
  const auto bit = static_cast<std::uint8_t>(1u << n);
  // The current mask and options are read first so the bits of other ports, and option bits
  // outside 0 to 2, are written back unchanged.
  std::optional<wire::VariableReply> v;
  if (variableExchange(a,
                       wire::VariableRead().add(kNw, kEnabledPorts).add(kNw, var(kFirstOptions + n)).packet(),
                       wire::kSettingsTimeout, wire::kReplyBuffer, &v)) {
    nwLog().write("Couldn't do an initial read of the Kestrel before performing update in SetVMNWCfg()\n");
    return NET_FAIL;
  }
  std::uint8_t mask = 0, options = 0;
  wire::fetchValue(*v, kNw, kEnabledPorts, std::span<std::uint8_t>(&mask, 1));
  wire::fetchValue(*v, kNw, var(kFirstOptions + n), std::span<std::uint8_t>(&options, 1));
  const std::uint8_t one = 1;
  // Disabling an enabled port is written and saved on its own before the main write; a failure
  // there is only logged and the rest still proceeds.
  if (!in.PortEnabled && (mask & bit)) {
    mask = static_cast<std::uint8_t>(mask & ~bit);
    wire::VariableWrite off;
    off.add(kNw, kEnabledPorts, View(&mask, 1));
    off.add(kNw, wire::var::kNwSave, View(&one, 1));
    if (const int rc = writeVariables(a, off))
      nwLog().write("Disable Kestrel port failed with <%d> SetVMNWCfg\n", rc);
  }
  wire::VariableWrite w;
  if (in.PrintMode == 2) w.add(kNw, var(kFirstServer + n), field(in.PrintServer, kNameField));
  // PrintMode 1 is stored as 1, PrintMode 2 as 0.
  const std::uint8_t mode = in.PrintMode == 1 ? 1 : 0;
  w.add(kNw, kMode, View(&mode, 1));
  std::uint8_t polling[2];
  storeBe16(polling, in.PollingInterval);
  w.add(kNw, var(kFirstPolling + n), polling);
  // Language 0 leaves the variable untouched; setSettings has limited it to 5, so the index stays
  // in the table.
  if (in.Language) w.add(kNw, kLanguage, View(&kLanguageCodes[in.Language - 1], 1));
  w.add(kNw, kLoginName, field(in.LoginName, 44));
  const int low = in.PortOptions & 0x7F;
  // Low bits 2 set option bit 1, 1 clear it, anything else keeps it: PortOptions 0x81 on an
  // enabled port gives (old & ~7) | 1 | 0 | 4.
  const int keep = low == 2 ? 2 : low == 1 ? 0 : (options & 2);
  options = static_cast<std::uint8_t>((options & ~0x07) | (in.PortOptions & 0x80 ? 1 : 0) | keep |
                                      (in.PortEnabled ? 4 : 0));
  w.add(kNw, var(kFirstOptions + n), View(&options, 1));
  // Only enabling writes the mask here; disabling was done above.
  if (in.PortEnabled) {
    mask |= bit;
    w.add(kNw, kEnabledPorts, View(&mask, 1));
  }
  // Save then reset in the same write, after which the adapter is awaited before its state is read
  // again.
  w.add(kNw, wire::var::kNwSave, View(&one, 1));
  w.add(kNw, wire::var::kNwReset, View(&one, 1));
  if (const int rc = writeVariables(a, w)) return rc;
  if (!waitForReset(a.network, a.ipxNode, wire::kResetLimit)) return NET_FAIL;
  return requeryAdapter(a) ? NET_OKAY : NET_FAIL;
}

std::int32_t NetWareTransport::setTextSettings(const AdapterView& a, const AdapterView::Port& port,
                                               const NWSETTINGS& in) {
  // The enabled state comes from the cached port block, not a fresh read; a block too short for
  // the flag counts as disabled.
  const bool single = a.adapterKind == AdapterKind::SinglePort;
  const bool enabled =
      single ? (port.block.size() > kestrel::kSingleFlags && (port.block[kestrel::kSingleFlags] & 1))
             : port.block.size() >
                       (isParallel7390(port) ? kestrel::kParallelEnabled : kestrel::kSerialEnabled) &&
                   port.block[isParallel7390(port) ? kestrel::kParallelEnabled : kestrel::kSerialEnabled];
  // Switching an enabled port off only stops its polling; no other field of `in` is sent in that
  // case.
  if (enabled && !in.PortEnabled) return pollingControl(a, port, false);

  wire::ControlLpa control;
  if (in.Language) control.language(kLanguageCodes[in.Language - 1]);
  control.printMode(in.PrintMode == 1).loginName(in.LoginName);
  // Without NVRAM the two server names travel in the control command's name slots.
  if (!a.nvram()) control.nameSlot(0, in.PrintServer).nameSlot(1, in.PrintServer2);
  if (const int rc = textExchange(a, control.command(), wire::kSettingsTimeout, nullptr)) return rc;
  const bool nvramSingle = single && a.nvram();
  // Updates NVRAM and then resets the protocol, stopping at the first failure.
  auto saveAndReset = [&]() -> int {
    if (const int rc =
            textExchange(a, wire::textCommand(wire::kTagUpdateNvram), wire::kSettingsTimeout, nullptr))
      return rc;
    return resetProtocol(a);
  };
  if (nvramSingle) {
    Bytes advance;
    if (const int rc =
            textExchange(a, wire::textCommand(wire::kTagQueryAdvance), wire::kQueryTimeout, &advance))
      return rc;
    // The whole 29-byte block is needed because it is sent back below.
    if (!wire::tagIs(advance, wire::kTagAdvanceSettings) || advance.size() < kAdvanceBlock)
      return NET_READFAIL;
    std::uint8_t& flags = advance[wire::kTextData];
    // PortOptions 0x80 sets flag 0x40 and 0x02 sets flag 0x80; the other six flag bits are kept.
    flags = static_cast<std::uint8_t>((flags & ~0xC0) | (in.PortOptions & 0x80 ? 0x40 : 0) |
                                      (in.PortOptions & 0x02 ? 0x80 : 0));
    const View back(advance.data() + wire::kTextData, kAdvanceBlock - wire::kTextData);
    if (const int rc = textExchange(a, wire::textCommand(wire::kTagAdvanceSettings, back),
                                    wire::kSettingsTimeout, nullptr))
      return rc;
    if (const int rc = saveAndReset()) return rc;
  }
  // The table is refreshed and the adapter looked up again by port id, so the polling step below
  // starts from the adapter's state after the control command, not the stale `a`.
  if (!requeryAdapter(a)) {
    nwLog().write("QueryAndUpdateAdapter() returned false in SetLPANWCfg()\n");
    return NET_FAIL;
  }
  const auto fresh = table_.adapterOf(port.id);
  if (!fresh) return NET_FAIL;
  // A local copy, so the polling interval can be placed in its block without touching the table.
  AdapterView::Port now = *fresh->portById(port.id);
  if (a.adapterKind == AdapterKind::External7390) {
    NETADAPTERPARMS parms{};
    if (const int rc = getAdapterParms(*fresh, now, parms)) return rc;
    if (const int rc = sendPortParameters(*fresh, now, parms, in.PollingInterval)) return rc;
  } else {
    // Writing the new interval into the copy's block makes pollingControl send it as the first
    // word.
    if (now.block.size() >= kestrel::kSinglePolling + 2)
      storeBe16(&now.block[kestrel::kSinglePolling], in.PollingInterval);
  }
  if (const int rc = pollingControl(*fresh, now, in.PortEnabled != 0)) return rc;
  // NVRAM single-port adapters save and reset a second time so the polling change is kept.
  if (nvramSingle)
    if (const int rc = saveAndReset()) return rc;
  if (!requeryAdapter(a)) {
    nwLog().write("QueryAndUpdateAdapter() returned false in SetLPANWCfg()\n");
    return NET_FAIL;
  }
  return NET_OKAY;
}

std::int32_t NetWareTransport::setSettings(const AdapterView& a, const AdapterView::Port& port,
                                           const NWSETTINGS& in) {
  // All three names must end with a NUL inside their fields, Language must be 0 to 5 and PrintMode
  // 1 or 2; otherwise nothing is sent.
  const auto login = fieldName(in.LoginName, sizeof in.LoginName);
  if (!login || !fieldName(in.PrintServer, sizeof in.PrintServer) ||
      !fieldName(in.PrintServer2, sizeof in.PrintServer2) || in.Language > 5 ||
      (in.PrintMode != 1 && in.PrintMode != 2))
    return NET_FAIL;
  if (a.anyBusy(port.id)) {
    nwLog().write("Adapter has other ports that are busy, can't configure it yet\n");
    return NET_NW_ADAPTER_BUSY;
  }
  // Only a changed login name is checked against the NetWare name rules.
  const bool renamed = *login != a.name;
  if (renamed && !validNetWareName(*login)) return NET_FAIL;
  if (!a.pserver() && in.PortEnabled) {
    // A copy holding only this port, so anyBusy looks at this port alone; checked only when a
    // non-print-server port is being enabled.
    AdapterView self = a;
    self.ports = {port};
    if (self.anyBusy()) {
      nwLog().write("Current adapter port is busy, can't configure it yet\n");
      return NET_NW_ADAPTER_BUSY;
    }
  }
  const bool npa = a.adapterKind == AdapterKind::MultiPort;
  if (const int rc = npa ? setNpaSettings(a, port, in) : setTextSettings(a, port, in)) {
    nwLog().write(npa ? "SetVMNWCfg() failed in SetNWCfg\n" : "SetLPANWCfg() failed in SetNWCfg\n");
    return rc;
  }
  // Each port is renamed with a name built from a copy carrying the new login name, cut to 79
  // characters; the callback is loaded again before each call, so one cleared in between is not
  // called.
  if (renamed && events_.load()) {
    AdapterView named = a;
    named.name = *login;
    for (const AdapterView::Port& p : a.ports) {
      char name[80] = {};
      setText(name, sizeof name, portNameOf(named, p));
      if (const NETEVENTPROC events = events_.load()) events(BCE_NET_NETWARE, p.id, NETEVENT_RENAMED, name);
    }
  }
  return NET_OKAY;
}

// ---- Items 3 and 11 ---------------------------------------------------------------------------

std::int32_t NetWareTransport::getServers(const AdapterView& a, NWSERVERLIST& out) {
  // Multi-port: 16 slots read as four groups, each one exchange of four names and their four flag
  // bytes; group 2 reads variables 15 to 18 and 73 to 76.
  NWSERVERLIST r{};
  if (a.adapterKind == AdapterKind::MultiPort) {
    for (int group = 0; group < 4; ++group) {
      wire::VariableRead read;
      for (int i = 0; i < 4; ++i) read.add(kNw, var(kFirstServer + 4 * group + i));
      for (int i = 0; i < 4; ++i) read.add(kNw, var(kFirstServerByte + 4 * group + i));
      std::optional<wire::VariableReply> v;
      if (const int rc = variableExchange(a, read.packet(), wire::kSettingsTimeout, wire::kReplyBuffer, &v))
        return rc;
      for (int i = 0; i < 4; ++i) {
        const int entry = 4 * group + i;
        wire::fetchValue(
            *v, kNw, var(kFirstServer + entry),
            std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(r.Names[entry]), kNameField - 1));
        wire::fetchValue(*v, kNw, var(kFirstServerByte + entry), std::span<std::uint8_t>(&r.Flags[entry], 1));
        // Count is the number of non-empty names, wherever they sit among the 16.
        if (r.Names[entry][0]) ++r.Count;
      }
    }
    out = r;
    return NET_OKAY;
  }
  // Of the text adapters, only single-port ones with NVRAM keep this list.
  if (a.adapterKind != AdapterKind::SinglePort || !a.nvram()) return NET_BADCMD;
  Bytes reply;
  if (const int rc = textExchange(a, wire::textCommand(wire::kTagQueryServers), wire::kQueryTimeout, &reply,
                                  2 * kDefinedBlock))
    return rc;
  if (!wire::tagIs(reply, wire::kTagDefinedServers)) return NET_READFAIL;
  // Each 414-byte block carries its number at byte 21, eight flags at 22 to 29 and eight names at
  // 30 + 48n: block number 2 fills entries 8 to 15; a trailing partial block is ignored.
  for (std::size_t start = 0; start + kDefinedBlock <= reply.size(); start += kDefinedBlock) {
    const std::uint8_t number = reply[start + 21];
    if (number < 1 || number > 2) continue;  // only entries 0 to 15 exist
    for (std::size_t n = 0; n < 8; ++n) {
      const std::size_t entry = 8 * (number - 1u) + n;
      r.Flags[entry] = reply[start + 22 + n];
      setText(r.Names[entry], kNameField, blockText(reply, start + 30 + 48 * n, 47));
    }
  }
  for (const auto& name : r.Names)
    if (name[0]) ++r.Count;
  out = r;
  return NET_OKAY;
}

std::int32_t NetWareTransport::setServers(const AdapterView& a, const NWSERVERLIST& in) {
  // Slots past Count are sent as zero-filled names, so older entries there are cleared.
  if (in.Count > kServers) return NET_FAIL;
  std::vector<Bytes> names(kServers, Bytes(kNameField, 0));
  for (std::size_t i = 0; i < in.Count; ++i) {
    if (!fieldName(in.Names[i], kNameField)) return NET_FAIL;
    names[i] = field(in.Names[i], kNameField);
  }
  if (a.adapterKind == AdapterKind::MultiPort) {
    for (int half = 0; half < 2; ++half) {
      wire::VariableWrite w;
      // Two writes of eight slots each; the save variable rides only with the second, and a
      // failing first write stops before any save.
      for (int i = 0; i < 8; ++i) w.add(kNw, var(kFirstServer + 8 * half + i), names[8 * half + i]);
      const std::uint8_t one = 1;
      if (half == 1) w.add(kNw, wire::var::kNwSave, View(&one, 1));
      if (const int rc = writeVariables(a, w)) return rc;
    }
    return NET_OKAY;
  }
  if (a.adapterKind != AdapterKind::SinglePort || !a.nvram()) return NET_BADCMD;
  int rc = NET_OKAY;
  // Three or more names go as two set-servers commands, each a block index byte and eight 48-byte
  // names (385 bytes); fewer go through the control command's two name slots.
  if (in.Count >= 3) {
    for (std::uint8_t block = 0; block < 2 && rc == NET_OKAY; ++block) {
      Bytes data = {block};
      for (std::size_t i = 0; i < 8; ++i)
        data.insert(data.end(), names[8 * block + i].begin(), names[8 * block + i].end());
      rc = textExchange(a, wire::textCommand(wire::kTagSetServers, data), wire::kQueryTimeout, nullptr);
    }
  } else {
    rc = textExchange(a,
                      wire::ControlLpa()
                          .nameSlot(0, in.Count > 0 ? in.Names[0] : "")
                          .nameSlot(1, in.Count > 1 ? in.Names[1] : "")
                          .command(),
                      wire::kQueryTimeout, nullptr);
  }
  // A failed name update stops before the NVRAM update and reset.
  if (rc) {
    nwLog().write("SetNWFileServersServiced() failed in SendToTheBox() with file server update, rc = 0x%X\n",
                  static_cast<unsigned>(rc));
    return rc;
  }
  if ((rc = textExchange(a, wire::textCommand(wire::kTagUpdateNvram), wire::kSettingsTimeout, nullptr))) {
    nwLog().write("UpdateNVRam() with file server update failed, rc = 0x%X\n", static_cast<unsigned>(rc));
    return rc;
  }
  if ((rc = resetProtocol(a))) {
    nwLog().write("ResetNWProtocol() with file server update failed, rc = 0x%X\n", static_cast<unsigned>(rc));
    return rc;
  }
  return NET_OKAY;
}

std::int32_t NetWareTransport::attachedServers(const AdapterView& a, NWSERVERLIST& out) {
  // External7390 and single-port adapters without NVRAM report the servers they are attached to
  // from a listing; others answer with their serviced list.
  const bool listing =
      a.adapterKind == AdapterKind::External7390 || (a.adapterKind == AdapterKind::SinglePort && !a.nvram());
  if (!listing) return getServers(a, out);
  Bytes reply;
  if (const int rc = textExchange(a, wire::textCommand(wire::kTagListServers), wire::kQueryTimeout, &reply,
                                  2 * wire::kReplyBuffer))
    return rc;
  const auto names = wire::readServerListing(reply);
  if (!names) return NET_READFAIL;
  NWSERVERLIST r{};
  for (const std::string& name : *names) {
    // At most 16 names are kept; any further ones are dropped.
    if (r.Count == kServers) break;
    setText(r.Names[r.Count++], kNameField, name);
  }
  out = r;
  return NET_OKAY;
}

// ---- Item 5 ------------------------------------------------------------------------------------

namespace {

// GSQ words 2 and 3 use variables 89 and 88, in that order.
constexpr std::uint8_t kAdvertising = 5, kFrames = 6, kGsq1 = 87, kGsq2 = 89, kGsq3 = 88;
// Ethernet frame-type bits of var 8.6 for the record's bits 0x01, 0x02, 0x04, 0x08.
constexpr std::uint8_t kEthernetFrameBits[] = {0x40, 0x20, 0x10, 0x80};

// Token ring keeps the low nibble as it is; Ethernet maps bits: 0x50 holds 0x40 and 0x10, giving
// record bits 0x01 | 0x04 = 0x05.
std::uint8_t framesFromVar(std::uint8_t v, bool tokenRing) {
  if (tokenRing) return v & 0x0F;
  std::uint8_t r = 0;
  for (int i = 0; i < 4; ++i)
    if (v & kEthernetFrameBits[i]) r |= static_cast<std::uint8_t>(1u << i);
  return r;
}

// Keeps the nibble the other medium does not use: Ethernet with kept 0x23 and frames 0x05 gives
// 0x03 | 0x40 | 0x10 = 0x53.
std::uint8_t framesToVar(std::uint8_t kept, std::uint8_t frames, bool tokenRing) {
  if (tokenRing) return static_cast<std::uint8_t>((kept & 0xF0) | (frames & 0x0F));
  std::uint8_t r = kept & 0x0F;
  for (int i = 0; i < 4; ++i)
    if (frames & (1u << i)) r |= kEthernetFrameBits[i];
  return r;
}

std::uint8_t bitIf(bool on, std::uint8_t bit) {
  return on ? bit : 0;
}

}  // namespace

// A null `in` reads the settings into `out`; a non-null `in` writes them and leaves `out`
// untouched.
std::int32_t NetWareTransport::advancedNetWare(const AdapterView& a, const NWADVANCED* in, NWADVANCED& out) {
  if (a.adapterKind == AdapterKind::MultiPort) {
    const bool nvram = a.nvram();
    wire::VariableRead read;
    read.add(6, wire::var::kMedia).add(kNw, kAdvertising).add(kNw, kFrames);
    if (nvram) read.add(kNw, kGsq1).add(kNw, kGsq2).add(kNw, kGsq3);
    std::optional<wire::VariableReply> v;
    if (const int rc = variableExchange(a, read.packet(), wire::kSettingsTimeout, wire::kReplyBuffer, &v))
      return rc;
    std::uint8_t media = 0, sap = 0, frames = 0;
    wire::fetchValue(*v, 6, wire::var::kMedia, std::span<std::uint8_t>(&media, 1));
    wire::fetchValue(*v, kNw, kAdvertising, std::span<std::uint8_t>(&sap, 1));
    wire::fetchValue(*v, kNw, kFrames, std::span<std::uint8_t>(&frames, 1));
    const bool tokenRing = media == kMediaTokenRing;
    if (in) {
      // With NVRAM, Sap 0x80 goes to bit 0x01 and PacketOptions 0x01 and 0x02 to 0x80 and 0x40;
      // without it, Sap bits 0x02 and 0x01 go to 0x01 and 0x02. Unlisted bits keep their read
      // value.
      sap = nvram ? static_cast<std::uint8_t>((sap & ~0xC1) | bitIf(in->Sap & 0x80, 0x01) |
                                              bitIf(in->PacketOptions & 0x01, 0x80) |
                                              bitIf(in->PacketOptions & 0x02, 0x40))
                  : static_cast<std::uint8_t>((sap & ~0x03) | bitIf(in->Sap & 0x02, 0x01) |
                                              bitIf(in->Sap & 0x01, 0x02));
      // Only token ring carries the broadcast bit 0x08, set when BroadcastType is 1.
      if (tokenRing) sap = static_cast<std::uint8_t>((sap & ~0x08) | bitIf(in->BroadcastType == 1, 0x08));
      frames = framesToVar(frames, in->FrameTypes, tokenRing);
      wire::VariableWrite w;
      w.add(kNw, kAdvertising, View(&sap, 1));
      w.add(kNw, kFrames, View(&frames, 1));
      if (nvram) {
        std::uint8_t word[2];
        const std::pair<std::uint8_t, std::uint16_t> words[] = {
            {kGsq1, in->GsqWord1}, {kGsq2, in->GsqWord2}, {kGsq3, in->GsqWord3}};
        for (const auto& [number, value] : words) {
          storeBe16(word, value);
          w.add(kNw, number, word);
        }
      }
      const std::uint8_t one = 1;
      // The write is saved but, unlike the single-port path, no reset follows.
      w.add(kNw, wire::var::kNwSave, View(&one, 1));
      return writeVariables(a, w);
    }
    NWADVANCED r{};
    r.Sap = nvram ? bitIf(sap & 0x01, 0x80)
                  : static_cast<std::uint8_t>(bitIf(sap & 0x01, 0x02) | bitIf(sap & 0x02, 0x01));
    r.FrameTypes = framesFromVar(frames, tokenRing);
    // Ethernet reports BroadcastType 0; token ring 1 or 2.
    r.BroadcastType = tokenRing ? (sap & 0x08 ? 1 : 2) : 0;
    if (nvram) {
      r.PacketOptions = static_cast<std::uint8_t>(bitIf(sap & 0x80, 0x01) | bitIf(sap & 0x40, 0x02));
      std::uint8_t word[2] = {};
      wire::fetchValue(*v, kNw, kGsq1, word);
      r.GsqWord1 = loadBe16(word);
      wire::fetchValue(*v, kNw, kGsq2, word);
      r.GsqWord2 = loadBe16(word);
      wire::fetchValue(*v, kNw, kGsq3, word);
      r.GsqWord3 = loadBe16(word);
    }
    out = r;
    return NET_OKAY;
  }
  if (a.adapterKind != AdapterKind::SinglePort || !a.nvram()) return NET_BADCMD;
  Bytes advance;
  if (const int rc =
          textExchange(a, wire::textCommand(wire::kTagQueryAdvance), wire::kQueryTimeout, &advance))
    return rc;
  if (!wire::tagIs(advance, wire::kTagAdvanceSettings) || advance.size() < kAdvanceBlock) return NET_READFAIL;
  std::uint8_t* block =
      advance.data() + wire::kTextData;  // flags, GSQ words at +1, +3, +5, frame types at +7
  if (in) {
    // Bits 0x01, 0x08, 0x10 and 0x20 are replaced from the record; the rest of the flags byte is
    // kept.
    block[0] = static_cast<std::uint8_t>(
        (block[0] & ~0x39) | bitIf(in->Sap & 0x80, 0x01) | bitIf(in->PacketOptions & 0x01, 0x10) |
        bitIf(in->PacketOptions & 0x02, 0x20) | bitIf(in->BroadcastType == 1, 0x08));
    storeBe16(block + 1, in->GsqWord1);
    // GsqWord2 sits at +5 and GsqWord3 at +3, matching the read below.
    storeBe16(block + 5, in->GsqWord2);
    storeBe16(block + 3, in->GsqWord3);
    block[7] = in->FrameTypes;
    const View back(block, kAdvanceBlock - wire::kTextData);
    if (const int rc = textExchange(a, wire::textCommand(wire::kTagAdvanceSettings, back),
                                    wire::kSettingsTimeout, nullptr))
      return rc;
    // The NVRAM update comes before the reset, and each failure is logged with its code in hex.
    if (const int rc =
            textExchange(a, wire::textCommand(wire::kTagUpdateNvram), wire::kSettingsTimeout, nullptr)) {
      nwLog().write("UpdateNVRam() with adv. settings update failed, rc = 0x%X\n", static_cast<unsigned>(rc));
      return rc;
    }
    if (const int rc =
            textExchange(a, wire::textCommand(wire::kTagResetLpa), wire::kSettingsTimeout, nullptr)) {
      nwLog().write("ResetAdapter() with adv. settings update failed, rc = 0x%X\n",
                    static_cast<unsigned>(rc));
      return rc;
    }
    return NET_OKAY;
  }
  NWADVANCED r{};
  r.Sap = bitIf(block[0] & 0x01, 0x80);
  r.PacketOptions = static_cast<std::uint8_t>(bitIf(block[0] & 0x10, 0x01) | bitIf(block[0] & 0x20, 0x02));
  // Here BroadcastType is always 1 or 2, even on Ethernet.
  r.BroadcastType = block[0] & 0x08 ? 1 : 2;
  r.GsqWord1 = loadBe16(block + 1);
  r.GsqWord2 = loadBe16(block + 5);
  r.GsqWord3 = loadBe16(block + 3);
  r.FrameTypes = block[7];
  out = r;
  return NET_OKAY;
}

// ---- Items 20 and 21 --------------------------------------------------------------------------

std::int32_t NetWareTransport::switchPorts(const AdapterView& a, bool on, std::uint8_t mask) {
  // Nothing reaches a multi-port adapter here, so no port was handled and its
  // busy marks stand: a settings write after this is refused as busy again,
  // never a restart under a printing port.
  if (a.adapterKind == AdapterKind::MultiPort) return on ? NET_OKAY : NET_PORTS_DISABLED;
  // Handled-port bits: 1 for a single-port adapter, 2 for a parallel 7390 port, 4 for any other.
  int handled = 0;
  for (const AdapterView::Port& p : a.ports) {
    const int bit = a.adapterKind == AdapterKind::SinglePort ? 1 : isParallel7390(p) ? 2 : 4;
    if (on && a.adapterKind == AdapterKind::External7390) {
      // When enabling an External7390, mask bit 0x02 selects the parallel port and 0x01 or 0x04
      // the others; disabling always takes every port.
      const bool wanted = isParallel7390(p) ? (mask & 0x02) : (mask & 0x05);
      if (!wanted) continue;
    }
    // The first failure returns at once; ports already switched stay as they are.
    if (const int rc = pollingControl(a, p, on)) return rc;
    handled |= bit;
  }
  if (a.adapterKind == AdapterKind::SinglePort && a.nvram())
    if (const int rc =
            textExchange(a, wire::textCommand(wire::kTagUpdateNvram), wire::kSettingsTimeout, nullptr))
      return rc;
  // The refresh result is ignored; the switch itself has already been done.
  requeryAdapter(a);
  // Disabling reports which ports were handled: an External7390 with a parallel and a serial port
  // gives NET_PORTS_DISABLED + 6.
  return on ? NET_OKAY : NET_PORTS_DISABLED + handled;
}

// ---- Dispatch -----------------------------------------------------------------------------

std::optional<std::int32_t> NetWareTransport::getNetWareItem(std::uint16_t id, std::uint16_t code,
                                                             void* buffer, std::uint16_t* length) {
  // Codes other than these four are not NetWare items and are left unanswered with nullopt.
  if (code != kItemNwSettings && code != kItemNwServersServiced && code != kItemNwAttachedServers &&
      code != kItemNwAdvanced)
    return std::nullopt;
  const auto a = table_.adapterOf(id);
  if (!a) return NET_BADID;
  const AdapterView::Port& port = *a->portById(id);
  // Only this item reports a null buffer as NET_NULL_BUFFER; the others fall to the size check's
  // NET_FAIL.
  if (code == kItemNwAttachedServers && !buffer) {
    nwLog().write("pAdatpersFileServersStruct passed to GetNWAdaptersFileServers() is NULL!!\n");
    return NET_NULL_BUFFER;
  }
  // *length must hold at least the whole record for the code, or nothing is read.
  const std::size_t need = code == kItemNwSettings   ? sizeof(NWSETTINGS)
                           : code == kItemNwAdvanced ? sizeof(NWADVANCED)
                                                     : sizeof(NWSERVERLIST);
  if (!buffer || !length || *length < need) return NET_FAIL;
  std::int32_t rc;
  if (code == kItemNwAdvanced) {
    NWADVANCED r{};
    // The caller's buffer is written only when the read succeeds.
    if ((rc = advancedNetWare(*a, nullptr, r)) == NET_OKAY) std::memcpy(buffer, &r, sizeof r);
  } else if (code == kItemNwSettings) {
    NWSETTINGS r{};
    if ((rc = getSettings(*a, port, r)) == NET_OKAY) std::memcpy(buffer, &r, sizeof r);
  } else {
    NWSERVERLIST r{};
    rc = code == kItemNwServersServiced ? getServers(*a, r) : attachedServers(*a, r);
    if (rc == NET_OKAY) std::memcpy(buffer, &r, sizeof r);
  }
  return rc;
}

std::optional<std::int32_t> NetWareTransport::setNetWareItem(std::uint16_t id, std::uint16_t code,
                                                             const void* buffer, std::uint32_t length) {
  if (code != kItemNwSettings && code != kItemNwResetProtocol && code != kItemNwServersServiced &&
      code != kItemNwDisablePorts && code != kItemNwEnablePorts && code != kItemNwAdvanced)
    return std::nullopt;
  const auto a = table_.adapterOf(id);
  if (!a) return NET_BADID;
  const AdapterView::Port& port = *a->portById(id);
  switch (code) {
    case kItemNwSettings: {
      // The record is copied out of the caller's buffer before use, so its alignment does not
      // matter.
      if (!buffer || length < sizeof(NWSETTINGS)) return NET_FAIL;
      NWSETTINGS r;
      std::memcpy(&r, buffer, sizeof r);
      return setSettings(*a, port, r);
    }
    case kItemNwResetProtocol:
      return resetProtocol(*a);
    case kItemNwServersServiced: {
      if (!buffer || length < sizeof(NWSERVERLIST)) return NET_FAIL;
      NWSERVERLIST r;
      std::memcpy(&r, buffer, sizeof r);
      return setServers(*a, r);
    }
    case kItemNwDisablePorts:
      // Disabling ignores the buffer.
      return switchPorts(*a, false, 0);
    case kItemNwAdvanced: {
      if (!buffer || length < sizeof(NWADVANCED)) return NET_FAIL;
      NWADVANCED r, unused;
      std::memcpy(&r, buffer, sizeof r);
      return advancedNetWare(*a, &r, unused);
    }
    default: {
      // The remaining code is enabling; non-multi-port adapters need a mask byte, while a
      // multi-port one may pass none and gets mask 0.
      if (a->adapterKind != AdapterKind::MultiPort && (!buffer || length < 1)) return NET_FAIL;
      return switchPorts(*a, true, buffer && length ? *static_cast<const std::uint8_t*>(buffer) : 0);
    }
  }
}

}  // namespace wf::netware
