/*
 * Opens a regular file once, takes its size from fstat at that moment, and serves reads of exact
 * ranges through pread at absolute offsets. Because pread does not move a shared file position,
 * reads at different offsets do not disturb one another.
 */
#include "bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/regular_file.h"

namespace wf {

std::optional<BoundedFile> BoundedFile::open(const std::filesystem::path& path, std::string* error) {
  UniqueFd fd = openRegularFile(path, O_RDONLY, error);
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    if (error) *error = path.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // The size is fixed here. Later reads are checked against it, not against the file as it is by
  // then.
  return BoundedFile(std::move(fd), static_cast<std::uint64_t>(st.st_size));
}

bool BoundedFile::read(std::uint64_t offset, void* out, std::uint64_t length) const {
  // Written as a subtraction so offset + length cannot overflow: size 100, offset 90, length 20
  // gives 20 > 10, refused.
  if (offset > size_ || length > size_ - offset) return false;
  auto* dst = static_cast<char*>(out);
  while (length > 0) {
    const ssize_t n = ::pread(fd_.get(), dst, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before the range was filled, so the read fails rather than
    // returning part of it.
    if (n <= 0) return false;
    dst += n;
    offset += static_cast<std::uint64_t>(n);
    length -= static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace wf
