#pragma once
// Whether an operator panel's buttons sit on the sockets of the picture
// behind them, read from pixels alone: the same rule for a page painted
// without its buttons and for the running program's picture with them.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wf::testing {

// A picture's colour at (x, y), as one 32-bit value.
using ColourAt = std::function<std::uint32_t(int x, int y)>;

// Right and bottom exclusive.
struct PixelArea {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The colours of `area` and how many pixels show each.
inline std::map<std::uint32_t, int> coloursIn(const ColourAt& at, const PixelArea& area) {
  std::map<std::uint32_t, int> counts;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) ++counts[at(x, y)];
  return counts;
}

// The colours of the one-pixel ring just outside `area`.
inline std::map<std::uint32_t, int> coloursAround(const ColourAt& at, const PixelArea& area) {
  std::map<std::uint32_t, int> counts;
  for (int x = area.left - 1; x <= area.right; ++x) ++counts[at(x, area.top - 1)], ++counts[at(x, area.bottom)];
  for (int y = area.top; y < area.bottom; ++y) ++counts[at(area.left - 1, y)], ++counts[at(area.right, y)];
  return counts;
}

// The colour most pixels show, leaving `leftOut` out (a display that may
// fill much of a small picture); nothing when no other colour is there.
inline std::optional<std::uint32_t> commonest(const std::map<std::uint32_t, int>& counts,
                                              std::optional<std::uint32_t> leftOut = std::nullopt) {
  std::optional<std::uint32_t> best;
  int most = 0;
  for (const auto& [colour, count] : counts)
    if (colour != leftOut && count > most) best = colour, most = count;
  return best;
}

struct PanelButton {
  int id;
  PixelArea place;
};

// A line for each button that does not lie on one socket: `socketOf` gives
// the pixels that show its socket (under it where buttons are not drawn,
// around it where they are), which must be one colour, not the body's.
inline std::vector<std::string> buttonsOffTheirSockets(
    const std::vector<PanelButton>& buttons, std::uint32_t body,
    const std::function<std::map<std::uint32_t, int>(const PixelArea&)>& socketOf) {
  std::vector<std::string> faults;
  for (const PanelButton& button : buttons) {
    const auto socket = socketOf(button.place);
    if (socket.size() != 1 || socket.begin()->first == body)
      faults.push_back("button " + std::to_string(button.id) + " does not lie on one socket of the picture (" +
                       std::to_string(socket.size()) + " colours" +
                       (socket.count(body) ? ", the body's among them)" : ")"));
  }
  return faults;
}

}  // namespace wf::testing
