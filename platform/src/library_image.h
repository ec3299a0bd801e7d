#pragma once
// The dynamic loader maps a library's segments as its headers place them,
// whatever the file's size: touching a page past the end of a cut file kills
// the process (SIGBUS). A library is looked at before it is loaded.
#include <filesystem>
#include <optional>
#include <string>

namespace wf {

// Why loading `library` would map bytes its file, or the file of a library
// it needs (found where the loader would look: its run path and
// LD_LIBRARY_PATH, in the loader's order, an empty entry being the current
// directory), does not have, or why such a file lost its end: "<file>:
// cut short at <size> bytes: its segments end at byte <n>" (or its ELF
// header, program headers, section headers), behind "<library>: needs " for
// a needed one.
// None when it can be mapped whole, when it is loaded already, and when it
// is no 64-bit little-endian ELF file: the loader refuses that from what it
// reads, never mapping it.
std::optional<std::string> libraryImageFault(const std::filesystem::path& library);

}  // namespace wf
