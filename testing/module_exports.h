#pragma once
// What a shared library shows other modules: the names `nm -D
// --defined-only` lists. Modules loaded by name are held to exactly their
// entry points with it.
#include <filesystem>
#include <set>
#include <string>

namespace wf::testing {

// The defined dynamic symbols of `library`, mangled as stored; empty when
// nm cannot read it.
std::set<std::string> definedExports(const std::filesystem::path& library);

}  // namespace wf::testing
