#pragma once
// A stand-in of this process (the spooler, the network connections) kept in
// step with the scenario without reading the file at every call: it is read
// again only when it may have changed.
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "file_signature.h"
#include "platform/platform_export.h"
#include "platform/scenario.h"

namespace wf {

// One file of a scenario as it stood just before it was read.
struct ScenarioFileStamp {
  std::filesystem::path path;
  FileSignature signature;
};

// loadScenario(), noting every file it reads, the scenario file first.
std::optional<Scenario> loadScenarioStamped(std::vector<ScenarioFileStamp>& files, std::string* error);

// Exported for its tests.
class WF_PLATFORM_EXPORT ScenarioFollower {
 public:
  // `prefix` starts the names of the follower's sections ("network."); `who`
  // names it in the trace.
  ScenarioFollower(std::string prefix, std::string who);

  using Load = std::function<bool(const Scenario&, std::string* error)>;
  // Reads the scenario again when a file of it may have changed (another
  // inode, size or time, or a time too recent to tell a second change in
  // the same clock tick apart), its path is another or the data root
  // changed; then, under the follower's lock, calls `load` when the
  // follower's sections or the data root differ from those last loaded. A
  // scenario that cannot be used is traced and changes nothing; one that
  // `load` refused is read and loaded again at the next call.
  void follow(const Load& load);

 private:
  bool mayHaveChanged() const;

  const std::string prefix_;
  const std::string who_;
  std::mutex mutex_;
  std::vector<ScenarioFileStamp> files_;  // empty before the first read
  std::optional<std::filesystem::path> root_;
  timespec readAt_{};
  std::optional<std::map<std::string, std::vector<std::string>>> loaded_;
  std::optional<std::filesystem::path> loadedRoot_;
};

}  // namespace wf
