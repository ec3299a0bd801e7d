/*
 * Reads the layer table from a markdown document, walks the quoted includes of the source tree
 * under a root, and compares the two. parseLayerMap cuts out the "## Layer table" section and
 * collects one LayerRow per table line, plus the folders of the "Not walked" paragraph.
 * walkIncludes lists every regular file once and indexes header names to modules from include
 * folders, .wrc files and EXPORT_HEADER names. It then resolves each include of each walked source
 * to a module and keeps the first place of each module pair. layerFaults needs both results: it
 * checks the rows' order, each edge against the allowed pairs, and each allowed pair against the
 * edges.
 */
#include "layer_map.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace wf::layers {

namespace fs = std::filesystem;

namespace {

// Collects the text between each pair of backticks, in order, and drops an unpaired last backtick.
// For "`a`, `b`" the first pair spans 0..2 and gives "a", the search resumes at 3, and 5..7 gives
// "b"; an empty pair "``" gives an empty string.
std::vector<std::string> backticked(std::string_view text) {
  std::vector<std::string> names;
  for (std::size_t at = text.find('`'); at != std::string_view::npos; at = text.find('`', at)) {
    const std::size_t end = text.find('`', at + 1);
    if (end == std::string_view::npos) break;
    names.emplace_back(text.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return names;
}

// Reads the whole file in binary mode, so bytes and line endings stay as stored.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Forward slashes, relative to the root.
std::string relativeName(const fs::path& path, const fs::path& root) {
  // lexically_relative works on the names alone, without touching the disk; generic_string gives
  // forward slashes, so the result compares directly with module names such as
  // "transports/common".
  return path.lexically_relative(root).generic_string();
}

// True only when `path` lies strictly inside `dir`: "mid/src/a.cpp" is under "mid", but
// "middle/a.cpp" is not, because the character after the prefix must be a slash; "mid" is not
// under itself.
bool under(std::string_view path, std::string_view dir) {
  return path.size() > dir.size() && path.substr(0, dir.size()) == dir && path[dir.size()] == '/';
}

// The row holding `path` (the longest module folder it lies in), or empty.
std::string moduleOf(std::string_view path, const LayerMap& map) {
  // Keeps the longest matching module, so with rows "a" and "a/b" the file "a/b/x.cpp" goes to
  // "a/b"; a path equal to a row's folder also matches.
  std::string best;
  for (const LayerRow& row : map.rows)
    if ((path == row.module || under(path, row.module)) && row.module.size() > best.size()) best = row.module;
  return best;
}

bool notWalked(std::string_view path, const LayerMap& map) {
  return std::any_of(map.notWalked.begin(), map.notWalked.end(),
                     [&](const std::string& dir) { return path == dir || under(path, dir); });
}

// Matches a "tests" folder at the top or at any depth, such as "low/tests/base_test.cpp"; a folder
// like "mytests/" does not match.
bool inTestsFolder(std::string_view path) {
  return path.starts_with("tests/") || path.find("/tests/") != std::string_view::npos;
}

// Only .h and .cpp count as sources; files with other C++ extensions are neither indexed nor
// walked.
bool sourceFile(const fs::path& path) {
  const auto ext = path.extension();
  return ext == ".h" || ext == ".cpp";
}

// Result of indexHeaders: the include name each module exports, and the conflicts found while
// building it.
struct Index {
  std::map<std::string, std::string> headers;  // include path -> module
  std::vector<std::string> problems;
};

// For "mid/include/mid/middle.h" the name is everything after "/include/", that is "mid/middle.h",
// owned by "mid"; "mid/ids.wrc" gives "ids_ids.h". Files in tests folders are skipped first, so
// their headers never enter the index.
Index indexHeaders(const fs::path& root, const std::vector<fs::path>& files, const LayerMap& map) {
  Index index;
  // A name claimed twice by the same module is accepted; a different second module leaves the
  // first owner in place and records a problem that names the claiming file.
  auto add = [&](const std::string& name, const std::string& module, const std::string& from) {
    auto [it, added] = index.headers.emplace(name, module);
    if (!added && it->second != module)
      index.problems.push_back(from + ": \"" + name + "\" is also a header of " + it->second);
  };
  // Captures the token after EXPORT_HEADER up to whitespace or a closing parenthesis, so
  // "EXPORT_HEADER mid/mid_export.h)" yields "mid/mid_export.h".
  static const std::regex exportHeader(R"re(EXPORT_HEADER\s+([^\s)]+))re");
  // Records which modules have include headers in each folder, so an export header named outside
  // every module can be placed by its folder after the loop.
  std::map<std::string, std::set<std::string>> folders;            // folder of headers -> modules
  std::vector<std::pair<std::string, std::string>> exportHeaders;  // header, CMakeLists.txt
  for (const fs::path& file : files) {
    const std::string rel = relativeName(file, root);
    if (inTestsFolder(rel)) continue;
    const std::string module = moduleOf(rel, map);
    // A CMakeLists.txt is read even when it lies in no module, such as one at the root; only
    // not-walked folders are excluded. Its names are resolved after the loop, once every folder is
    // known.
    if (file.filename() == "CMakeLists.txt" && !notWalked(rel, map)) {
      const std::string text = readText(file);
      for (std::sregex_iterator it(text.begin(), text.end(), exportHeader), end; it != end; ++it)
        exportHeaders.emplace_back((*it)[1].str(), rel);
    }
    if (module.empty()) continue;
    // 9 is the length of "/include/", so the name starts right after the first occurrence.
    if (const std::size_t at = rel.find("/include/"); at != std::string::npos && sourceFile(file)) {
      const std::string name = rel.substr(at + 9);
      add(name, module, rel);
      folders[fs::path(name).parent_path().generic_string()].insert(module);
    } else if (file.extension() == ".wrc") {
      add(file.stem().string() + "_ids.h", module, rel);
    }
  }
  // An export header is generated into the build tree: it belongs to the
  // module of the CMakeLists.txt that names it, or else to the one module
  // whose headers share its folder.
  for (const auto& [name, from] : exportHeaders) {
    // A CMakeLists.txt inside a module owns every name it gives. For one outside every module that
    // names "low/low_export.h", the folder "low" decides: exactly one module with headers there
    // owns it, while zero or several owners leave it unplaced and reported.
    std::string module = moduleOf(from, map);
    if (module.empty()) {
      const auto& owners = folders[fs::path(name).parent_path().generic_string()];
      if (owners.size() == 1) module = *owners.begin();
    }
    if (module.empty())
      index.problems.push_back(from + ": export header \"" + name + "\" is in no module of the layer table");
    else
      add(name, module, from);
  }
  return index;
}

}  // namespace

// The heading is searched as "\n## Layer table\n", so it must follow some earlier text; a document
// whose first line is the heading is not found.
std::optional<LayerMap> parseLayerMap(std::string_view markdown, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<LayerMap> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  const std::size_t heading = markdown.find("\n## Layer table\n");
  if (heading == std::string_view::npos) return fail("no \"## Layer table\" section");
  std::string_view rest = markdown.substr(heading + 1);
  // The search starts at 1 so the section's own heading is kept; when no later "## " heading
  // exists, find gives npos and substr keeps everything to the end.
  rest = rest.substr(0, rest.find("\n## ", 1));

  LayerMap map;
  std::istringstream lines{std::string(rest)};
  bool inNotWalked = false;
  for (std::string line; std::getline(lines, line);) {
    // A "Not walked" paragraph runs until the first empty line, so its folders may span lines, as
    // in "`tests`,\n`bench`."; every line inside it, even one shaped like a row, is read for
    // folders only.
    inNotWalked = inNotWalked && !line.empty();
    if (inNotWalked || line.starts_with("Not walked")) {
      inNotWalked = true;
      for (std::string& dir : backticked(line)) map.notWalked.push_back(std::move(dir));
    } else if (line.starts_with("| `")) {
      // The first cell ends at the second '|' and must hold exactly one backticked name; the rest
      // of the line is the allowed list, where an unbackticked "—" gives an empty list.
      const std::size_t split = line.find('|', 1);
      const auto module = backticked(std::string_view(line).substr(0, split));
      if (module.size() != 1 || split == std::string::npos) return fail("row without one module: " + line);
      map.rows.push_back({module[0], backticked(std::string_view(line).substr(split))});
    }
  }
  // A heading with no rows is an error too, so a returned map always has at least one row.
  if (map.rows.empty()) return fail("the layer table has no rows");
  return map;
}

// The file list is sorted, so the index and the walk see files in one fixed order and each module
// pair's recorded place is its first include in that order.
Walk walkIncludes(const fs::path& root, const LayerMap& map) {
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    // Hidden folders at any depth and a top-level "build" folder are not entered; the folder entry
    // itself is skipped too.
    if (it->is_directory() && (name.starts_with(".") || (it.depth() == 0 && name == "build"))) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());

  Walk walk;
  Index index = indexHeaders(root, files, map);
  walk.problems = std::move(index.problems);
  // Keyed by (from, to); try_emplace keeps the first place seen, so each module pair yields one
  // edge.
  std::map<std::pair<std::string, std::string>, std::string> edges;
  // Only quoted includes are read, and angle-bracket includes are never resolved; spaces are
  // allowed before and after the '#'.
  static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  for (const fs::path& file : files) {
    if (!sourceFile(file)) continue;
    const std::string rel = relativeName(file, root);
    if (notWalked(rel, map)) continue;
    const std::string module = moduleOf(rel, map);
    // Checked before the tests-folder skip, so a source in a tests folder outside every row is
    // still reported, while tests inside a module are left alone.
    if (module.empty()) {
      walk.problems.push_back(rel + ": in no module of the layer table");
      continue;
    }
    if (inTestsFolder(rel)) continue;
    std::ifstream in(file);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string name = m[1].str();
      const std::string where = rel + ":" + std::to_string(number);
      std::string target;
      std::error_code ec;
      // A file found beside the includer wins even when it belongs to another module, as
      // "../../high/src/secret.h" from mid does; a path that leaves the root maps to no module and
      // is reported. After that, the index is tried, then a bare name without a slash is taken as
      // the module's own.
      if (const fs::path beside = (file.parent_path() / name).lexically_normal();
          fs::is_regular_file(beside, ec)) {
        target = moduleOf(relativeName(beside, root), map);
      } else if (auto it = index.headers.find(name); it != index.headers.end()) {
        target = it->second;
      } else if (name.find('/') == std::string::npos) {
        target = module;  // a header of its own folders or its build tree
      }
      if (target.empty()) {
        walk.problems.push_back(where + ": \"" + name + "\" is in no module of the layer table");
      } else if (target != module) {
        // Includes within one module make no edge.
        edges.try_emplace({module, target}, where);
      }
    }
  }
  // The map iterates in sorted (from, to) order, so edges come out sorted by module names rather
  // than by where they were found.
  for (const auto& [pair, where] : edges) walk.edges.push_back({pair.first, pair.second, where});
  return walk;
}

// Starts from the walk's problems and adds table faults, then edge faults, in that order. A row's
// position is its index, top first. With high, mid and low at positions 0, 1 and 2, low allowing
// high fails the check 0 <= 2 as "not below it".
std::vector<std::string> layerFaults(const LayerMap& map, const Walk& walk) {
  std::vector<std::string> faults = walk.problems;
  std::map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < map.rows.size(); ++i)
    if (!position.emplace(map.rows[i].module, i).second) faults.push_back(map.rows[i].module + ": two rows");
  std::set<std::pair<std::string, std::string>> allowed;
  for (std::size_t i = 0; i < map.rows.size(); ++i) {
    for (const std::string& below : map.rows[i].includes) {
      const auto at = position.find(below);
      if (at == position.end())
        faults.push_back(map.rows[i].module + ": may include " + below + ", which has no row");
      else if (at->second <= i)
        faults.push_back(map.rows[i].module + ": may include " + below + ", which is not below it");
      // Added even when the named module has no row or is above, so the same entry can also be
      // reported as allowed but never included.
      allowed.emplace(map.rows[i].module, below);
    }
  }
  std::set<std::pair<std::string, std::string>> made;
  for (const IncludeEdge& edge : walk.edges) {
    made.emplace(edge.from, edge.to);
    // An edge missing from its source's row is reported at its first place, but the pair still
    // counts as made.
    if (!allowed.count({edge.from, edge.to}))
      faults.push_back(edge.where + ": " + edge.from + " includes " + edge.to +
                       ", which its row does not allow");
  }
  for (const auto& [from, to] : allowed)
    if (!made.count({from, to}))
      faults.push_back(from + ": its row allows " + to + ", which no source includes");
  return faults;
}

}  // namespace wf::layers
