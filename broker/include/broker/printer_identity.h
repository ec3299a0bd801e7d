#pragma once
// How the broker tells one printer from another, whatever handle it has: a
// peer printer by its name, a local one by its port's name, any other by its
// address (its adapter's node and class, with the port's kind where an
// adapter of that class has ports of several kinds). The broker merges the
// transports' reports of one printer and keeps its handle across a change of
// primary by this rule; a program knows a printer found again under a new
// handle by the same key. Header-only, so a program shares the rule without
// an export of the broker.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "broker/corbce.h"

namespace wf::bce::identity {

// A name field's text: at most its 79 characters, up to its terminator.
inline std::string_view fieldText(const char (&field)[BCE_NAME_LENGTH]) {
  return {field, ::strnlen(field, BCE_NAME_LENGTH - 1)};
}

// Whether an adapter of `adapterClass` has ports of several kinds, each a printer of its own.
constexpr bool tellsPortKinds(std::uint16_t adapterClass) {
  return adapterClass == 2 || adapterClass == 4 || adapterClass == 8;
}

// A network printer's address: the node, the class and, where the class
// tells ports apart, the port's kind.
inline std::string address(const std::uint8_t (&node)[6], std::uint16_t adapterClass,
                           std::uint16_t portKind) {
  std::string key(reinterpret_cast<const char*>(node), sizeof node);
  key.append(reinterpret_cast<const char*>(&adapterClass), sizeof adapterClass);
  if (tellsPortKinds(adapterClass)) key.append(reinterpret_cast<const char*>(&portKind), sizeof portKind);
  return key;
}

// One key per way of telling, each kind marked apart: 'P' a peer printer's
// name, 'L' a local port's name, 'A' an address.
inline std::string byPeerName(std::string_view name) {
  return 'P' + std::string(name);
}
inline std::string byLocalName(std::string_view name) {
  return 'L' + std::string(name);
}
inline std::string byAddress(const std::uint8_t (&node)[6], std::uint16_t adapterClass,
                             std::uint16_t portKind) {
  return 'A' + address(node, adapterClass, portKind);
}

// The key of a printer reached over `connections`: by its peer name, else
// its local port's name (`name` holds the one that applies), else its address.
inline std::string of(std::uint32_t connections, std::string_view name, const std::uint8_t (&node)[6],
                      std::uint16_t adapterClass, std::uint16_t portKind) {
  if (connections & BCE_NET_PEER) return byPeerName(name);
  if (connections & BCE_NET_LOCAL) return byLocalName(name);
  return byAddress(node, adapterClass, portKind);
}

// A printer as the exports describe it: its name field holds its peer or local name.
inline std::string of(const PRTINFO& info) {
  return of(info.connections, fieldText(info.name), info.node, info.adapterClass, info.portKind);
}

}  // namespace wf::bce::identity
