#pragma once
// Which controls of the NetWare page show, by print mode, the kind of
// adapter and whether it keeps its NetWare settings in NVRAM.
#include <cstdint>
#include <vector>

namespace wf::netui {

enum class NWAdapterKind { Other, SinglePort, MultiPort, External };
NWAdapterKind nwAdapterKind(std::uint8_t adapterClass);

// Every control the layout shows or hides.
const std::vector<int>& nwConfLayoutControls();
// The visible ones: `printMode` 0 PSERVER, 1 RPRINTER, else none;
// `oneServer` is box 1085.
std::vector<int> nwConfVisible(int printMode, std::uint8_t adapterClass, std::uint8_t nvramAdapter,
                               bool oneServer);

}  // namespace wf::netui
