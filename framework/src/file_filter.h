#pragma once
// The modules' file dialog filter text ("desc|pattern;pattern|...||") as
// name filters "desc (patterns)". Patterns are offered in upper and lower
// case, since users expect names to match without regard to case.
#include <string>
#include <string_view>
#include <vector>

namespace wf::fw {

std::vector<std::string> nameFiltersFromFilter(std::string_view filter);

}  // namespace wf::fw
