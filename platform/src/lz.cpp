/*
 * Reads, expands, copies and writes files in an LZSS format whose 14-byte header holds an 8-byte
 * magic, a mode byte, a stored name character and a 32-bit little-endian expanded size.
 * LZOpenFileA opens a file for reading, parsing that header, or for creating, through a
 * Replacement temporary file, and gives back an integer handle from a mutex-guarded table of
 * shared LzHandle records. LZCopy streams one reading handle into one writing handle, expanding or
 * passing bytes through, and renames the result into place; LZClose removes the handle and commits
 * an untouched target. LzEncoder, used by lzCompressFile and lzCompress, does the reverse with
 * greedy matching.
 */
#include "platform/lz.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/byte_codec.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace wf {
namespace {

constexpr std::array<std::uint8_t, 8> kLzMagic{0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33};
constexpr std::size_t kLzHeaderBytes = 14;
constexpr char kLzModeA = 'A';
constexpr std::size_t kLzWindow = 4096;
constexpr std::size_t kLzWindowMask = kLzWindow - 1;
// The expansion writes its first byte at window index 4080, so the encoder maps buffer position p
// to window offset (p - 16) & 4095: input byte 0 sits at position 4096, which gives offset 4080.
constexpr std::size_t kLzFirstWrite = 4080;
// A match length is stored in 4 bits as length minus 3, which gives the range 3 to 18.
constexpr std::size_t kLzMinMatch = 3;
constexpr std::size_t kLzMaxMatch = 18;
// Also the point at which the encoder flushes its output and trims its buffer.
constexpr std::size_t kLzIoBytes = 64 * 1024;

// Process-wide, so two threads creating temporaries for the same target in the same process never
// build the same name.
std::atomic<unsigned> gReplacementCount{0};

// A new file written beside its target and renamed into place only once it
// is whole, so a target is never seen half written and a failure leaves what
// was there. Removed unless committed.
class Replacement {
 public:
  Replacement() = default;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement() { discard(); }

  // Refuses a target that is not a regular file; an existing one keeps its
  // permission bits. False with errno and *error "<target>: <why>".
  bool create(const std::filesystem::path& target, std::string* error) {
    // Set first so that refuse() can name the target.
    target_ = target;
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
      const bool directory = S_ISDIR(existing.st_mode);
      return refuse(error, directory ? EISDIR : EINVAL,
                    directory ? "is a directory" : "is not a regular file");
    }
    // The temporary lives in the target's directory, so the final rename never has to cross file
    // systems.
    const std::string stem = "." + target.filename().string() + "." + std::to_string(::getpid()) + ".";
    // O_EXCL makes a taken name fail with EEXIST, and the loop then tries the next counter for up
    // to 100 attempts. Any other error ends the loop with errno still holding that error.
    for (int attempt = 0; attempt < 100 && !fd_; ++attempt) {
      temporary_ = target.parent_path() / (stem + std::to_string(gReplacementCount++));
      fd_ = UniqueFd(::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
      if (!fd_ && errno != EEXIST) break;
    }
    if (!fd_) {
      temporary_.clear();
      return refuse(error, errno, nullptr);
    }
    // Without this the new file keeps 0644 masked by the umask, not the target's permission bits.
    if (exists && ::fchmod(fd_.get(), existing.st_mode & 07777) != 0) {
      const int code = errno;
      discard();
      return refuse(error, code, nullptr);
    }
    return true;
  }

  int fd() const { return fd_.get(); }

  // Puts the file in the target's place; false (errno set) when it cannot,
  // and then the file goes.
  bool commit() {
    // A repeat call returns the earlier outcome: true after a rename, false after a discard, and
    // errno is left untouched.
    if (temporary_.empty()) return committed_;
    // fsync comes before rename so that the target name never points at data that has not reached
    // the disk.
    if (::fsync(fd_.get()) != 0 || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
      // Saved because the unlink in discard() may overwrite errno.
      const int code = errno;
      discard();
      errno = code;
      return false;
    }
    temporary_.clear();
    committed_ = true;
    return true;
  }
  void discard() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
  }

 private:
  bool refuse(std::string* error, int code, const char* why) {
    if (error) *error = target_.string() + ": " + (why ? why : std::strerror(code));
    errno = code;
    return false;
  }

  std::filesystem::path target_, temporary_;
  UniqueFd fd_;
  bool committed_ = false;
};

struct LzHandle {
  UniqueFd fd;
  // For writing: the file that takes the target's place once a copy into it succeeded.
  std::unique_ptr<Replacement> replacement;
  // Set by LZCopy after a failed copy. LZClose then skips the commit, and the Replacement removes
  // its temporary when it is destroyed.
  bool copyFailed = false;
  bool forWriting = false;
  bool compressed = false;
  // stored, size and compressed come from the header of a reading handle. mode holds the source's
  // permission bits, which LZCopy applies to the output.
  char stored = 0;
  std::uint32_t size = 0;
  mode_t mode = 0;
};

std::mutex gLzTableMutex;
// Holds shared_ptr values, so a record that another thread closes stays alive while lzFind's
// caller still uses it.
std::map<INT, std::shared_ptr<LzHandle>> gLzTable;
INT gLzNextHandle = 0;

std::shared_ptr<LzHandle> lzFind(INT handle) {
  std::lock_guard lock(gLzTableMutex);
  auto it = gLzTable.find(handle);
  return it == gLzTable.end() ? nullptr : it->second;
}

// Skips handles in use and wraps from 0x7FFFFFFF to 0, so a handle is never negative. For example,
// with next at 5 and 5 taken, this returns 6 and leaves next at 7.
INT lzAdd(std::shared_ptr<LzHandle> file) {
  std::lock_guard lock(gLzTableMutex);
  while (gLzTable.count(gLzNextHandle)) gLzNextHandle = gLzNextHandle == 0x7FFFFFFF ? 0 : gLzNextHandle + 1;
  INT handle = gLzNextHandle;
  gLzNextHandle = gLzNextHandle == 0x7FFFFFFF ? 0 : gLzNextHandle + 1;
  gLzTable[handle] = std::move(file);
  return handle;
}

// Reads until `size` bytes or the end; -1 on a read error.
ssize_t readFully(int fd, void* data, std::size_t size) {
  // A count below `size` means the end of the file was reached; EINTR is retried.
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, static_cast<char*>(data) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool writeFully(int fd, const void* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, static_cast<const char*>(data) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write returning 0 counts as failure, so the loop cannot spin forever.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

struct LzHeader {
  bool compressed = false;  // the magic is there
  bool complete = false;    // all 14 bytes are there
  char mode = 0;
  char stored = 0;
  std::uint32_t size = 0;
};

// A partial header is still recognised. With 9 bytes, compressed and mode are set but complete
// stays false. With fewer than 8 bytes, or a magic that differs, compressed is false.
LzHeader parseLzHeader(const std::uint8_t* bytes, std::size_t length) {
  LzHeader header;
  if (length < kLzMagic.size() || !std::equal(kLzMagic.begin(), kLzMagic.end(), bytes)) return header;
  header.compressed = true;
  if (length > 8) header.mode = static_cast<char>(bytes[8]);
  if (length > 9) header.stored = static_cast<char>(bytes[9]);
  if (length >= kLzHeaderBytes) {
    header.complete = true;
    header.size = loadLe32(bytes + 10);
  }
  return header;
}

// The memset zeroes szPathName, and at most OFS_MAXPATHNAME - 1 bytes are copied into it, so the
// path always ends in a NUL.
void fillOpenInfo(OFSTRUCT* info, const std::string& path, int error) {
  if (!info) return;
  std::memset(info, 0, sizeof *info);
  info->cBytes = sizeof *info;
  info->fFixedDisk = 1;
  info->nErrCode = static_cast<WORD>(error);
  std::size_t n = std::min(path.size(), OFS_MAXPATHNAME - 1);
  std::memcpy(info->szPathName, path.data(), n);
}

// Fixed input and output buffers over two descriptors.
class LzStreams {
 public:
  LzStreams(int in, int out) : in_(in), out_(out), inBuf_(kLzIoBytes), outBuf_(kLzIoBytes) {}

  // False at the end or on a read error (then readFailed()).
  bool get(std::uint8_t& byte) {
    // refill() returns false both at the end and on a read error; readFailed() tells the two
    // apart.
    if (inPos_ == inEnd_ && !refill()) return false;
    byte = inBuf_[inPos_++];
    return true;
  }
  void put(std::uint8_t byte) {
    // The flush result is not needed here because writeFailed_ stays set, and LZCopy checks it
    // after its final flush.
    if (outUsed_ == outBuf_.size()) flush();
    outBuf_[outUsed_++] = byte;
  }
  bool flush() {
    if (outUsed_ && !writeFailed_ && !writeFully(out_, outBuf_.data(), outUsed_)) writeFailed_ = true;
    written_ += outUsed_;
    outUsed_ = 0;
    return !writeFailed_;
  }
  // Passes the rest of the input through unchanged.
  void copyRest() {
    // Writes straight from the input buffer, so nothing may be waiting in outBuf_ when this is
    // called; LZCopy calls it before any put().
    while (refill()) {
      if (!writeFully(out_, inBuf_.data(), inEnd_)) {
        writeFailed_ = true;
        return;
      }
      written_ += inEnd_;
      inPos_ = inEnd_;
    }
  }
  bool readFailed() const { return readFailed_; }
  bool writeFailed() const { return writeFailed_; }
  std::uint64_t written() const { return written_; }

 private:
  // readFully fills the whole buffer unless it meets the end of the file, so a short refill means
  // the input is exhausted.
  bool refill() {
    ssize_t n = readFully(in_, inBuf_.data(), inBuf_.size());
    if (n < 0) readFailed_ = true;
    inPos_ = 0;
    inEnd_ = n > 0 ? static_cast<std::size_t>(n) : 0;
    return inEnd_ > 0;
  }

  int in_, out_;
  std::vector<std::uint8_t> inBuf_, outBuf_;
  std::size_t inPos_ = 0, inEnd_ = 0, outUsed_ = 0;
  bool readFailed_ = false, writeFailed_ = false;
  std::uint64_t written_ = 0;
};

// Stops at the stated size; an early end of the stream leaves `remaining` above 0.
void expandLzss(LzStreams& io, std::uint32_t size, std::uint32_t& remaining) {
  std::array<std::uint8_t, kLzWindow> window;
  // Spaces match the 4096 spaces that LzEncoder places before its input, so a match into the
  // untouched window gives the same bytes on both sides.
  window.fill(' ');
  std::size_t r = kLzFirstWrite;
  remaining = size;
  auto emit = [&](std::uint8_t c) {
    io.put(c);
    window[r] = c;
    r = (r + 1) & kLzWindowMask;
    --remaining;
  };
  std::uint8_t control = 0;
  // Each control byte covers up to 8 items, bit 0 first. A set bit means a literal byte; a clear
  // bit means a 2-byte match.
  while (remaining > 0 && io.get(control)) {
    for (int bit = 0; bit < 8 && remaining > 0; ++bit) {
      std::uint8_t b0 = 0, b1 = 0;
      if (control & (1u << bit)) {
        if (!io.get(b0)) return;
        emit(b0);
        continue;
      }
      // A stream that ends inside an item returns with remaining above 0, which LZCopy reports as
      // LZERROR_READ.
      if (!io.get(b0) || !io.get(b1)) return;
      // Example: b0 = 0x34 and b1 = 0x5F give offset 0x534 = 1332 and length 15 + 3 = 18.
      std::size_t offset = b0 | ((b1 & 0xF0u) << 4);
      std::size_t length = (b1 & 0x0Fu) + kLzMinMatch;
      // Copies one byte at a time through the window, so a source just behind r repeats bytes
      // written by this same match. Match bytes past the stated size are dropped.
      for (std::size_t i = 0; i < length && remaining > 0; ++i) emit(window[(offset + i) & kLzWindowMask]);
    }
  }
}

// Clamped so that a copy larger than the LONG range never looks like a negative error code.
LONG toCopyResult(std::uint64_t written) {
  return static_cast<LONG>(std::min<std::uint64_t>(written, 0x7FFFFFFF));
}

// Greedy LZSS over the input with 4096 spaces before it, which is what the
// window holds at the start; a match source less than 4096 bytes back is
// exactly what the expansion reads, its overlap with the bytes being written
// included.
class LzEncoder {
 public:
  // head_ holds -1 for an empty chain. prev_ is indexed by position modulo 4096, so a chain link
  // is only good for positions less than 4096 apart.
  explicit LzEncoder(std::function<void(const std::uint8_t*, std::size_t)> sink)
      : sink_(std::move(sink)), buf_(kLzWindow, ' '), head_(kHashSize, -1), prev_(kLzWindow, -1) {
    pos_ = kLzWindow;
  }

  void feed(const std::uint8_t* data, std::size_t size) {
    buf_.insert(buf_.end(), data, data + size);
    encode(false);
  }
  void finish() {
    encode(true);
    if (groupItems_) closeGroup();
    flushOut();
  }

 private:
  static constexpr std::size_t kHashBits = 13;
  static constexpr std::size_t kHashSize = std::size_t{1} << kHashBits;
  static constexpr int kChainDepth = 128;

  // Absolute index one past the last buffered byte. at() takes absolute indices and needs a >=
  // base_.
  std::int64_t end() const { return base_ + static_cast<std::int64_t>(buf_.size()); }
  std::uint8_t at(std::int64_t a) const { return buf_[static_cast<std::size_t>(a - base_)]; }
  // Hashes the three bytes starting at a, which needs a + 2 < end(). The packed value is
  // multiplied and its top 13 bits are kept.
  std::size_t hashAt(std::int64_t a) const {
    std::uint32_t v = (std::uint32_t{at(a)} << 16) | (std::uint32_t{at(a + 1)} << 8) | at(a + 2);
    return (v * 2654435761u) >> (32 - kHashBits);
  }
  void insertBefore(std::int64_t limit) {
    // The last two buffered positions wait here until more input arrives, because inserted_ does
    // not pass them. The leading spaces get inserted too, so input can match against them.
    for (; inserted_ < limit && inserted_ + 2 < end(); ++inserted_) {
      std::size_t h = hashAt(inserted_);
      prev_[static_cast<std::size_t>(inserted_) & kLzWindowMask] = head_[h];
      head_[h] = inserted_;
    }
  }

  void encode(bool last) {
    // Without `last`, encoding stops with fewer than 18 bytes unread, so every match can still
    // reach full length once more input comes.
    while (pos_ < end() && (last || end() - pos_ >= static_cast<std::int64_t>(kLzMaxMatch))) {
      insertBefore(pos_);
      std::size_t limit = static_cast<std::size_t>(std::min<std::int64_t>(kLzMaxMatch, end() - pos_));
      std::size_t best = 0;
      std::int64_t bestFrom = 0;
      // Fewer than 3 bytes left cannot form a match, so they go out as literals.
      if (limit >= kLzMinMatch) {
        std::int64_t candidate = head_[hashAt(pos_)];
        // Every candidate was inserted before pos_ and lies less than 4096 back, because older
        // entries in head_ and prev_ are rejected by this distance test. This also means at() is
        // never asked for anything before base_.
        for (int depth = 0; candidate >= 0 && candidate < pos_ &&
                            pos_ - candidate < static_cast<std::int64_t>(kLzWindow) && depth < kChainDepth;
             ++depth) {
          std::size_t n = 0;
          while (n < limit &&
                 at(candidate + static_cast<std::int64_t>(n)) == at(pos_ + static_cast<std::int64_t>(n)))
            ++n;
          if (n > best) {
            best = n;
            bestFrom = candidate;
            // A match of `limit` bytes cannot be beaten, so the search stops there.
            if (n == limit) break;
          }
          std::int64_t next = prev_[static_cast<std::size_t>(candidate) & kLzWindowMask];
          // A prev_ slot reused by a newer position at the same index modulo 4096 yields next >=
          // candidate. The rest of that chain is lost, so the walk ends.
          if (next >= candidate) break;
          candidate = next;
        }
      }
      if (best >= kLzMinMatch) {
        // Example: bestFrom = 4100, the fifth input byte, gives (4100 - 16) & 4095 = 4084. That is
        // where the expansion wrote the byte, so b0 = 0xF4 and the high nibble of b1 is 0xF0.
        std::size_t offset =
            static_cast<std::size_t>(bestFrom - static_cast<std::int64_t>(kLzWindow - kLzFirstWrite)) &
            kLzWindowMask;
        item(false, static_cast<std::uint8_t>(offset & 0xFF),
             static_cast<std::uint8_t>(((offset >> 4) & 0xF0) | (best - kLzMinMatch)));
        pos_ += static_cast<std::int64_t>(best);
      } else {
        item(true, at(pos_), 0);
        ++pos_;
      }
    }
    // Keep the window and the unread rest; drop what lies before.
    std::int64_t keepFrom = pos_ - static_cast<std::int64_t>(kLzWindow);
    // Trims only once 64 KiB lies before the window, so the cost of erasing is spread out; base_
    // keeps absolute indices valid.
    if (keepFrom - base_ >= static_cast<std::int64_t>(kLzIoBytes)) {
      buf_.erase(buf_.begin(), buf_.begin() + (keepFrom - base_));
      base_ = keepFrom;
    }
  }

  void item(bool literal, std::uint8_t b0, std::uint8_t b1) {
    // The first item of a group reserves its control byte. A literal then sets bit groupItems_,
    // which is the order the expansion reads.
    if (groupItems_ == 0) {
      controlAt_ = out_.size();
      out_.push_back(0);
    }
    if (literal) {
      out_[controlAt_] |= static_cast<std::uint8_t>(1u << groupItems_);
      out_.push_back(b0);
    } else {
      out_.push_back(b0);
      out_.push_back(b1);
    }
    if (++groupItems_ == 8) closeGroup();
  }
  // Output is flushed only at group boundaries, so controlAt_ never points at a byte that has
  // already gone to the sink.
  void closeGroup() {
    groupItems_ = 0;
    if (out_.size() >= kLzIoBytes) flushOut();
  }
  void flushOut() {
    if (!out_.empty()) sink_(out_.data(), out_.size());
    out_.clear();
  }

  std::function<void(const std::uint8_t*, std::size_t)> sink_;
  std::vector<std::uint8_t> buf_;  // bytes from absolute index base_ on
  std::int64_t base_ = 0;
  std::int64_t pos_ = 0;
  std::int64_t inserted_ = 0;
  // head_ holds the newest position for each hash, and prev_ the position before it with the same
  // hash.
  std::vector<std::int64_t> head_, prev_;
  std::vector<std::uint8_t> out_;
  std::size_t controlAt_ = 0;
  int groupItems_ = 0;
};

// The mode is always 'A', the only one that LZOpenFileA accepts.
std::array<std::uint8_t, kLzHeaderBytes> lzHeaderBytes(char stored, std::uint32_t size) {
  std::array<std::uint8_t, kLzHeaderBytes> header{};
  std::copy(kLzMagic.begin(), kLzMagic.end(), header.begin());
  header[8] = static_cast<std::uint8_t>(kLzModeA);
  header[9] = static_cast<std::uint8_t>(stored);
  storeLe32(header.data() + 10, size);
  return header;
}

bool lzFail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

}  // namespace

INT LZOpenFileA(const char* fileName, OFSTRUCT* reOpenBuffer, WORD style) {
  // Only OF_READ and OF_CREATE are accepted.
  if (!fileName || (style != OF_READ && style != OF_CREATE)) return LZERROR_BADVALUE;
  auto path = mapSystemPath(fileName);
  // A name that cannot be mapped is reported as not found.
  if (!path) {
    fillOpenInfo(reOpenBuffer, fileName, ERROR_FILE_NOT_FOUND);
    return LZERROR_BADINHANDLE;
  }
  auto file = std::make_shared<LzHandle>();
  file->forWriting = style == OF_CREATE;
  // Neither side ever blocks on a FIFO or a device: both are refused.
  bool opened = false;
  // Creating leaves the target untouched until a copy commits or the handle closes.
  if (file->forWriting) {
    file->replacement = std::make_unique<Replacement>();
    opened = file->replacement->create(*path, nullptr);
  } else {
    file->fd = openRegularFile(*path, O_RDONLY);
    opened = static_cast<bool>(file->fd);
  }
  struct stat st {};
  if (opened && !file->forWriting && ::fstat(file->fd.get(), &st) != 0) opened = false;
  if (!opened) {
    // EINVAL and EISDIR, which Replacement::create sets for a non-regular target, are reported as
    // access denied.
    fillOpenInfo(reOpenBuffer, path->string(),
                 errno == EINVAL || errno == EISDIR ? static_cast<int>(ERROR_ACCESS_DENIED)
                                                    : static_cast<int>(systemErrorFromErrno(errno)));
    return LZERROR_BADINHANDLE;
  }
  fillOpenInfo(reOpenBuffer, path->string(), 0);
  // On these early returns the record is never added to the table, so it goes away with `file`.
  if (!file->forWriting) {
    file->mode = st.st_mode & 07777;
    std::uint8_t bytes[kLzHeaderBytes];
    ssize_t n = readFully(file->fd.get(), bytes, sizeof bytes);
    if (n < 0) return LZERROR_READ;
    LzHeader header = parseLzHeader(bytes, static_cast<std::size_t>(n));
    // A magic followed by fewer than 14 bytes is a read error; a file without the magic, including
    // one shorter than 8 bytes, is read as plain data.
    if (header.compressed && !header.complete) return LZERROR_READ;
    if (header.compressed && header.mode != kLzModeA) return LZERROR_UNKNOWNALG;
    if (header.compressed) {
      file->compressed = true;
      file->stored = header.stored;
      file->size = header.size;
    } else if (::lseek(file->fd.get(), 0, SEEK_SET) != 0) {
      return LZERROR_READ;
    }
  }
  return lzAdd(std::move(file));
}

LONG LZCopy(INT source, INT destination) {
  auto in = lzFind(source);
  if (!in || in->forWriting) return LZERROR_BADINHANDLE;
  auto out = lzFind(destination);
  if (!out || !out->forWriting) return LZERROR_BADOUTHANDLE;
  const LONG result = [&]() -> LONG {
    try {
      // Kept, so an installer copied or expanded stays runnable.
      if (::fchmod(out->replacement->fd(), in->mode) != 0) return LZERROR_WRITE;
      // The source's permission bits go onto the replacement first; a failure there returns
      // LZERROR_WRITE.
      LzStreams io(in->fd.get(), out->replacement->fd());
      std::uint32_t remaining = 0;
      // A compressed source expands up to its stated size and ignores any bytes after that; a
      // plain one is copied whole.
      if (in->compressed)
        expandLzss(io, in->size, remaining);
      else
        io.copyRest();
      io.flush();
      // A read error is reported before a write error, and a stream cut short before the stated
      // size counts as a read error.
      if (io.readFailed()) return LZERROR_READ;
      if (io.writeFailed()) return LZERROR_WRITE;
      if (remaining > 0) return LZERROR_READ;
      return toCopyResult(io.written());
    } catch (const std::bad_alloc&) {
      // The 64 KiB stream buffers can fail to allocate.
      return LZERROR_GLOBALLOC;
    }
  }();
  // Once a copy into this handle has failed, later copies into it report their own result but
  // never commit.
  if (result < 0 || out->copyFailed) {
    // What stood at the target stays; the partial output goes at the close.
    out->copyFailed = true;
    return result;
  }
  // A failed rename or fsync discards the temporary and returns LZERROR_WRITE.
  return out->replacement->commit() ? result : LZERROR_WRITE;
}

// The record is taken out under the lock and committed outside it, so a slow fsync does not hold
// up other handles. With copyFailed set, the Replacement unlinks its temporary when the last
// reference goes.
void LZClose(INT file) {
  std::shared_ptr<LzHandle> closing;
  {
    std::lock_guard lock(gLzTableMutex);
    auto it = gLzTable.find(file);
    if (it == gLzTable.end()) return;
    closing = std::move(it->second);
    gLzTable.erase(it);
  }
  // A target closed without a copy is created empty, as an open for creating promises.
  if (closing->replacement && !closing->copyFailed) closing->replacement->commit();
}

INT GetExpandedNameA(const char* source, char* buffer) {
  if (!source || !buffer) return LZERROR_BADVALUE;
  std::string name(source);
  // The buffer gets the source name first, so every early return leaves it unchanged; it must hold
  // the source name and its NUL.
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  auto path = mapSystemPath(name);
  if (!path) return LZERROR_BADINHANDLE;
  const UniqueFd fd = openRegularFile(*path, O_RDONLY);
  if (!fd) return LZERROR_BADINHANDLE;
  std::uint8_t bytes[kLzHeaderBytes];
  ssize_t n = readFully(fd.get(), bytes, sizeof bytes);
  if (n < 0) return LZERROR_BADINHANDLE;
  LzHeader header = parseLzHeader(bytes, static_cast<std::size_t>(n));
  // The name stays as it is when the file is not compressed, when its header is too short to hold
  // the stored character, or when the name does not end in '_'.
  if (!header.compressed || n < 10 || name.empty() || name.back() != '_') return TRUE;
  name.pop_back();
  // A stored value of 0 only drops the '_'. Otherwise, "SETUP.EX_" with 'E' gives "SETUP.EXE", and
  // "setup.ex_" gives "setup.exe" because the last letter, 'x', is lower case.
  if (header.stored != 0) {
    char stored = header.stored;
    // The case of the name's last letter, looked for within its own component.
    for (auto it = name.rbegin(); it != name.rend() && *it != '\\' && *it != '/'; ++it) {
      unsigned char c = static_cast<unsigned char>(*it);
      if (std::isalpha(c)) {
        // Only lowers the case; a lower-case stored character stays lower case whatever the name
        // holds.
        if (std::islower(c)) stored = static_cast<char>(std::tolower(static_cast<unsigned char>(stored)));
        break;
      }
    }
    name.push_back(stored);
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return TRUE;
}

bool isLzCompressedFile(const std::string& fileName) {
  auto path = mapSystemPath(fileName);
  const UniqueFd fd = path ? openRegularFile(*path, O_RDONLY) : UniqueFd();
  std::uint8_t bytes[kLzMagic.size()];
  // Only the 8 magic bytes are read; a shorter file, an unmappable name or an unopenable file
  // gives false.
  return fd && readFully(fd.get(), bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes) &&
         parseLzHeader(bytes, sizeof bytes).compressed;
}

bool lzCompressFile(const std::string& source, const std::string& target, char stored, std::string* error) {
  auto from = mapSystemPath(source, error);
  // The target is mapped only after the source succeeded, so *error describes the first failure.
  auto to = from ? mapSystemPath(target, error) : std::nullopt;
  if (!from || !to) return false;
  std::string why;
  const UniqueFd in = openRegularFile(*from, O_RDONLY, &why);
  if (!in) return lzFail(error, "cannot open " + why);
  struct stat sourceStat {
  }, existing{};
  // The identity check that follows compares device and inode, so a link or a different spelling
  // is still caught.
  if (::fstat(in.get(), &sourceStat) != 0)
    return lzFail(error, "cannot open " + from->string() + ": " + std::strerror(errno));
  // Whatever the spelling (a link, "./", another path), the source is never its own target.
  if (::stat(to->c_str(), &existing) == 0 && existing.st_dev == sourceStat.st_dev &&
      existing.st_ino == sourceStat.st_ino)
    return lzFail(error, to->string() + " is the source itself");
  const auto tooLarge = [&] {
    return lzFail(error, from->string() + " is too large to compress (4 GiB or more)");
  };
  // Checked up front from fstat, then again while reading, in case the file grows; the size field
  // has 32 bits, so 0xFFFFFFFF bytes pass and one more is refused.
  if (static_cast<std::uint64_t>(sourceStat.st_size) > 0xFFFFFFFFu) return tooLarge();
  Replacement out;
  if (!out.create(*to, &why)) return lzFail(error, "cannot create " + why);
  // Written with size 0 first; the real size is only known after reading and is put at byte 0 by
  // pwrite, which leaves the file offset alone.
  auto header = lzHeaderBytes(stored, 0);
  bool written = writeFully(out.fd(), header.data(), header.size());
  // Once a write fails, `written` stays false and later output is skipped.
  LzEncoder encoder([&](const std::uint8_t* data, std::size_t size) {
    written = written && writeFully(out.fd(), data, size);
  });
  std::vector<std::uint8_t> chunk(kLzIoBytes);
  std::uint64_t total = 0;
  for (;;) {
    ssize_t n = readFully(in.get(), chunk.data(), chunk.size());
    // Every early return destroys `out` uncommitted, which removes its temporary and leaves the
    // target as it was.
    if (n < 0) return lzFail(error, "cannot read " + from->string() + ": " + std::strerror(errno));
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > 0xFFFFFFFFu) return tooLarge();
    encoder.feed(chunk.data(), static_cast<std::size_t>(n));
  }
  encoder.finish();
  header = lzHeaderBytes(stored, static_cast<std::uint32_t>(total));
  if (!written ||
      ::pwrite(out.fd(), header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()) ||
      !out.commit())
    return lzFail(error, "cannot write " + to->string() + ": " + std::strerror(errno));
  return true;
}

std::string lzCompress(const std::string& data, char stored) {
  // The whole input is in memory, so the header carries its final size from the start.
  auto header = lzHeaderBytes(stored, static_cast<std::uint32_t>(data.size()));
  std::string out(header.begin(), header.end());
  LzEncoder encoder([&](const std::uint8_t* bytes, std::size_t size) {
    out.append(reinterpret_cast<const char*>(bytes), size);
  });
  // Fed in the same 64 KiB pieces that lzCompressFile reads.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  for (std::size_t at = 0; at < data.size(); at += kLzIoBytes)
    encoder.feed(bytes + at, std::min(kLzIoBytes, data.size() - at));
  encoder.finish();
  return out;
}

}  // namespace wf
