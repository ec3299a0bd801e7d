/*
 * Holds the separate start-up checks and the registry writes that follow them. These cover: the
 * platform and single-instance tests, splitting the module path into a source directory and an
 * install location, adding up the bytes the file list needs against the Windows drive's free
 * space, recording the location, and testing for products.ini and for server directory name
 * lengths. The functions share no state, and the check sequence calls them in turn.
 */
#include "setup/checks.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/process_list.h"
#include "platform/registry_key.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"
#include "setup/file_list.h"

namespace wf::setup {

namespace {

std::string upperCased(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The directory part of a module path, without its last separator.
std::string directoryPart(const std::string& modulePath) {
  // Either separator counts: "C:\cor\setup.exe" gives "C:\cor", and a bare name gives "".
  std::size_t cut = modulePath.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : modulePath.substr(0, cut);
}

// A regular file's size, or the system's error and why for any other.
std::optional<std::uint64_t> sizeOf(const std::string& name, DWORD* error, std::string* why) {
  auto path = mapSystemPath(name, why);
  if (!path) {
    *error = static_cast<DWORD>(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  const UniqueFd fd = openRegularFile(*path, O_RDONLY, why);
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) {
    // A directory, a FIFO or a device: there, but not a file to install.
    *error = errno == EINVAL ? static_cast<DWORD>(ERROR_ACCESS_DENIED) : systemErrorFromErrno(errno);
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

bool platformSupported() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

bool anotherSetupRuns() {
  auto count = countProcesses(kSetupExe);
  // A count that cannot be taken is treated as another setup. This setup counts itself, so two or
  // more means another one runs.
  return !count || *count >= 2;
}

std::string sourceDirectoryOf(const std::string& modulePath) {
  std::string dir = directoryPart(modulePath);
  if (dir.size() < 3) {
    // "C:" or "" left: the root of that drive, or of the Linux tree.
    return dir.size() == 2 && dir[1] == ':' ? dir + "\\" : modulePath.starts_with("/") ? "/" : "\\";
  }
  // The separator added is the one found at the cut, so "D:\inst\setup.exe" gives "D:\inst\" and
  // "/opt/inst/setup" gives "/opt/inst/".
  return dir + (modulePath[dir.size()] == '/' ? "/" : "\\");
}

std::string installLocationOf(const std::string& modulePath) {
  return upperCased(directoryPart(modulePath));
}

std::uint64_t freeBytesOnWindowsDrive() {
  char windows[MAX_PATH];
  // A result as large as the buffer means the name did not fit, and 0 free bytes is returned.
  if (GetWindowsDirectoryA(windows, sizeof windows) >= sizeof windows) return 0;
  char root[] = "C:\\";
  root[0] = windows[0];
  DWORD sectors = 0, bytes = 0, freeClusters = 0, total = 0;
  if (!GetDiskFreeSpaceA(root, &sectors, &bytes, &freeClusters, &total)) return 0;
  // Sectors per cluster times bytes per sector times free clusters, widened to 64 bits first so
  // the product cannot overflow: 8 × 512 × 1000 = 4,096,000.
  return std::uint64_t{sectors} * bytes * freeClusters;
}

SpaceNeeded spaceNeeded(const std::string& sourceDirectory) {
  SpaceNeeded need;
  auto list = readFileList(sourceDirectory + kFileListName);
  // When the list cannot be read, the need is 0 bytes with no missing file, so the space check
  // that follows passes.
  if (!list) return need;
  for (const std::string& file : list->files) {
    const std::string name = sourceDirectory + file;
    auto size = sizeOf(name, &need.error, &need.why);
    if (!size) {
      need.missingFile = name;
      return need;
    }
    need.bytes += *size;
    // Room for the expanded file beside the compressed one.
    if (name.back() == '_') need.bytes += *size * 5 / 2;
  }
  return need;
}

void recordInstallLocation(const std::string& location) {
  RegistryKey installation;
  // RegCreateKeyExA takes the class as a writable string, so the constant is copied into a buffer
  // first.
  char keyClass[sizeof kInstallationKeyClass];
  std::memcpy(keyClass, kInstallationKeyClass, sizeof keyClass);
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kInstallationKey, 0, keyClass, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, installation.out(), nullptr) == ERROR_SUCCESS)
    RegSetValueExA(installation.get(), "RebootFlag", 0, REG_SZ, reinterpret_cast<const BYTE*>("0"), 2);
  installation.reset();
  RegistryKey mru;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kLocationsMruKey, 0, KEY_ALL_ACCESS, mru.out()) != ERROR_SUCCESS)
    return;
  DWORD type = REG_NONE, size = 0;
  // The size is asked for first, then the value is read. The first byte of MRUList is the letter
  // of the most recent entry.
  if (RegQueryValueExA(mru.get(), "MRUList", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size > 0) {
    std::vector<BYTE> order(size);
    if (RegQueryValueExA(mru.get(), "MRUList", nullptr, &type, order.data(), &size) == ERROR_SUCCESS &&
        size > 0 && order[0] != 0) {
      const char name[2] = {static_cast<char>(order[0]), '\0'};
      // The location is zero-padded to kInstallLocationBytes and cut so that at least one NUL ends
      // it. The value keeps the type it was read with.
      std::vector<BYTE> value(kInstallLocationBytes, 0);
      std::memcpy(value.data(), location.data(),
                  std::min<std::size_t>(location.size(), kInstallLocationBytes - 1));
      RegSetValueExA(mru.get(), name, 0, type, value.data(), kInstallLocationBytes);
    }
  }
}

bool productsIniIn(const std::string& directory) {
  auto path = mapSystemPath(inDirectory(directory, "products.ini"));
  struct stat st {};
  // Only a regular file counts, so a directory named products.ini does not.
  return path && ::stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool serverDirectoryNamesFit(const std::string& directory) {
  std::size_t end = directory.size();
  // Walks the components from the last to the first, each measured without its extension. For
  // "C:\CORVANE.SRV\DATA" it checks "DATA" (4), then "CORVANE" (7), and skips "C:".
  while (end > 0) {
    std::size_t start = directory.find_last_of("\\/", end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    std::string component = directory.substr(start, end - start);
    if (std::size_t dot = component.rfind('.'); dot != std::string::npos) component.resize(dot);
    // "C:" is a drive, not a name.
    bool drive = start == 0 && component.size() == 2 && component[1] == ':';
    if (!drive && component.size() > kServerNameChars) return false;
    // Stepping to start - 1 skips the separator, and a component beginning at 0 ends the walk.
    end = start == 0 ? 0 : start - 1;
  }
  return true;
}

}  // namespace wf::setup
