#pragma once
// The layer table of docs/architecture.md and the include edges of the
// product's sources, read so that a test can hold one to the other.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wf::layers {

struct LayerRow {
  std::string module;                 // a directory below the source root
  std::vector<std::string> includes;  // the modules its sources may include
};

struct LayerMap {
  std::vector<LayerRow> rows;          // top to bottom
  std::vector<std::string> notWalked;  // directories beside the product
};

// The table under the heading "## Layer table": rows of backticked module
// names, "—" for none; then the paragraph "Not walked: ...". Empty, with the
// reason, when the section or its table is missing.
std::optional<LayerMap> parseLayerMap(std::string_view markdown, std::string* error);

struct IncludeEdge {
  std::string from, to;
  std::string where;  // file:line of the first include that makes the edge
};

struct Walk {
  std::vector<IncludeEdge> edges;     // one per pair of modules
  std::vector<std::string> problems;  // includes and files the map cannot place
};

// Every quoted include of the .h and .cpp files below `root` that belong to
// a row (module tests, in a `tests` folder, are not walked), resolved to the
// module that holds the file: a path relative to the including file, a
// module's `include` folders, a resource library's `<name>_ids.h` and an
// export header named in a module's CMakeLists.txt.
Walk walkIncludes(const std::filesystem::path& root, const LayerMap& map);

// What is wrong: a row naming a module not below it, an include the row
// does not allow, an allowed include no source makes.
std::vector<std::string> layerFaults(const LayerMap& map, const Walk& walk);

}  // namespace wf::layers
