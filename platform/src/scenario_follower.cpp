#include "scenario_follower.h"

#include <utility>

#include "platform/runtime_dir.h"
#include "platform/trace.h"

namespace wf {
namespace {

// A file's times come from a clock that moves in ticks: a second change
// within the tick of the first keeps the same time. A file changed this
// recently before it was read is read again at the next call.
constexpr long kRecentSeconds = 1;

bool notBefore(const timespec& a, const timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

}  // namespace

ScenarioFollower::ScenarioFollower(std::string prefix, std::string who)
    : prefix_(std::move(prefix)), who_(std::move(who)) {}

bool ScenarioFollower::mayHaveChanged() const {
  if (files_.empty() || scenarioPath() != files_.front().path || dataRoot() != root_) return true;
  timespec recent = readAt_;
  recent.tv_sec -= kRecentSeconds;
  for (const auto& [path, signature] : files_) {
    if (notBefore(signature.mtime, recent) || notBefore(signature.ctime, recent)) return true;
    if (signatureOf(path) != signature) return true;
  }
  return false;
}

void ScenarioFollower::follow(const Load& load) {
  std::lock_guard lock(mutex_);
  if (!mayHaveChanged()) return;
  ::clock_gettime(CLOCK_REALTIME, &readAt_);
  root_ = dataRoot();
  std::string error;
  const auto scenario = loadScenarioStamped(files_, &error);
  if (!scenario) return platformTrace(who_ + ": scenario not used: " + error);
  std::map<std::string, std::vector<std::string>> sections;
  for (const auto& [name, lines] : scenario->sections)
    if (name.starts_with(prefix_)) sections.emplace(name, lines);
  // A new data root has its own registry, which may lack what loading writes.
  if (loaded_ == sections && loadedRoot_ == root_) return;
  if (!load(*scenario, &error)) {
    files_.clear();  // read and loaded again at the next call
    return platformTrace(who_ + ": scenario not used: " + error);
  }
  loaded_ = std::move(sections);
  loadedRoot_ = root_;
}

}  // namespace wf
