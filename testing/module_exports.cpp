/*
 * Runs nm on a library through popen and collects the third word of each output line, the symbol
 * name, into a sorted set.
 */
#include "module_exports.h"

#include <cstdio>
#include <memory>
#include <sstream>

namespace wf::testing {

std::set<std::string> definedExports(const std::filesystem::path& library) {
  const std::string command = "nm -D --defined-only '" + library.string() + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> nm(::popen(command.c_str(), "r"), ::pclose);
  std::set<std::string> shown;
  if (!nm) return shown;
  char line[4096];
  while (std::fgets(line, sizeof line, nm.get())) {
    std::istringstream words(line);
    std::string address, kind, name;
    words >> address >> kind >> name;
    // Lines with fewer than three words leave name empty and are skipped.
    if (!name.empty()) shown.insert(name);
  }
  return shown;
}

}  // namespace wf::testing
