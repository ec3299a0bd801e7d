/*
 * Converts adapter entries to and from the tab-separated lines of the TCP/IP list, and gathers the
 * entries the transport hands to receiveIpAdapter into a single static buffer, which
 * takeReceivedIpAdapters empties.
 */
#include "ip_list.h"

#include <span>
#include <utility>

namespace wf::netui {
namespace {

std::vector<wf::net::IpAdapterEntry>& received() {
  // A single buffer shared by every caller; it is not tied to any one dialog.
  static std::vector<wf::net::IpAdapterEntry> entries;
  return entries;
}

}  // namespace

// The column order is address, community, host name, port name, matching the list's tab stops.
std::string ipListLine(const wf::net::IpAdapterEntry& entry) {
  return wf::net::dottedAddress(entry.address) + "\t" + entry.community + "\t" + entry.hostName + "\t" +
         entry.portName;
}

std::optional<wf::net::IpAdapterEntry> parseIpListLine(std::string_view line) {
  std::string_view parts[4];
  // Splits at the first three tabs; a line with fewer returns null, and the fourth part keeps any
  // further tabs.
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    parts[i] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  parts[3] = line;
  const std::optional<wf::net::IpAddress> address = wf::net::parseDottedAddress(parts[0]);
  if (!address) return std::nullopt;
  // IpAdapterEntry takes address, port, host and community in that order, so the parts are passed
  // from last to first.
  return wf::net::IpAdapterEntry{*address, std::string(parts[3]), std::string(parts[2]),
                                 std::string(parts[1])};
}

int32_t receiveIpAdapter(const void* entry, uint16_t length) {
  // A null entry is ignored and an unreadable one is dropped; the callback returns 0 in every
  // case.
  if (!entry) return 0;
  const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(entry), length);
  if (auto read = wf::net::readIpAdapterEntry(bytes)) received().push_back(std::move(*read));
  return 0;
}

std::vector<wf::net::IpAdapterEntry> takeReceivedIpAdapters() {
  // Hands over the collected entries and leaves the buffer empty.
  return std::exchange(received(), {});
}

}  // namespace wf::netui
