#include "framework/resources.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "text_case.h"

namespace wf::fw {
namespace {

struct Chain {
  std::mutex m;
  std::vector<HINSTANCE> libraries;
  std::atomic<std::uint64_t> changes{0};
};
Chain& chain() {
  static auto* c = new Chain;  // leaked: libraries leave it during process exit
  return *c;
}

thread_local HINSTANCE gThreadLibrary = nullptr;

struct TableCache {
  std::mutex m;
  std::uint64_t unloads = ~std::uint64_t{0};
  std::unordered_map<HINSTANCE, const res::Table*> tables;
};
TableCache& tableCache() {
  static auto* c = new TableCache;  // leaked, as the chain
  return *c;
}

std::vector<HINSTANCE> chainSnapshot() {
  std::lock_guard lock(chain().m);
  return chain().libraries;
}

// Every text a window shows is looked up by number, most of them again and
// again: where a numbered resource was found is kept until the chain changes
// or a module is unloaded. Misses are not kept (a library may not have
// finished loading), nor are finds behind a library without a table.
struct Found {
  const void* data;
  HINSTANCE library;
};
struct FoundKey {
  HINSTANCE first;  // the thread's own library, searched first
  res::Type type;
  UINT id;
  bool operator==(const FoundKey&) const = default;
};
struct FoundKeyHash {
  std::size_t operator()(const FoundKey& k) const {
    return std::hash<const void*>()(k.first) ^ (std::size_t{k.id} << 4) ^ static_cast<std::size_t>(k.type);
  }
};
struct FoundCache {
  std::mutex m;
  std::uint64_t chainChanges = 0;
  std::uint64_t unloads = 0;
  std::unordered_map<FoundKey, Found, FoundKeyHash> found;

  // Under `m`: whether a search that read these counts may use the cache.
  // Newer counts drop what was found before them; older ones leave it.
  bool current(std::uint64_t changes, std::uint64_t unloadCount) {
    if (changes == chainChanges && unloadCount == unloads) return true;
    if (changes < chainChanges || unloadCount < unloads) return false;
    found.clear();
    chainChanges = changes;
    unloads = unloadCount;
    return true;
  }
};
FoundCache& foundCache() {
  static auto* c = new FoundCache;  // leaked, as the chain
  return *c;
}

}  // namespace

ResourceId::ResourceId(LPCSTR name) {
  if (IS_INTRESOURCE(name))
    id_ = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name));
  else
    name_ = upperCaseUtf8(name);
}

bool ResourceId::matches(const res::Entry& entry) const {
  if (name_.empty()) return !entry.name && entry.id == id_;
  return entry.name && name_ == entry.name;
}

BOOL joinResourceChain(HINSTANCE library) {
  if (!library) return FALSE;
  std::lock_guard lock(chain().m);
  auto& libs = chain().libraries;
  if (std::find(libs.begin(), libs.end(), library) == libs.end()) {
    libs.push_back(library);
    ++chain().changes;
  }
  return TRUE;
}

void leaveResourceChain(HINSTANCE library) {
  std::lock_guard lock(chain().m);
  if (std::erase(chain().libraries, library)) ++chain().changes;
}

const res::Table* resourceTableOf(HINSTANCE library) {
  if (!library) return nullptr;
  // Every text a window shows is looked up here, and finding a library's
  // table asks the dynamic loader twice: tables found are kept until a
  // module is unloaded. A library without one is asked again, since it may
  // not have finished loading.
  TableCache& cache = tableCache();
  const std::uint64_t unloads = wf::moduleUnloads();
  {
    std::lock_guard lock(cache.m);
    if (cache.unloads != unloads) {
      cache.tables.clear();
      cache.unloads = unloads;
    }
    if (auto found = cache.tables.find(library); found != cache.tables.end()) return found->second;
  }
  auto entry = wf::moduleEntryAs<const res::Table* (*)()>(library, WF_RESOURCE_TABLE_ENTRY);
  const res::Table* table = entry ? entry() : nullptr;
  // A library built by another generation of wf-rc is not read at all.
  if (!table || table->version != res::kTableVersion) return nullptr;
  std::lock_guard lock(cache.m);
  if (cache.unloads == unloads) cache.tables.emplace(library, table);
  return table;
}

const void* findResourceIn(HINSTANCE library, res::Type type, const ResourceId& id) {
  const res::Table* table = resourceTableOf(library);
  if (!table) return nullptr;
  for (UINT i = 0; i < table->count; ++i) {
    const res::Entry& e = table->entries[i];
    if (e.type == type && e.data && id.matches(e)) return e.data;
  }
  return nullptr;
}

const void* findResource(res::Type type, const ResourceId& id, HINSTANCE* foundIn) {
  const bool numbered = id.name().empty();
  const FoundKey key{gThreadLibrary, type, id.id()};
  // Read before the search: a change during it keeps its result out.
  const std::uint64_t changes = chain().changes.load();
  const std::uint64_t unloads = wf::moduleUnloads();
  FoundCache& cache = foundCache();
  if (numbered) {
    std::lock_guard lock(cache.m);
    if (cache.current(changes, unloads))
      if (auto hit = cache.found.find(key); hit != cache.found.end()) {
        if (foundIn) *foundIn = hit->second.library;
        return hit->second.data;
      }
  }
  std::vector<HINSTANCE> order;
  if (gThreadLibrary) order.push_back(gThreadLibrary);
  for (HINSTANCE lib : chainSnapshot())
    if (lib != gThreadLibrary) order.push_back(lib);
  bool everyTableRead = true;
  for (HINSTANCE lib : order) {
    if (const void* data = findResourceIn(lib, type, id)) {
      if (foundIn) *foundIn = lib;
      if (numbered && everyTableRead) {
        std::lock_guard lock(cache.m);
        if (cache.current(changes, unloads)) cache.found.emplace(key, Found{data, lib});
      }
      return data;
    }
    everyTableRead = everyTableRead && resourceTableOf(lib);
  }
  if (foundIn) *foundIn = nullptr;
  return nullptr;
}

ResourceHandleSwitch::ResourceHandleSwitch(HINSTANCE library)
    : switched_(library != nullptr), previous_(gThreadLibrary) {
  if (switched_) gThreadLibrary = library;
}

ResourceHandleSwitch::~ResourceHandleSwitch() {
  if (switched_) gThreadLibrary = previous_;
}

}  // namespace wf::fw

HINSTANCE AfxGetResourceHandle() {
  if (wf::fw::gThreadLibrary) return wf::fw::gThreadLibrary;
  auto libs = wf::fw::chainSnapshot();
  return libs.empty() ? nullptr : libs.front();
}

void AfxSetResourceHandle(HINSTANCE library) {
  wf::fw::gThreadLibrary = library;
}

HINSTANCE AfxFindResourceHandle(const wf::fw::ResourceId& id, wf::fw::res::Type type) {
  HINSTANCE found = nullptr;
  wf::fw::findResource(type, id, &found);
  return found;
}
