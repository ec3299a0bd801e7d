#include "library_image.h"

#include <dlfcn.h>
#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "bounded_file.h"
#include "platform/module.h"

namespace wf {
namespace {

// Far above any real library's; keeps a damaged size from a huge allocation.
constexpr std::uint64_t kMaxDynamicEntries = 4096;
constexpr std::uint64_t kMaxNameBytes = 4096;

// Saturating: a damaged header must not wrap round to a small end.
std::uint64_t endOf(std::uint64_t offset, std::uint64_t length) {
  return length > std::numeric_limits<std::uint64_t>::max() - offset ? std::numeric_limits<std::uint64_t>::max()
                                                                     : offset + length;
}

// `part` ends where the loader reads or maps up to.
std::string cutShort(const BoundedFile& file, const char* part, std::uint64_t end) {
  return "cut short at " + std::to_string(file.size()) + " bytes: its " + part + " at byte " +
         std::to_string(end);
}

// Where the part of the file the loader touches for `segment` ends: its
// file bytes. One without any takes nothing from the file, unless its
// address lies inside a page: the loader then maps the file's page holding
// its offset and zeroes the rest of it, so that page must start in the file.
std::uint64_t fileEndOf(const Elf64_Phdr& segment) {
  if (segment.p_filesz != 0) return endOf(segment.p_offset, segment.p_filesz);
  static const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  if (segment.p_type != PT_LOAD || segment.p_vaddr % page == 0) return 0;
  return endOf(segment.p_offset / page * page, 1);
}

bool isLoaded(const char* name) {
  if (void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) {
    dlclose(handle);
    return true;
  }
  dlerror();  // nobody asks why it is not loaded
  return false;
}

struct Image {
  std::vector<Elf64_Phdr> loads;
  std::optional<Elf64_Phdr> dynamic;
};

// The segments the loader would map from `file`, into `image`; why not when
// one, or a table of headers, lies past its end. A file the loader refuses
// itself is left to it.
std::optional<std::string> readImage(const BoundedFile& file, Image& image) {
  char magic[SELFMAG];
  if (!file.read(0, magic, SELFMAG) || std::memcmp(magic, ELFMAG, SELFMAG) != 0) return std::nullopt;
  Elf64_Ehdr header;
  if (!file.read(0, &header, sizeof header)) return cutShort(file, "ELF header ends", sizeof header);
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == PN_XNUM)
    return std::nullopt;
  const std::uint64_t tableEnd = endOf(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr));
  std::vector<Elf64_Phdr> table(header.e_phnum);
  if (!file.read(header.e_phoff, table.data(), tableEnd - header.e_phoff))
    return cutShort(file, "program headers end", tableEnd);
  std::uint64_t mappedEnd = 0;
  for (const Elf64_Phdr& segment : table) {
    if (segment.p_type == PT_LOAD) image.loads.push_back(segment);
    else if (segment.p_type == PT_DYNAMIC) image.dynamic = segment;
    else continue;
    mappedEnd = std::max(mappedEnd, fileEndOf(segment));
  }
  if (mappedEnd > file.size()) return cutShort(file, "segments end", mappedEnd);
  // The linker writes them last: a library without them lost its end, and
  // with it what the loader does not map but its users read (its version).
  if (header.e_shoff != 0) {
    const std::uint64_t sectionsEnd = endOf(header.e_shoff, std::uint64_t{header.e_shnum} * header.e_shentsize);
    if (sectionsEnd > file.size()) return cutShort(file, "section headers end", sectionsEnd);
  }
  return std::nullopt;
}

// Where the bytes of `address` lie in the file; none outside every segment's file part.
std::optional<std::uint64_t> fileOffsetOf(const Image& image, std::uint64_t address) {
  for (const Elf64_Phdr& segment : image.loads)
    if (address >= segment.p_vaddr && address - segment.p_vaddr < segment.p_filesz)
      return segment.p_offset + (address - segment.p_vaddr);
  return std::nullopt;
}

struct Needs {
  std::vector<std::string> libraries;
  std::string runPath;  // DT_RUNPATH, or else DT_RPATH
  bool runPathFirst = false;  // DT_RPATH: searched before LD_LIBRARY_PATH
};

// The libraries the image names as needed, and where it says to look.
Needs needsOf(const BoundedFile& file, const Image& image) {
  Needs needs;
  if (!image.dynamic) return needs;
  std::vector<Elf64_Dyn> entries(std::min(image.dynamic->p_filesz / sizeof(Elf64_Dyn), kMaxDynamicEntries));
  if (!file.read(image.dynamic->p_offset, entries.data(), entries.size() * sizeof(Elf64_Dyn))) return needs;
  std::uint64_t strings = 0, stringBytes = 0;
  for (const Elf64_Dyn& entry : entries) {
    if (entry.d_tag == DT_NULL) break;
    if (entry.d_tag == DT_STRTAB) strings = entry.d_un.d_ptr;
    if (entry.d_tag == DT_STRSZ) stringBytes = entry.d_un.d_val;
  }
  const auto tableAt = fileOffsetOf(image, strings);
  if (!tableAt) return needs;
  const auto text = [&](std::uint64_t index) -> std::optional<std::string> {
    if (index >= stringBytes) return std::nullopt;
    std::string bytes(std::min(stringBytes - index, kMaxNameBytes), '\0');
    if (!file.read(*tableAt + index, bytes.data(), bytes.size())) return std::nullopt;
    const auto end = bytes.find('\0');
    if (end == std::string::npos) return std::nullopt;
    bytes.resize(end);
    return bytes;
  };
  bool hasRunPath = false;
  for (const Elf64_Dyn& entry : entries) {
    if (entry.d_tag == DT_NULL) break;
    if (entry.d_tag != DT_NEEDED && entry.d_tag != DT_RUNPATH && entry.d_tag != DT_RPATH) continue;
    const auto value = text(entry.d_un.d_val);
    if (!value) continue;
    if (entry.d_tag == DT_NEEDED) {
      needs.libraries.push_back(*value);
    } else if (entry.d_tag == DT_RUNPATH) {
      needs.runPath = *value;
      needs.runPathFirst = false;
      hasRunPath = true;
    } else if (!hasRunPath) {
      needs.runPath = *value;
      needs.runPathFirst = true;
    }
  }
  return needs;
}

// The directories of a list split at any of `separators`, $ORIGIN being
// `origin`, as the loader reads it: an empty list names none, an empty entry
// of a list the current directory; an entry with another token is left out.
void appendDirectories(std::string_view list, std::string_view separators, const std::filesystem::path& origin,
                       std::vector<std::filesystem::path>& dirs) {
  if (list.empty()) return;
  for (std::size_t start = 0;;) {
    const auto end = list.find_first_of(separators, start);
    std::string dir(list.substr(start, end - start));
    for (std::string_view token : {"${ORIGIN}", "$ORIGIN"})
      for (auto at = dir.find(token); at != std::string::npos; at = dir.find(token, at))
        dir.replace(at, token.size(), origin.string());
    std::error_code ec;
    if (dir.empty()) dirs.push_back(std::filesystem::current_path(ec));
    else if (dir.find('$') == std::string::npos) dirs.emplace_back(dir);
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

// The file the loader would take for `name`, needed by `library`, among the
// directories it names; none when it would come from the system's own. Like
// the loader, it searches on past a file that is missing or that may not be
// read; one that cannot be opened otherwise ends the search there.
std::optional<std::filesystem::path> neededFile(const std::string& name, const std::filesystem::path& library,
                                                const Needs& needs) {
  const auto opens = [](const std::filesystem::path& candidate) {
    return BoundedFile::open(candidate) || (errno != ENOENT && errno != EACCES);
  };
  if (name.find('/') != std::string::npos) return std::filesystem::path(name);
  std::vector<std::filesystem::path> dirs;
  const auto origin = library.parent_path();
  if (needs.runPathFirst) appendDirectories(needs.runPath, ":", origin, dirs);
  // There $ORIGIN is the program's directory, and ';' separates too.
  if (const char* env = std::getenv("LD_LIBRARY_PATH")) appendDirectories(env, ":;", moduleDirectory(), dirs);
  if (!needs.runPathFirst) appendDirectories(needs.runPath, ":", origin, dirs);
  for (const auto& dir : dirs)
    if (!dir.empty() && opens(dir / name)) return dir / name;
  return std::nullopt;
}

std::optional<std::string> faultOf(const std::filesystem::path& library, std::set<std::filesystem::path>& seen) {
  if (!seen.insert(library).second || isLoaded(library.c_str())) return std::nullopt;
  std::string error;
  const auto file = BoundedFile::open(library, &error);
  if (!file) return error;
  Image image;
  if (auto why = readImage(*file, image)) return library.string() + ": " + *why;
  const Needs needs = needsOf(*file, image);
  for (const auto& name : needs.libraries) {
    if (isLoaded(name.c_str())) continue;
    const auto needed = neededFile(name, library, needs);
    if (!needed) continue;
    if (auto why = faultOf(*needed, seen)) return library.string() + ": needs " + *why;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> libraryImageFault(const std::filesystem::path& library) {
  std::set<std::filesystem::path> seen;
  return faultOf(library, seen);
}

}  // namespace wf
