// wfreg: looks at and changes the registry from the shell.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry_key.h"

namespace {

using namespace wf;

// Exit code 1 means a registry call failed and 2 means a bad command line, so a shell script can
// tell them apart.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Prints the optional reason, then the whole synopsis, to stderr, and returns kUsage so callers
// can write return usage(...).
int usage(const char* why = nullptr) {
  if (why) std::fprintf(stderr, "wfreg: %s\n", why);
  std::fprintf(stderr,
               "usage: wfreg dump [key]\n"
               "       wfreg get <key> <name>\n"
               "       wfreg set <key> <name> sz|expand_sz|dword|binary <value>\n"
               "       wfreg delete <key> [name]   (without a name: the key and all below it)\n"
               "keys start with HKEY_CURRENT_USER (HKCU) or HKEY_LOCAL_MACHINE (HKLM), e.g.\n"
               "HKCU\\Software\\Corvane\\Wrenfield\\1.0\\Settings; \"\" names the default value\n");
  return kUsage;
}

// Uses the text from registryFailureReason when there is one; otherwise only the numeric code is
// shown.
int failed(const std::string& what, LONG code) {
  const std::string why = registryFailureReason();
  if (why.empty()) {
    std::fprintf(stderr, "wfreg: %s: error %d\n", what.c_str(), static_cast<int>(code));
  } else {
    std::fprintf(stderr, "wfreg: %s: %s (error %d)\n", what.c_str(), why.c_str(), static_cast<int>(code));
  }
  return kFailed;
}

struct KeyPath {
  HKEY root;
  std::string sub;  // below the root, possibly empty
};

// Splits at the first backslash and looks up the part before it as the root: "HKCU\Software\X"
// gives root HKCU and sub "Software\X", while plain "HKLM" gives find() npos, so the whole text
// names the root and sub stays empty. An unknown root gives nullopt.
std::optional<KeyPath> parseKey(std::string_view text) {
  auto sep = text.find('\\');
  const auto root = registryRootByName(text.substr(0, sep));
  if (!root) return std::nullopt;
  return KeyPath{*root,
                 std::string(sep == std::string_view::npos ? std::string_view() : text.substr(sep + 1))};
}

// argc and argv hold only the arguments after the command word. With no key, HKCU is dumped and
// then HKLM; the first failure returns before anything is printed.
int dump(int argc, char** argv) {
  if (argc > 1) return usage("dump takes at most one key");
  std::string text;
  if (argc == 0) {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      std::string part;
      // A null subkey dumps the whole root.
      if (LONG r = registryDump(root, nullptr, &part); r != ERROR_SUCCESS) return failed("dump", r);
      text += part;
    }
  } else {
    auto key = parseKey(argv[0]);
    if (!key) return usage("unknown root key");
    if (LONG r = registryDump(key->root, key->sub.c_str(), &text); r != ERROR_SUCCESS)
      return failed(argv[0], r);
  }
  // fwrite writes exactly text.size() bytes, even if the text holds NUL bytes.
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int get(int argc, char** argv) {
  if (argc != 2) return usage("get needs a key and a value name");
  auto path = parseKey(argv[0]);
  if (!path) return usage("unknown root key");
  RegistryKey key;
  if (LONG r = RegOpenKeyExA(path->root, path->sub.c_str(), 0, KEY_READ, key.out()); r != ERROR_SUCCESS)
    return failed(argv[0], r);
  // First query with a null buffer, which reports only the type and the needed size; the buffer is
  // then sized and a second query fills it. If the value is missing, the first call fails and that
  // code is reported.
  DWORD type = 0, size = 0;
  LONG r = RegQueryValueExA(key.get(), argv[1], nullptr, &type, nullptr, &size);
  std::string data(size, '\0');
  if (r == ERROR_SUCCESS)
    r = RegQueryValueExA(key.get(), argv[1], nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  if (r != ERROR_SUCCESS) return failed(std::string(argv[0]) + " " + argv[1], r);
  // The second query sets size to the bytes it actually wrote, so the string is trimmed to the
  // real data.
  data.resize(size);
  std::printf("%s\n", registryFormatValue(type, data).c_str());
  return 0;
}

int set(int argc, char** argv) {
  if (argc != 4) return usage("set needs a key, a value name, a type and a value");
  auto path = parseKey(argv[0]);
  if (!path) return usage("unknown root key");
  // The type name and text are converted and checked before the registry is touched, so bad input
  // changes nothing.
  auto data = registryValueFromText(argv[2], argv[3]);
  if (!data) return usage("the value does not fit the type (sz, expand_sz, dword, binary)");
  RegistryKey key;
  // Opens the key, or creates any missing part of the path, before the value is written.
  if (LONG r = RegCreateKeyExA(path->root, path->sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_ALL_ACCESS, nullptr, key.out(), nullptr);
      r != ERROR_SUCCESS)
    return failed(argv[0], r);
  const LONG r =
      RegSetValueExA(key.get(), argv[1], 0, data->first, reinterpret_cast<const BYTE*>(data->second.data()),
                     static_cast<DWORD>(data->second.size()));
  return r == ERROR_SUCCESS ? 0 : failed(std::string(argv[0]) + " " + argv[1], r);
}

int remove(int argc, char** argv) {
  if (argc < 1 || argc > 2) return usage("delete needs a key and at most one value name");
  auto path = parseKey(argv[0]);
  if (!path) return usage("unknown root key");
  // A key alone deletes the key; a key and a name delete only that value.
  if (argc == 1) {
    if (path->sub.empty()) return usage("a root key cannot be deleted");
    LONG r = RegDeleteKeyA(path->root, path->sub.c_str());
    return r == ERROR_SUCCESS ? 0 : failed(argv[0], r);
  }
  RegistryKey key;
  if (LONG r = RegOpenKeyExA(path->root, path->sub.c_str(), 0, KEY_WRITE, key.out()); r != ERROR_SUCCESS)
    return failed(argv[0], r);
  const LONG r = RegDeleteValueA(key.get(), argv[1]);
  return r == ERROR_SUCCESS ? 0 : failed(std::string(argv[0]) + " " + argv[1], r);
}

}  // namespace

// Dispatches on argv[1] and passes the arguments after it, so each command sees its own first
// argument at index 0.
int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string_view command = argv[1];
  if (command == "dump") return dump(argc - 2, argv + 2);
  if (command == "get") return get(argc - 2, argv + 2);
  if (command == "set") return set(argc - 2, argv + 2);
  if (command == "delete") return remove(argc - 2, argv + 2);
  return usage("unknown command");
}
