#pragma once
// Named shared memory across the user's processes. A block lives while any
// process maps it, also after others crash; the process that finds nobody
// else mapping it starts it afresh, zero-filled, and is told it created it.
// The last holder out removes its file, so an idle runtime directory keeps
// no memory.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_lock.h"
#include "platform/platform_export.h"

namespace wf {

class WF_PLATFORM_EXPORT SharedMemory {
 public:
  // What a block holds, written by its creator as four words at `atWord`
  // (magic, layout version, record size, record count) and checked by every
  // other holder: another build's block, or bytes that are not a block, are
  // not taken for one.
  struct Layout {
    std::uint32_t magic = 0;
    std::uint32_t version = 0;
    std::uint32_t recordSize = 0;
    std::uint32_t records = 0;
    std::size_t atWord = 0;
  };

  // Maps the block `name` (case-sensitive) of `size` bytes, creating it when
  // nobody maps it. Empty with *error set when the name is unusable, when
  // the existing block is smaller than `size`, or fails `layout`'s check
  // (errno EPROTO).
  static std::optional<SharedMemory> open(std::string_view name, std::size_t size,
                                          std::string* error = nullptr, const Layout* layout = nullptr);

  SharedMemory(SharedMemory&&) noexcept;
  SharedMemory& operator=(SharedMemory&&) noexcept;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  ~SharedMemory();  // the block ends with its last holder

  // True when this mapping started the block (no other holder existed).
  bool created() const { return created_; }
  std::size_t size() const { return size_; }

  // The 32-bit word at byte offset 4 * index; index < size() / 4. Another
  // process may cut the file at any moment: a touch of a word then cut
  // away does not fault but meets this process's own zero pages, put over
  // the whole block, which counts as cut from then on. So what others may
  // have changed is taken as theirs only while whole() says yes, after it
  // was read.
  std::atomic_ref<std::uint32_t> word(std::size_t index) const;

  // The file holds every byte mapped and was never found cut meanwhile.
  bool whole() const;
  // Why the block is not (or no longer) whole, or not what `layout` says,
  // in words; empty when it is whole and its header matches. A block once
  // found cut stays cut for this holder, whatever size its file has again.
  std::string damage(const Layout* layout = nullptr) const;

 private:
  SharedMemory(FileLock holder, std::filesystem::path guard, std::filesystem::path data, void* base,
               std::size_t size, bool created)
      : holder_(std::move(holder)),
        guardPath_(std::move(guard)),
        dataPath_(std::move(data)),
        base_(base),
        size_(size),
        created_(created) {}
  void release();

  FileLock holder_;  // the mapped file, with our shared liveness lock on it
  std::filesystem::path guardPath_, dataPath_;
  void* base_ = nullptr;
  std::size_t size_ = 0;
  bool created_ = false;
  int guarded_ = -1;  // its entry in the process's list of blocks a cut may fault in
};

}  // namespace wf
