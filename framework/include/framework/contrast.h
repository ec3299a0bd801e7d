#pragma once
// How well one colour reads on another: the contrast ratio of their relative
// luminances (WCAG), 1 for alike to 21 for black on white. Colours are
// 0xRRGGBB (a QRgb's alpha is ignored).
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace wf::fw {

inline double relativeLuminance(std::uint32_t rgb) {
  auto channel = [](std::uint32_t value) {
    const double v = value / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel((rgb >> 16) & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) +
         0.0722 * channel(rgb & 0xFF);
}

inline double contrastRatio(std::uint32_t a, std::uint32_t b) {
  const double la = relativeLuminance(a), lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace wf::fw
