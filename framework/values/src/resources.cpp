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

std::vector<HINSTANCE> chainSnapshot() {
  std::lock_guard lock(chain().m);
  return chain().libraries;
}

// Every text a window shows is looked up here, most of them again and again.
// Kept until the chain changes or a module is unloaded: each library's table
// (finding one asks the dynamic loader twice) and where a numbered resource
// was found. Misses are not kept, nor are finds behind a library without a
// table: a library may not have finished loading.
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
// The counts a search read before it began: a change during it keeps what it found out.
struct Counts {
  std::uint64_t chainChanges = 0;
  std::uint64_t unloads = 0;
};
Counts countsNow() {
  return {chain().changes.load(), wf::moduleUnloads()};
}
struct Kept {
  std::mutex m;
  Counts counts;
  std::unordered_map<HINSTANCE, const res::Table*> tables;
  std::unordered_map<FoundKey, Found, FoundKeyHash> found;

  // Under `m`: whether a search that read `read` may use what is kept.
  // Newer counts drop what was kept before them; older ones leave it.
  bool current(const Counts& read) {
    if (read.chainChanges == counts.chainChanges && read.unloads == counts.unloads) return true;
    if (read.chainChanges < counts.chainChanges || read.unloads < counts.unloads) return false;
    tables.clear();
    found.clear();
    counts = read;
    return true;
  }
};
Kept& kept() {
  static auto* k = new Kept;  // leaked, as the chain
  return *k;
}

const void* findInTable(const res::Table& table, res::Type type, const ResourceId& id) {
  for (UINT i = 0; i < table.count; ++i) {
    const res::Entry& e = table.entries[i];
    if (e.type == type && e.data && id.matches(e)) return e.data;
  }
  return nullptr;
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

BOOL joinResourceChainFirst(HINSTANCE library) {
  if (!library) return FALSE;
  std::lock_guard lock(chain().m);
  auto& libs = chain().libraries;
  if (!libs.empty() && libs.front() == library) return TRUE;
  std::erase(libs, library);
  libs.insert(libs.begin(), library);
  ++chain().changes;
  return TRUE;
}

void leaveResourceChain(HINSTANCE library) {
  std::lock_guard lock(chain().m);
  if (std::erase(chain().libraries, library)) ++chain().changes;
}

const res::Table* resourceTableOf(HINSTANCE library) {
  if (!library) return nullptr;
  Kept& k = kept();
  const Counts counts = countsNow();
  {
    std::lock_guard lock(k.m);
    if (k.current(counts))
      if (auto found = k.tables.find(library); found != k.tables.end()) return found->second;
  }
  auto entry = wf::moduleEntryAs<const res::Table* (*)()>(library, WF_RESOURCE_TABLE_ENTRY);
  const res::Table* table = entry ? entry() : nullptr;
  // A library built by another generation of wf-rc is not read at all.
  if (!table || table->version != res::kTableVersion) return nullptr;
  std::lock_guard lock(k.m);
  if (k.current(counts)) k.tables.emplace(library, table);
  return table;
}

const void* findResourceIn(HINSTANCE library, res::Type type, const ResourceId& id) {
  const res::Table* table = resourceTableOf(library);
  return table ? findInTable(*table, type, id) : nullptr;
}

const void* findResource(res::Type type, const ResourceId& id, HINSTANCE* foundIn) {
  const bool numbered = id.name().empty();
  const FoundKey key{gThreadLibrary, type, id.id()};
  const Counts counts = countsNow();
  Kept& k = kept();
  if (numbered) {
    std::lock_guard lock(k.m);
    if (k.current(counts))
      if (auto hit = k.found.find(key); hit != k.found.end()) {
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
    const res::Table* table = resourceTableOf(lib);
    if (!table) {
      everyTableRead = false;
      continue;
    }
    if (const void* data = findInTable(*table, type, id)) {
      if (foundIn) *foundIn = lib;
      if (numbered && everyTableRead) {
        std::lock_guard lock(k.m);
        if (k.current(counts)) k.found.emplace(key, Found{data, lib});
      }
      return data;
    }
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
