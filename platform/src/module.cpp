#include "platform/module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "platform/ascii_case.h"
#include "platform/scope_guard.h"
#include "platform/trace.h"
#include "library_image.h"

namespace wf {
namespace {

struct LoadedModule {
  int references = 0;
  // Attached by its own constructor: the dynamic linker, not our count,
  // decides when it leaves, and its destructor detaches.
  bool attachedItself = false;
  // Its last reference went and its detach runs (without the loader's lock).
  bool detaching = false;
};

// Never destroyed: libraries detach from their destructors, which run after
// the static objects of this library are gone.
struct ModuleRegistry {
  std::recursive_mutex mutex;                    // attach may load further modules
  std::condition_variable_any detached;          // a detaching module left `loaded`
  std::map<void*, LoadedModule> loaded;          // by dlopen handle
  std::set<const link_map*> attachedThemselves;  // by link map
  // Linked by the program, refused at its start, and let it run on: the
  // reason, by link map. Such a library is never attached afterwards.
  std::map<const link_map*, std::string> refusedAtStart;
  // Linked by the program and attached on its first use: the attach, by link map.
  std::map<const link_map*, detail::AttachFn> deferred;
  std::set<const link_map*> attachingDeferred;  // its attach runs (and may use it)
  std::vector<std::filesystem::path> searchPath;
};

ModuleRegistry& moduleRegistry() {
  static ModuleRegistry* r = new ModuleRegistry;
  return *r;
}

std::atomic<std::uint64_t> gUnloads{0};

// Set while this thread is inside dlopen for loadModule, so that a linked
// library refusing its attach fails that load instead of the program.
thread_local int gLoadDepth = 0;
thread_local bool gLinkedAttachRefused = false;
thread_local std::string gAttachRefusal;  // why the last attach of this thread refused
thread_local std::string gLoadFailure;    // why this thread's last loadModule failed
thread_local bool gLoadRefusedAttach = false;

enum class Failed { toLoad, inAttach };

// A failed load: traced, and kept for moduleLoadFailure().
ModuleHandle failLoad(std::string why, Failed failed = Failed::toLoad) {
  platformTrace("module: " + why);
  gLoadFailure = std::move(why);
  gLoadRefusedAttach = failed == Failed::inAttach;
  return nullptr;
}

// ": <reason>" when the refusing attach gave one.
std::string refusalText() {
  return gAttachRefusal.empty() ? std::string() : ": " + gAttachRefusal;
}

// Why the last attach of this thread refused, for those who must say something.
std::string refusalReason() {
  return gAttachRefusal.empty() ? "it gave no reason" : gAttachRefusal;
}

std::string libraryName(const link_map* self) {
  return self && self->l_name && *self->l_name ? self->l_name : "library";
}

const link_map* linkMapOf(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
  return map;
}

const link_map* linkMapContaining(const void* address) {
  Dl_info info;
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return nullptr;
  return map;
}

// dlsym also searches the library's dependencies; the system expects only
// the library's own exports.
void* ownSymbol(void* handle, const char* name) {
  void* symbol = dlsym(handle, name);
  if (!symbol) return nullptr;
  const link_map* own = linkMapOf(handle);
  return own && linkMapContaining(symbol) == own ? symbol : nullptr;
}

void* handleOf(ModuleHandle module) {
  return reinterpret_cast<void*>(module);
}

// Looking into a freed handle would be undefined; a stale one finds nothing.
void* symbolOfLoaded(ModuleHandle module, const char* name) {
  auto& r = moduleRegistry();
  std::lock_guard lock(r.mutex);
  void* handle = handleOf(module);
  return r.loaded.count(handle) ? ownSymbol(handle, name) : nullptr;
}

std::vector<std::filesystem::path> searchDirectories() {
  std::vector<std::filesystem::path> dirs;
  {
    auto& r = moduleRegistry();
    std::lock_guard lock(r.mutex);
    dirs = r.searchPath;
  }
  for (auto& dir : modulePathDirectories()) dirs.push_back(std::move(dir));
  dirs.push_back(moduleDirectory());
  return dirs;
}

// Runs the attach a linked library deferred to its first use, once: the
// library is attached, or refused with the reason kept for
// linkedAttachRefusal. Under the registry's lock.
void attachDeferred(ModuleRegistry& r, const link_map* self) {
  auto it = r.deferred.find(self);
  if (it == r.deferred.end()) return;
  const detail::AttachFn attach = it->second;
  r.deferred.erase(it);
  r.attachingDeferred.insert(self);
  ScopeGuard attached([&] { r.attachingDeferred.erase(self); });
  gAttachRefusal.clear();
  if (attach()) {
    r.attachedThemselves.insert(self);
    return;
  }
  r.refusedAtStart[self] = refusalReason();
  platformTrace(libraryName(self) + ": refused to attach" + refusalText() + "; the program runs on without it");
}

}  // namespace

std::vector<std::filesystem::path> modulePathDirectories() {
  std::vector<std::filesystem::path> dirs;
  if (const char* env = std::getenv("WRENFIELD_MODULE_PATH")) {
    std::string_view rest(env);
    while (!rest.empty()) {
      auto colon = rest.find(':');
      auto dir = rest.substr(0, colon);
      if (!dir.empty()) dirs.emplace_back(dir);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  return dirs;
}

std::filesystem::path moduleDirectory() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

void setModuleSearchPath(std::vector<std::filesystem::path> dirs) {
  auto& r = moduleRegistry();
  std::lock_guard lock(r.mutex);
  r.searchPath = std::move(dirs);
}

std::string moduleFileName(std::string_view name) {
  if (name.find_first_of("/\\") != std::string_view::npos) return {};
  for (std::string_view ext : {".dll", ".exe"}) {
    if (endsWithIgnoringAsciiCase(name, ext)) {
      name.remove_suffix(ext.size());
      break;
    }
  }
  if (name.empty()) return {};
  std::string file = "lib";
  for (char c : name) file += lowerAscii(c);
  return file += ".so";
}

std::optional<std::filesystem::path> findModuleFile(std::string_view name) {
  std::string file = moduleFileName(name);
  if (file.empty()) return std::nullopt;
  for (const auto& dir : searchDirectories()) {
    std::error_code ec;
    auto candidate = dir / file;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

ModuleHandle loadModule(std::string_view name) {
  gLoadFailure.clear();
  auto file = findModuleFile(name);
  if (!file) return failLoad(std::string("no file for ").append(name));
  if (auto fault = libraryImageFault(*file)) return failLoad("cannot load " + *fault);
  auto& r = moduleRegistry();
  std::lock_guard lock(r.mutex);

  ++gLoadDepth;
  gLinkedAttachRefused = false;
  gAttachRefusal.clear();
  void* handle = dlopen(file->c_str(), RTLD_NOW | RTLD_LOCAL);
  bool linkedRefused = gLinkedAttachRefused;
  --gLoadDepth;
  if (!handle) {
    const char* why = dlerror();
    return failLoad(std::string("cannot load ").append(why ? why : file->string()));
  }
  // A load while the library detaches waits for the detach, then attaches
  // it afresh; this load's own reference keeps it mapped meanwhile.
  std::unique_lock wait(r.mutex, std::adopt_lock);
  r.detached.wait(wait, [&] {
    auto it = r.loaded.find(handle);
    return it == r.loaded.end() || !it->second.detaching;
  });
  wait.release();
  if (auto it = r.loaded.find(handle); it != r.loaded.end()) {
    ++it->second.references;  // balanced by the dlclose of each freeModule
    return static_cast<ModuleHandle>(handle);
  }
  ScopeGuard unload([handle] { dlclose(handle); });  // a module that refuses to attach is not kept
  attachDeferred(r, linkMapOf(handle));              // a load by name is a use
  if (auto refused = r.refusedAtStart.find(linkMapOf(handle)); refused != r.refusedAtStart.end())
    return failLoad(
        file->string().append(": refused to attach at the program's start: ").append(refused->second),
        Failed::inAttach);
  if (linkedRefused)
    return failLoad(file->string().append(": a library it links refused to attach").append(refusalText()),
                    Failed::inAttach);
  LoadedModule module{1, r.attachedThemselves.count(linkMapOf(handle)) != 0};
  if (!module.attachedItself) {
    auto attach = reinterpret_cast<detail::AttachFn>(ownSymbol(handle, "wfModuleAttach"));
    gAttachRefusal.clear();
    if (attach && !attach())
      return failLoad(file->string().append(": refused to attach").append(refusalText()), Failed::inAttach);
  }
  r.loaded.emplace(handle, module);
  unload.dismiss();
  return static_cast<ModuleHandle>(handle);
}

std::string moduleLoadFailure() {
  return gLoadFailure;
}

bool moduleLoadRefusedAttach() {
  return !gLoadFailure.empty() && gLoadRefusedAttach;
}

bool freeModule(ModuleHandle module) {
  auto& r = moduleRegistry();
  void* handle = handleOf(module);
  detail::DetachFn detach = nullptr;
  {
    std::lock_guard lock(r.mutex);
    auto it = r.loaded.find(handle);
    if (it == r.loaded.end() || it->second.detaching) return false;
    if (--it->second.references > 0) {
      dlclose(handle);
      return true;
    }
    it->second.detaching = true;
    if (!it->second.attachedItself)
      detach = reinterpret_cast<detail::DetachFn>(ownSymbol(handle, "wfModuleDetach"));
  }
  // Without the loader's lock: a detach waits for the library's threads and
  // calls, which may load or free modules themselves.
  if (detach) detach();
  {
    std::lock_guard lock(r.mutex);
    r.loaded.erase(handle);
    gUnloads.fetch_add(1);
    dlclose(handle);
  }
  r.detached.notify_all();
  return true;
}

std::uint64_t moduleUnloads() {
  return gUnloads.load();
}

ModuleHandle moduleContaining(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || !info.dli_fname) return nullptr;
  void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return nullptr;
  dlclose(handle);  // the library stays: it holds the caller's own code
  return static_cast<ModuleHandle>(handle);
}

void* moduleEntry(ModuleHandle module, const char* name) {
  if (!name) return nullptr;
  return symbolOfLoaded(module, name);
}

void* moduleOrdinal(ModuleHandle module, std::uint16_t ordinal) {
  auto tableOf = reinterpret_cast<const OrdinalExport* (*)()>(symbolOfLoaded(module, "wfOrdinalExports"));
  const OrdinalExport* table = tableOf ? tableOf() : nullptr;
  if (!table) return nullptr;
  for (; table->function; ++table)
    if (table->ordinal == ordinal) return table->function;
  return nullptr;
}

void setAttachRefusal(std::string_view reason) {
  gAttachRefusal = reason;
}

std::optional<std::string> linkedAttachRefusal(std::string_view name) {
  const std::string file = moduleFileName(name);
  if (file.empty()) return std::nullopt;
  auto& r = moduleRegistry();
  std::lock_guard lock(r.mutex);
  for (const auto& [map, attach] : r.deferred)
    if (map->l_name && std::filesystem::path(map->l_name).filename() == file) {
      attachDeferred(r, map);
      break;
    }
  for (const auto& [map, reason] : r.refusedAtStart)
    if (map->l_name && std::filesystem::path(map->l_name).filename() == file) return reason;
  return std::nullopt;
}

namespace detail {

void attachLinkedModule(const void* anchor, AttachFn attach, WhenRefusedAtStart refused) {
  const link_map* self = linkMapContaining(anchor);
  auto& r = moduleRegistry();
  std::lock_guard lock(r.mutex);
  if (r.attachedThemselves.count(self)) return;
  // Linked by the program, which runs on without it: nothing is attached
  // (no runtime directory touched) before the program uses it.
  if (gLoadDepth == 0 && refused == WhenRefusedAtStart::runOn) {
    r.deferred[self] = attach;
    return;
  }
  gAttachRefusal.clear();
  if (attach()) {
    r.attachedThemselves.insert(self);
    return;
  }
  if (gLoadDepth > 0) {
    gLinkedAttachRefused = true;
    return;
  }
  // Linked by the program itself, which cannot run without this library.
  if (refused == WhenRefusedAtStart::programTells) {
    r.refusedAtStart[self] = refusalReason();
    platformTrace(libraryName(self) + ": refused to attach" + refusalText() + "; left to the program to tell");
    return;
  }
  std::fprintf(stderr, "%s: refused to attach: %s\n", libraryName(self).c_str(), refusalReason().c_str());
  _exit(1);
}

bool attachLinkedOnFirstUse(const void* anchor) {
  const link_map* self = linkMapContaining(anchor);
  auto& r = moduleRegistry();
  std::lock_guard lock(r.mutex);
  attachDeferred(r, self);
  return r.attachingDeferred.count(self) == 0;
}

void detachLinkedModule(const void* anchor, DetachFn detach) {
  const link_map* self = linkMapContaining(anchor);
  auto& r = moduleRegistry();
  {
    std::lock_guard lock(r.mutex);
    r.deferred.erase(self);
    if (!r.attachedThemselves.erase(self)) return;
  }
  // Without the loader's lock, as in freeModule: the detach may wait for a
  // thread of the library that is loading a module.
  detach();
}

}  // namespace detail
}  // namespace wf
