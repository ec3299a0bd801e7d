/*
 * Reads a version record stored in a named section of a 64-bit little-endian ELF file. findSection
 * checks the header, finds the section table and its name table, and copies the bytes of the first
 * section whose name matches. It reports Found, None (no section table or no match) or Malformed.
 * parseRecord checks the record's header and splits its string area into name/value pairs.
 * readVersionInfo turns the two results into a VersionStatus.
 */
#include "platform/version_info.h"

#include <elf.h>

#include <cstring>
#include <optional>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/version_stamp.h"
#include "bounded_file.h"

namespace wf {
namespace {

// Far above any real record or section-name table; keeps garbage sizes from
// turning into huge allocations.
constexpr std::uint64_t kMaxRecordBytes = 64 * 1024;
constexpr std::uint64_t kMaxNameTableBytes = 1024 * 1024;

enum class Scan { Found, None, Malformed };

struct SectionBytes {
  Scan scan = Scan::Malformed;
  std::vector<char> bytes;
};

SectionBytes findSection(const BoundedFile& file, const char* wanted) {
  SectionBytes result;
  Elf64_Ehdr eh;
  if (!file.read(0, &eh, sizeof eh)) return result;
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_shentsize != sizeof(Elf64_Shdr))
    return result;
  if (eh.e_shoff == 0) {
    result.scan = Scan::None;  // no section table at all
    return result;
  }
  auto section = [&](std::uint64_t index, Elf64_Shdr& out) {
    return file.read(eh.e_shoff + index * sizeof(Elf64_Shdr), &out, sizeof out);
  };
  // Counts too large for the header live in the first section entry.
  Elf64_Shdr first;
  if (!section(0, first)) return result;
  // By the ELF rules, an e_shnum of zero means the real count is in section 0's sh_size, and
  // SHN_XINDEX means the name-table index is in its sh_link.
  std::uint64_t count = eh.e_shnum ? eh.e_shnum : first.sh_size;
  std::uint64_t nameIndex = eh.e_shstrndx == SHN_XINDEX ? first.sh_link : eh.e_shstrndx;
  // Checked by division and subtraction so a huge count cannot overflow. For example, a 4096-byte
  // file holds at most 64 section entries of 64 bytes, and e_shoff must leave room for all of
  // them.
  if (count > file.size() / sizeof(Elf64_Shdr) || eh.e_shoff > file.size() - count * sizeof(Elf64_Shdr) ||
      nameIndex >= count)
    return result;

  Elf64_Shdr names;
  if (!section(nameIndex, names) || names.sh_type == SHT_NOBITS || names.sh_size == 0 ||
      names.sh_size > kMaxNameTableBytes)
    return result;
  std::vector<char> nameTable(names.sh_size);
  if (!file.read(names.sh_offset, nameTable.data(), names.sh_size)) return result;
  nameTable.back() = '\0';  // a name running off the end stops there

  const std::size_t wantedLength = std::strlen(wanted);
  for (std::uint64_t i = 0; i < count; ++i) {
    Elf64_Shdr sh;
    if (!section(i, sh)) return result;
    // sh_name is an offset into the name table; one past its end makes the whole file Malformed
    // instead of skipping that section.
    if (sh.sh_name >= nameTable.size()) return result;
    const char* name = nameTable.data() + sh.sh_name;
    if (std::strlen(name) != wantedLength || std::memcmp(name, wanted, wantedLength) != 0) continue;
    // A matching section that has no file bytes, or is over the record limit, makes the scan
    // Malformed; later sections with the same name are never looked at.
    if (sh.sh_type == SHT_NOBITS || sh.sh_size > kMaxRecordBytes) return result;
    result.bytes.resize(sh.sh_size);
    if (!file.read(sh.sh_offset, result.bytes.data(), sh.sh_size)) return result;
    result.scan = Scan::Found;
    return result;
  }
  result.scan = Scan::None;
  return result;
}

std::optional<VersionInfo> parseRecord(const std::vector<char>& bytes) {
  using version_stamp::Header;
  Header h;
  if (bytes.size() < sizeof h) return std::nullopt;
  std::memcpy(&h, bytes.data(), sizeof h);
  // stringBytes is checked against the bytes after the header, so end below stays inside bytes.
  if (std::memcmp(h.magic, version_stamp::kMagic, sizeof h.magic) != 0 ||
      h.layout != version_stamp::kLayout || h.stringBytes == 0 || h.stringBytes > bytes.size() - sizeof h)
    return std::nullopt;

  VersionInfo info{h.fileVersionMS, h.fileVersionLS, h.productVersionMS, h.productVersionLS, {}};
  const char* at = bytes.data() + sizeof h;
  const char* end = at + h.stringBytes;
  // Reads one NUL-terminated string from [at, end) and moves past it; returns false when no NUL
  // remains, so an unterminated area is Malformed.
  auto next = [&](std::string& out) {
    const void* nul = std::memchr(at, '\0', std::size_t(end - at));
    if (!nul) return false;
    out.assign(at, static_cast<const char*>(nul));
    at = static_cast<const char*>(nul) + 1;
    return true;
  };
  for (;;) {
    std::string name, value;
    if (!next(name)) return std::nullopt;
    // An empty name ends the list, while a value may be empty; for example "a\0b\0\0" gives the
    // single pair a=b.
    if (name.empty()) return info;
    if (!next(value)) return std::nullopt;
    info.strings.emplace_back(std::move(name), std::move(value));
  }
}

}  // namespace

// When names repeat, the first match wins; names are compared ignoring ASCII case.
const std::string* VersionInfo::value(std::string_view name) const {
  for (const auto& [key, text] : strings)
    if (equalsIgnoringAsciiCase(key, name)) return &text;
  return nullptr;
}

VersionRead readVersionInfo(const std::filesystem::path& path) {
  VersionRead result;
  const auto file = BoundedFile::open(path);
  if (!file) return result;
  auto section = findSection(*file, version_stamp::kSectionName);
  switch (section.scan) {
    case Scan::None:
      result.status = VersionStatus::None;
      return result;
    case Scan::Malformed:
      result.status = VersionStatus::Malformed;
      return result;
    case Scan::Found:
      break;
  }
  auto info = parseRecord(section.bytes);
  result.status = info ? VersionStatus::Found : VersionStatus::Malformed;
  if (info) result.info = std::move(*info);
  return result;
}

}  // namespace wf
