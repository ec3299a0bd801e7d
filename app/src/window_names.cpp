// Names of new and saved windows, the stored filters' names, and the
// desktop entry that opens a named window.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/wf_app.h"
#include "framework/controls.h"
#include "platform/unique_fd.h"
#include "registry_values.h"
#include "wfresdll_ids.h"

using wf::ERROR_SUCCESS;
using wf::HKEY_CURRENT_USER;
using wf::KEY_ALL_ACCESS;
using wf::REG_OPTION_NON_VOLATILE;
using wf::RegEnumKeyExA;
using wf::app::appPath;
using wf::app::Key;
using wf::app::kWindows;
using wf::app::openKey;
using wf::app::subkeyCount;
using wf::app::walkSavedCaptions;

namespace {

// Subkey under the application path that holds one key per stored filter.
constexpr const char* kFilters = "Filters";
// Upper bound on a title's length in bytes when it becomes a desktop file name.
constexpr size_t kMaxTitleBytes = 250;

// A value of a desktop entry: the format's escapes.
std::string entryValue(const std::string& text) {
  // Escapes byte by byte, so "a<tab>b" becomes the five characters a, backslash, t, b plus nothing
  // else.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One argument of an Exec line: quoted, the reserved characters escaped,
// "%" doubled; the whole then escaped again as a value.
std::string execArgument(const std::string& text) {
  // For "a$b", the quoted form is "a\$b" in quotes. entryValue then doubles the backslash, giving
  // "a\\$b" in quotes. "50%" becomes "50%%".
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return entryValue(quoted);
}

// The title is the file name of the entry, so path separators and the two dot names are rejected.
bool isFileName(const std::string& title) {
  return !title.empty() && title != "." && title != ".." && title.find('/') == std::string::npos &&
         title.size() <= kMaxTitleBytes;
}

bool writeAtomically(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path temporary = path.string() + ".tmp";
  {
    // The temporary file is created or truncated with mode 0600 and closed when this scope ends.
    wf::UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file) return false;
    size_t done = 0;
    // The loop continues after short writes until every byte is written.
    while (done < text.size()) {
      const ssize_t n = ::write(file.get(), text.data() + done, text.size() - done);
      if (n < 0) return false;
      done += static_cast<size_t>(n);
    }
    // Flushed before the rename so the target is replaced only by a complete file.
    if (::fsync(file.get()) != 0) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  // When the rename fails, the temporary file is removed and false is returned.
  if (error) std::filesystem::remove(temporary, error);
  return !error;
}

}  // namespace

CString CWFApp::GetNewWindowName() {
  Key windows;
  // A failed open leaves windows empty; then the first candidate name is returned without any
  // check.
  openKey(HKEY_CURRENT_USER, appPath(kWindows).c_str(), windows, false);
  CString name;
  for (;;) {
    // The counter advances past every name that already has a saved key. With a count of 3 and
    // WFWin4 saved, the result is WFWin5.
    name.Format("WFWin%u", ++m_windowCount);
    Key saved;
    if (!windows || !openKey(windows.get(), name, saved, false)) return name;
  }
}

BOOL CWFApp::IsDuplicateWindowName(const CString& name) {
  BOOL found = FALSE;
  walkSavedCaptions([&](HKEY, const char*, const CString& caption) {
    // Compared case-insensitively; the callback returns true exactly when this caption matched.
    found = strcasecmp(caption, name) == 0;
    return found != FALSE;
  });
  return found;
}

void CWFApp::CleanUpRegistry(const CString& name) {
  walkSavedCaptions([&](HKEY windows, const char* sub, const CString& caption) {
    // Case-sensitive here, unlike IsDuplicateWindowName, and only the first matching key is
    // deleted.
    if (std::strcmp(caption, name) != 0) return false;
    RegDeleteKeyA(windows, sub);
    return true;
  });
}

wf::HKEY CWFApp::GetFilterKey() {
  HKEY key = nullptr;
  // Creates the Filters key when it is missing. Callers hand the returned handle to a Key, which
  // takes ownership of it.
  if (RegCreateKeyExA(HKEY_CURRENT_USER, appPath(kFilters).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

// Returns the length of the longest filter name: -1 when the key is unavailable, 0 when there are
// no filters. A null list only measures.
int CWFApp::FillFilterNames(CListBox* list) {
  if (list) list->ResetContent();
  Key filters;
  *filters.out() = GetFilterKey();
  if (!filters) return -1;
  int longest = 0;
  for (DWORD i = 0;; ++i) {
    char name[260] = {};
    DWORD size = sizeof name;
    // Enumeration stops at the first index that does not succeed.
    if (RegEnumKeyExA(filters.get(), i, name, &size) != ERROR_SUCCESS) break;
    if (list) list->AddString(name);
    longest = std::max(longest, static_cast<int>(std::strlen(name)));
  }
  return longest;
}

int CWFApp::GetStoredFilterCount() {
  Key filters;
  *filters.out() = GetFilterKey();
  return filters ? static_cast<int>(subkeyCount(filters.get())) : 0;
}

BOOL CWFApp::DoesFilterExist(const CString& name) {
  Key filters;
  *filters.out() = GetFilterKey();
  Key filter;
  return filters && openKey(filters.get(), name, filter, false) ? TRUE : FALSE;
}

std::filesystem::path CWFApp::ShortcutFolder() {
  std::filesystem::path applications;
  // Checked in order: WRENFIELD_ROOT, XDG_DATA_HOME, then HOME; unset or empty variables are
  // skipped.
  if (const char* root = std::getenv("WRENFIELD_ROOT"); root && *root) {
    applications = std::filesystem::path(root) / "applications";
  } else if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
    applications = std::filesystem::path(data) / "applications";
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    applications = std::filesystem::path(home) / ".local/share/applications";
  }
  CString product;
  product.LoadString(wfresdll::IDS_PRODUCT_TITLE);
  // An empty path means no folder could be found; otherwise a subfolder named after the product
  // title is appended.
  return applications.empty() ? applications : applications / product.str();
}

BOOL CWFApp::CreateWFShortcut(const CString& name, const CString& title) {
  const std::filesystem::path folder = ShortcutFolder();
  if (folder.empty() || !isFileName(title.str())) return FALSE;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // is_directory is checked instead of the create result, because an existing folder also counts
  // as success.
  if (!std::filesystem::is_directory(folder, error)) return FALSE;
  const std::string program = m_programDir + "/wrenfld";
  std::string entry = "[Desktop Entry]\nType=Application\n";
  entry += "Name=" + entryValue(title.str()) + "\n";
  entry += "Comment=" + entryValue(title.str()) + "\n";
  // The Exec line runs the program with the window's name as its one argument, each part quoted
  // and escaped by execArgument.
  entry += "Exec=" + execArgument(program) + " " + execArgument(name.str()) + "\n";
  entry += "Path=" + entryValue(m_programDir) + "\n";
  return writeAtomically(folder / (title.str() + ".desktop"), entry) ? TRUE : FALSE;
}
