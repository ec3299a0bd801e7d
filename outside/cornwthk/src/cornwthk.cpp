// The NetWare client stand-in: one world per process, read from the
// scenario on first use (or given by a test), guarded by one lock.
#include "cornwthk/cornwthk.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/module.h"
#include "platform/regular_file.h"
#include "platform/scenario.h"
#include "platform/trace.h"

namespace {

using Address = std::array<std::uint8_t, 10>;  // network, node
using wf::equalsIgnoringAsciiCase;

// A bindery object whose name is stored upper-cased. Each of its two optional properties is
// present only once set, and that presence is what NWScanProperty and NWReadPropertyValue test to
// decide whether the object has the property.
struct Object {
  NWOBJ_ID id = 0;
  std::string name;
  std::uint16_t type = 0;
  std::optional<Address> address;                     // "NET_ADDRESS"
  std::optional<std::vector<NWOBJ_ID>> queueServers;  // "Q_SERVERS"
};

// A printer run by a print server: its number, its status byte, its name and the upper-cased names
// of the queues it services, all as read from a printer line.
struct Printer {
  std::string printServer;
  std::uint8_t number = 0, status = 0;
  std::string name;
  std::vector<std::string> queues;
};

// A file server and its bindery. The version is major * 1000 + minor * 10, so the default 3120 is
// 3.12.
struct Server {
  std::string name;
  Address address{};
  std::uint16_t version = 3120;
  // In id order: ids only grow and objects are appended, so scans and
  // lookups by id search instead of walking a bindery of any size.
  std::vector<Object> objects;
  // Maps objectKey to id. addObject and NWDestroyQueue keep it in step with objects, and
  // objectNamed depends on that.
  std::unordered_map<std::string, NWOBJ_ID> idsByName;  // by objectKey
  std::vector<Printer> printers;
  // Only ever incremented, so each appended object has the highest id and objects stays sorted;
  // ids are never reused.
  NWOBJ_ID nextId = 0x01000001;
};

// A detached connection stays in the vector with attached false, so its handle is never given to
// another connection.
struct Connection {
  std::string server;
  bool attached = true, loggedIn = false, isDefault = false;
  // 0 means no level is set; a successful login fills it in.
  std::uint8_t level = 0;
  std::string user, password;
};

// A session stays in the vector after it is closed, so a session number is never reused.
struct Session {
  NWCONN_HANDLE conn = 0;
  std::string printServer;
  bool open = false;
};

// With client false, every counted call answers NW_ERR_NO_CLIENT unless a knob set for that call
// answers first.
struct World {
  bool client = false;
  std::array<std::uint8_t, 3> version{};
  std::vector<Server> servers;
  std::vector<Connection> connections;  // handle = index + 1
  std::vector<Session> sessions;        // session = index + 1
  // The code each named call is made to answer, as set by CornwthkFailCall.
  std::map<std::string, NWCCODE> failing;
  // Per-name call counts since the last load; counted calls include refused ones.
  std::map<std::string, std::uint32_t> calls;
  // Server names, one entry for each armed retry; a login removes an entry when it uses it.
  std::vector<std::string> loginRetry;
};

// Guards gWorld and gLoaded. Each exported call holds the lock for its whole run.
std::mutex gMutex;
World gWorld;
// Set even when reading fails, so a bad or missing scenario is read once and not on every call.
bool gLoaded = false;

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = wf::upperAscii(c);
  return u;
}

// Matches case-insensitively, with '?' matching any one character. '*' tries every split of the
// rest of the name, the empty run included: "P*R" against "PRINTER" tries "*" as "", "R", and so
// on until only the final "R" is left, which matches. It recurses once per character.
bool matches(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '*') {
    for (std::size_t i = 0; i <= name.size(); ++i)
      if (matches(pattern.substr(1), name.substr(i))) return true;
    return false;
  }
  if (name.empty()) return false;
  const bool one = pattern[0] == '?' || wf::upperAscii(pattern[0]) == wf::upperAscii(name[0]);
  return one && matches(pattern.substr(1), name.substr(1));
}

// Cuts the name to 47 characters and zero-fills the rest of the 48-byte field, so the copy is
// always terminated.
void copyName(char* out, std::string_view name) {
  const std::size_t n = std::min<std::size_t>(name.size(), NW_NAME - 1);
  std::memcpy(out, name.data(), n);
  std::memset(out + n, 0, NW_NAME - n);
}

// ---- Reading the world --------------------------------------------------------------

bool parseHex(std::string_view text, std::uint8_t* out, std::size_t bytes) {
  // The text must hold exactly two hex digits per byte; any extra or missing character fails.
  if (text.size() != bytes * 2) return false;
  for (std::size_t i = 0; i < bytes; ++i) {
    const std::string pair(text.substr(2 * i, 2));
    char* end = nullptr;
    const unsigned long v = std::strtoul(pair.c_str(), &end, 16);
    // strtoul would accept a leading sign or space, so the first character is checked separately.
    // A non-hex second character leaves end pointing at it, which also fails.
    if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || *end) return false;
    out[i] = static_cast<std::uint8_t>(v);
  }
  return true;
}

// "NNNNNNNN:HHHHHHHHHHHH"
bool parseAddress(std::string_view text, Address& out) {
  // The colon must sit at index 8. The exact-length check in parseHex then rejects anything after
  // the twelve node digits.
  const auto colon = text.find(':');
  return colon == 8 && parseHex(text.substr(0, 8), out.data(), 4) &&
         parseHex(text.substr(9), out.data() + 4, 6);
}

// The whole text must be one number no larger than max; trailing characters fail.
bool parseNumber(std::string_view text, unsigned long& out, int base, unsigned long max) {
  if (text.empty()) return false;
  const std::string s(text);
  char* end = nullptr;
  out = std::strtoul(s.c_str(), &end, base);
  return !*end && out <= max;
}

// "4.10" -> 4100
bool parseServerVersion(std::string_view text, std::uint16_t& out) {
  const auto dot = text.find('.');
  unsigned long major = 0, minor = 0;
  // Capping major at 60 and minor at 99 keeps the result within 16 bits: 60 * 1000 + 99 * 10 =
  // 60990.
  if (dot == std::string_view::npos || !parseNumber(text.substr(0, dot), major, 10, 60) ||
      !parseNumber(text.substr(dot + 1), minor, 10, 99))
    return false;
  out = static_cast<std::uint16_t>(major * 1000 + minor * 10);
  return true;
}

// Compares case-insensitively and returns the first match; the reader refuses a second server of
// the same name.
Server* serverNamed(World& w, std::string_view name) {
  for (Server& s : w.servers)
    if (equalsIgnoringAsciiCase(s.name, name)) return &s;
  return nullptr;
}

// The first object with an id above `after`.
std::vector<Object>::iterator objectsAfter(Server& s, NWOBJ_ID after) {
  // Relies on objects being sorted by id, so the search takes log time whatever the size of the
  // bindery.
  return std::upper_bound(s.objects.begin(), s.objects.end(), after,
                          [](NWOBJ_ID id, const Object& o) { return id < o.id; });
}

Object* objectById(Server& s, NWOBJ_ID id) {
  const auto at = std::lower_bound(s.objects.begin(), s.objects.end(), id,
                                   [](const Object& o, NWOBJ_ID wanted) { return o.id < wanted; });
  // lower_bound finds where the id would be; the equality check turns "no such id" into null.
  return at != s.objects.end() && at->id == id ? &*at : nullptr;
}

// An object's type and upper-cased name as one key.
std::string objectKey(std::uint16_t type, std::string_view name) {
  // The NUL and two big-endian type bytes follow the name. Names that differ only in case share a
  // key, while the same name with another type is a different object.
  std::string key = upper(name);
  key += '\0';
  key += static_cast<char>(type >> 8);
  key += static_cast<char>(type);
  return key;
}

Object* objectNamed(Server& s, std::string_view name, std::uint16_t type) {
  const auto at = s.idsByName.find(objectKey(type, name));
  return at == s.idsByName.end() ? nullptr : objectById(s, at->second);
}

// Hands back the existing object when the name and type are already there, so repeated lines
// merge. The returned reference stays valid only until the next object is appended.
Object& addObject(Server& s, std::string name, std::uint16_t type) {
  if (Object* o = objectNamed(s, name, type)) return *o;
  Object o;
  o.id = s.nextId++;
  o.name = upper(name);
  o.type = type;
  s.idsByName.emplace(objectKey(type, o.name), o.id);
  s.objects.push_back(std::move(o));
  return s.objects.back();
}

// Builds into its own World, so a failed read leaves gWorld alone until loadWorld decides what to
// keep.
struct Reader {
  World world;
  std::string error;
  // Queue members by name, resolved once every object of the server is known.
  std::vector<std::pair<std::string, std::vector<std::string>>> pendingMembers;

  // The "line N: " prefix is what loadWorld parses back to find the line.
  bool fail(std::size_t line, const std::string& why) {
    error = "line " + std::to_string(line) + ": " + why;
    return false;
  }

  bool client(std::size_t line, const std::string& key, const std::string& value) {
    if (key != "version") return fail(line, "unknown key " + key);
    unsigned long a = 0, b = 0, c = 0;
    std::istringstream in(value);
    char d1 = 0, d2 = 0;
    // For example, "4.83.0" reads as 4, '.', 83, '.', 0; any other separator or a part above 255
    // is refused.
    if (!(in >> a >> d1 >> b >> d2 >> c) || d1 != '.' || d2 != '.' || a > 255 || b > 255 || c > 255)
      return fail(line, "version is three numbers a.b.c");
    world.version = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                     static_cast<std::uint8_t>(c)};
    // A version of 0.0.0 loads cleanly but means there is no client.
    world.client = a || b || c;
    return true;
  }

  bool server(std::size_t line, const std::string& key, const std::string& value) {
    const auto f = wf::splitScenarioFields(value);
    Server s;
    s.name = upper(key);
    // The name must fit NW_NAME with its terminator, and the address is required.
    if (s.name.empty() || s.name.size() >= NW_NAME || f.empty() || !parseAddress(f[0], s.address))
      return fail(line, "a server is NAME = NNNNNNNN:HHHHHHHHHHHH | version");
    // A server line without a version keeps the default 3120.
    if (f.size() > 1 && !parseServerVersion(f[1], s.version)) return fail(line, "bad server version " + f[1]);
    if (serverNamed(world, s.name)) return fail(line, "server " + s.name + " given twice");
    // The server's own bindery object carries the server's address as NET_ADDRESS.
    addObject(s, s.name, NW_OT_FILE_SERVER).address = s.address;
    world.servers.push_back(std::move(s));
    return true;
  }

  bool connection(std::size_t line, const std::string& key, const std::string& value) {
    // The key must name a server already read, so [netware.connections] has to come after
    // [netware.servers].
    if (!serverNamed(world, key)) return fail(line, "connection to unknown server " + key);
    Connection c;
    c.server = upper(key);
    for (const std::string& field : wf::splitScenarioFields(value)) {
      // Each field is a word, optionally followed by one space and an argument. For example,
      // "level 33" is parsed in base 16 and sets level 0x33.
      const auto space = field.find(' ');
      const std::string word = field.substr(0, space);
      const std::string arg = space == std::string::npos ? "" : field.substr(space + 1);
      unsigned long level = 0;
      if (word == "logged-in")
        c.loggedIn = true;
      else if (word == "default")
        c.isDefault = true;
      else if (word == "level" && parseNumber(arg, level, 16, 255))
        c.level = static_cast<std::uint8_t>(level);
      else if (word == "user" && !arg.empty())
        c.user = upper(arg);
      else if (word == "password")
        c.password = arg;
      else if (!word.empty())
        return fail(line, "unknown connection field " + field);
    }
    // A connection's handle is its position + 1, so the order of the lines fixes the handles.
    world.connections.push_back(std::move(c));
    return true;
  }

  bool bindery(std::size_t line, Server& s, const std::string& key, const std::string& value) {
    const auto f = wf::splitScenarioFields(value);
    // Every bindery line begins with a name that fits NW_NAME.
    if (f.empty() || f[0].empty() || f[0].size() >= NW_NAME) return fail(line, "an entry starts with a name");
    unsigned long n = 0;
    if (key == "object") {
      // The type is given in hex, up to 0xFFFF.
      if (f.size() < 2 || !parseNumber(f[1], n, 16, 0xFFFF))
        return fail(line, "object = NAME | TYPE [| ADDRESS]");
      Object& o = addObject(s, f[0], static_cast<std::uint16_t>(n));
      if (f.size() > 2) {
        Address a{};
        if (!parseAddress(f[2], a)) return fail(line, "bad address " + f[2]);
        o.address = a;
      }
      return true;
    }
    if (key == "queue") {
      // A queue always gets a Q_SERVERS set, even when it lists no members.
      addObject(s, f[0], NW_OT_PRINT_QUEUE).queueServers.emplace();
      std::vector<std::string> members;
      if (f.size() > 1) {
        std::istringstream in(f[1]);
        for (std::string m; std::getline(in, m, ',');) {
          m.erase(0, m.find_first_not_of(' '));
          m.erase(m.find_last_not_of(' ') + 1);
          if (!m.empty()) members.push_back(upper(m));
        }
      }
      // Members are kept by name under "SERVER\nQUEUE" until resolveMembers runs, so a member may
      // be declared on a later line.
      pendingMembers.emplace_back(s.name + "\n" + upper(f[0]), std::move(members));
      return true;
    }
    if (key == "printer") {
      unsigned long status = 0;
      // The printer number is decimal up to 254 and the status decimal up to 255.
      if (f.size() < 4 || !parseNumber(f[1], n, 10, 254) || !parseNumber(f[2], status, 10, 255))
        return fail(line, "printer = PRINT SERVER | number | status | name [| queue, queue]");
      // Creates the print server's object, so NWPSCommAttachToPrintServer can find it.
      addObject(s, f[0], NW_OT_ADVERTISING_PRINT_SERVER);
      Printer p{
          upper(f[0]), static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(status), upper(f[3]), {}};
      if (f.size() > 4) {
        std::istringstream in(f[4]);
        for (std::string q; std::getline(in, q, ',');) {
          q.erase(0, q.find_first_not_of(' '));
          q.erase(q.find_last_not_of(' ') + 1);
          if (!q.empty()) p.queues.push_back(upper(q));
        }
      }
      s.printers.push_back(std::move(p));
      return true;
    }
    return fail(line, "unknown bindery entry " + key);
  }

  bool resolveMembers() {
    for (auto& [where, members] : pendingMembers) {
      const auto nl = where.find('\n');
      Server* s = serverNamed(world, where.substr(0, nl));
      Object* q = objectNamed(*s, where.substr(nl + 1), NW_OT_PRINT_QUEUE);
      for (const std::string& m : members) {
        const Object* member = nullptr;
        for (const Object& o : s->objects)
          if (o.name == m && o.type != NW_OT_PRINT_QUEUE) member = &o;
        if (!member) {
          error = "queue " + q->name + " names unknown member " + m;
          return false;
        }
        q->queueServers->push_back(member->id);
      }
    }
    return true;
  }

  // Sections in file order: client, servers and connections before any bindery.
  bool read(std::string_view text) {
    std::string section;
    std::size_t line = 0;
    std::istringstream in{std::string(text)};
    std::vector<std::tuple<std::size_t, std::string, std::string, std::string>> bindery;
    for (std::string raw; std::getline(in, raw);) {
      ++line;
      raw.erase(0, raw.find_first_not_of(" \t"));
      raw.erase(raw.find_last_not_of(" \t\r") + 1);
      if (raw.empty() || raw[0] == '#') continue;
      if (raw[0] == '[') {
        // A header without a closing bracket empties the section, and its entries are skipped.
        section = raw.back() == ']' ? upper(raw.substr(1, raw.size() - 2)) : "";
        continue;
      }
      if (section.rfind("NETWARE.", 0) != 0) continue;
      std::string key, value;
      if (!wf::splitScenarioEntry(raw, key, value)) return fail(line, "not key = value");
      // Client and bindery keys compare in lower case; server and connection keys keep their case
      // here because they are server names.
      const std::string lowerKey = [&] {
        std::string k = key;
        for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return k;
      }();
      bool ok = true;
      if (section == "NETWARE.CLIENT")
        ok = client(line, lowerKey, value);
      else if (section == "NETWARE.SERVERS")
        ok = server(line, key, value);
      else if (section == "NETWARE.CONNECTIONS")
        ok = connection(line, key, value);
      else if (section.rfind("NETWARE.BINDERY.", 0) == 0)
        bindery.emplace_back(line, section.substr(16), lowerKey, value);
      else
        ok = fail(line, "unknown section " + section);
      if (!ok) return false;
    }
    // Bindery lines run after every section has been read, so their server may be declared
    // anywhere in the file; an error still reports the entry's own line.
    for (auto& [at, serverName, key, value] : bindery) {
      Server* s = serverNamed(world, serverName);
      if (!s) return fail(at, "bindery of unknown server " + serverName);
      if (!this->bindery(at, *s, key, value)) return false;
    }
    return resolveMembers();
  }
};

// The scenario as written, read here rather than through the loader so the
// reader sees the lines in order, includes spliced; empty with *error when it
// cannot be read.
std::optional<std::string> scenarioText(std::string* error) {
  // When no scenario path can be found, the answer is nullopt with *error set.
  const auto file = wf::scenarioPath(error);
  if (!file) return std::nullopt;
  std::error_code ec;
  // A missing file is an empty text, not an error. It reads cleanly and gives a world with no
  // client.
  if (std::filesystem::symlink_status(*file, ec).type() == std::filesystem::file_type::not_found)
    return std::string();
  return wf::readScenarioFile(*file, error);
}

// 0, or the line at fault (every other fault: 1).
std::uint32_t loadWorld(std::string_view text) {
  Reader r;
  const bool ok = r.read(text);
  gLoaded = true;
  if (!ok) {
    wf::platformTrace("cornwthk: scenario " + r.error + "; no NetWare client");
    // The failed world is dropped entirely, counters and knobs included, so the client counts as
    // missing.
    gWorld = World{};
    const auto line = r.error.rfind("line ", 0) == 0 ? std::strtoul(r.error.c_str() + 5, nullptr, 10) : 1;
    return line ? static_cast<std::uint32_t>(line) : 1;
  }
  // Replacing gWorld also clears the call counts, the knobs and any armed retries.
  gWorld = std::move(r.world);
  return 0;
}

// Runs with gMutex already held by its callers.
void loadScenarioWorld() {
  std::string error;
  if (const auto text = scenarioText(&error)) {
    loadWorld(*text);
    return;
  }
  wf::platformTrace("cornwthk: scenario " + error + "; no NetWare client");
  gLoaded = true;
  gWorld = World{};
}

// ---- Writing the world -------------------------------------------------------------

std::string hexOf(const std::uint8_t* bytes, std::size_t n) {
  // Upper-case digits, which parseHex reads back.
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::string addressText(const Address& a) {
  return hexOf(a.data(), 4) + ":" + hexOf(a.data() + 4, 6);
}

// Searches linearly and returns an empty name for an id that no longer exists.
std::string objectNameOf(const Server& s, NWOBJ_ID id) {
  for (const Object& o : s.objects)
    if (o.id == id) return o.name;
  return {};
}

// The world in the syntax the reader takes, so a test sees what the calls
// changed and the text loads back as the same world. The file server's own
// object and print servers that only carry printers come from other lines.
std::string worldText(const World& w) {
  std::ostringstream out;
  out << "[netware.client]\nversion = " << int{w.version[0]} << "." << int{w.version[1]} << "."
      << int{w.version[2]} << "\n[netware.servers]\n";
  for (const Server& s : w.servers) {
    char version[16];
    // For example, 3120 becomes "3.12" and 4100 becomes "4.10", which parseServerVersion reads
    // back to the same numbers.
    std::snprintf(version, sizeof version, "%u.%02u", s.version / 1000u, s.version % 1000u / 10u);
    out << s.name << " = " << addressText(s.address) << " | " << version << "\n";
  }
  out << "[netware.connections]\n";
  for (const Connection& c : w.connections) {
    // Detached connections are left out, so reloading the text renumbers the handles of the
    // connections after them.
    if (!c.attached) continue;
    char level[8];
    // The level is written in hex because the reader parses it in base 16.
    std::snprintf(level, sizeof level, "%02X", c.level);
    out << c.server << " = " << (c.loggedIn ? "logged-in | " : "") << "level " << level;
    if (!c.user.empty()) out << " | user " << c.user;
    if (!c.password.empty()) out << " | password " << c.password;
    out << (c.isDefault ? " | default" : "") << "\n";
  }
  for (const Server& s : w.servers) {
    out << "[netware.bindery." << s.name << "]\n";
    for (const Object& o : s.objects) {
      // An advertising print server with no address that carries printers is rebuilt from its
      // printer lines and needs no object line.
      const bool printsOnly = o.type == NW_OT_ADVERTISING_PRINT_SERVER && !o.address &&
                              std::any_of(s.printers.begin(), s.printers.end(),
                                          [&](const Printer& p) { return p.printServer == o.name; });
      // Queues get their own lines below, and the server's own object comes from its servers line.
      if (o.type == NW_OT_PRINT_QUEUE || (o.type == NW_OT_FILE_SERVER && o.name == s.name) || printsOnly)
        continue;
      char type[8];
      std::snprintf(type, sizeof type, "%04X", o.type);
      out << "object = " << o.name << " | " << type;
      if (o.address) out << " | " << addressText(*o.address);
      out << "\n";
    }
    // Queue lines follow the object lines and name their members, which resolveMembers maps back
    // to ids.
    for (const Object& o : s.objects) {
      if (o.type != NW_OT_PRINT_QUEUE) continue;
      out << "queue = " << o.name;
      if (o.queueServers && !o.queueServers->empty()) {
        out << " |";
        for (std::size_t i = 0; i < o.queueServers->size(); ++i)
          out << (i ? ", " : " ") << objectNameOf(s, (*o.queueServers)[i]);
      }
      out << "\n";
    }
    for (const Printer& p : s.printers) {
      out << "printer = " << p.printServer << " | " << int{p.number} << " | " << int{p.status} << " | "
          << p.name;
      // The first queue follows " | " and the rest follow ", ", matching the comma list the reader
      // splits.
      for (std::size_t i = 0; i < p.queues.size(); ++i) out << (i ? ", " : " | ") << p.queues[i];
      out << "\n";
    }
  }
  return out.str();
}

// ---- Calls -----------------------------------------------------------------------------

// Takes the lock, loads the world when needed, counts the call and answers its
// failure knob (0: go on).
class Call {
 public:
  // call_ lives in the exported function's scope, so the lock is held until that function returns.
  explicit Call(const char* name) : lock_(gMutex) {
    if (!gLoaded) loadScenarioWorld();
    // The call is counted before any knob is checked, so refused calls count too.
    ++gWorld.calls[name];
    const auto f = gWorld.failing.find(name);
    knob_ = f == gWorld.failing.end() ? 0 : f->second;
    // A knob set for the call wins over the no-client answer.
    if (!knob_ && !gWorld.client) knob_ = NW_ERR_NO_CLIENT;
  }
  NWCCODE knob() const { return knob_; }

 private:
  std::lock_guard<std::mutex> lock_;
  NWCCODE knob_ = 0;
};

Connection* connectionOf(NWCONN_HANDLE conn) {
  // Handles are index + 1. Handle 0, a handle out of range and a detached connection all give
  // null.
  if (conn == 0 || conn > gWorld.connections.size()) return nullptr;
  Connection& c = gWorld.connections[conn - 1];
  return c.attached ? &c : nullptr;
}

Server* serverOf(NWCONN_HANDLE conn) {
  const Connection* c = connectionOf(conn);
  return c ? serverNamed(gWorld, c->server) : nullptr;
}

// Same numbering as connections; a closed session gives null.
Session* sessionOf(std::uint16_t session) {
  if (session == 0 || session > gWorld.sessions.size()) return nullptr;
  Session& s = gWorld.sessions[session - 1];
  return s.open ? &s : nullptr;
}

// The Q_SERVERS set of an object and the id of a member-to-be.
NWCCODE setMember(NWCONN_HANDLE conn, const char* objectName, uint16_t objectType, const char* property,
                  const char* memberName, uint16_t memberType, std::vector<NWOBJ_ID>*& ids,
                  NWOBJ_ID& member) {
  // The order of the checks decides which code an odd call gets: a bad connection first, then null
  // arguments, then a missing object or member, then a property other than an existing Q_SERVERS
  // set.
  Server* s = serverOf(conn);
  if (!s) return NW_ERR_BAD_CONNECTION;
  if (!objectName || !property || !memberName) return NW_ERR_BAD_ARGUMENT;
  Object* o = objectNamed(*s, objectName, objectType);
  const Object* m = objectNamed(*s, memberName, memberType);
  if (!o || !m) return NW_ERR_NO_SUCH_OBJECT;
  if (!equalsIgnoringAsciiCase(property, "Q_SERVERS") || !o->queueServers) return NW_ERR_NO_SUCH_PROPERTY;
  ids = &*o->queueServers;
  member = m->id;
  return NW_SUCCESS;
}

// Each export counts itself and returns its knob before doing anything else.
#define NW_ENTER(name)    \
  const Call call_(name); \
  if (call_.knob()) return call_.knob()

}  // namespace

extern "C" {

WF_MODULE_EXPORT NWCCODE NWCallsInit(void) {
  NW_ENTER("NWCallsInit");
  return NW_SUCCESS;
}

WF_MODULE_EXPORT NWCCODE NWGetRequesterVersion(uint8_t* major, uint8_t* minor, uint8_t* revision) {
  NW_ENTER("NWGetRequesterVersion");
  if (!major || !minor || !revision) return NW_ERR_BAD_ARGUMENT;
  *major = gWorld.version[0];
  *minor = gWorld.version[1];
  *revision = gWorld.version[2];
  return NW_SUCCESS;
}

WF_MODULE_EXPORT NWCCODE NWGetDefaultConnectionID(NWCONN_HANDLE* conn) {
  NW_ENTER("NWGetDefaultConnectionID");
  if (!conn) return NW_ERR_BAD_ARGUMENT;
  // The first attached connection marked default wins.
  for (std::size_t i = 0; i < gWorld.connections.size(); ++i)
    if (gWorld.connections[i].attached && gWorld.connections[i].isDefault) {
      *conn = static_cast<NWCONN_HANDLE>(i + 1);
      return NW_SUCCESS;
    }
  *conn = 0;
  return NW_ERR_BAD_CONNECTION;
}

WF_MODULE_EXPORT NWCCODE NWGetNumConnections(uint16_t* count) {
  NW_ENTER("NWGetNumConnections");
  if (!count) return NW_ERR_BAD_ARGUMENT;
  *count = static_cast<uint16_t>(std::count_if(gWorld.connections.begin(), gWorld.connections.end(),
                                               [](auto& c) { return c.attached; }));
  return NW_SUCCESS;
}

WF_MODULE_EXPORT NWCCODE NWGetConnectionList(NWCONN_HANDLE* list, uint16_t capacity, uint16_t* count) {
  NW_ENTER("NWGetConnectionList");
  if (!list || !count) return NW_ERR_BAD_ARGUMENT;
  *count = 0;
  // Stops at capacity; *count says how many handles were written.
  for (std::size_t i = 0; i < gWorld.connections.size() && *count < capacity; ++i)
    if (gWorld.connections[i].attached) list[(*count)++] = static_cast<NWCONN_HANDLE>(i + 1);
  return NW_SUCCESS;
}

WF_MODULE_EXPORT NWCCODE NWGetConnectionHandle(const char* serverName, NWCONN_HANDLE* conn) {
  NW_ENTER("NWGetConnectionHandle");
  if (!serverName || !conn) return NW_ERR_BAD_ARGUMENT;
  // Gives the first attached connection to that server, compared case-insensitively.
  for (std::size_t i = 0; i < gWorld.connections.size(); ++i)
    if (gWorld.connections[i].attached && equalsIgnoringAsciiCase(gWorld.connections[i].server, serverName)) {
      *conn = static_cast<NWCONN_HANDLE>(i + 1);
      return NW_SUCCESS;
    }
  *conn = 0;
  return NW_ERR_BAD_CONNECTION;
}

WF_MODULE_EXPORT NWCCODE NWGetConnectionStatus(NWCONN_HANDLE conn, uint8_t* flags) {
  NW_ENTER("NWGetConnectionStatus");
  const Connection* c = connectionOf(conn);
  if (!c) return NW_ERR_BAD_CONNECTION;
  if (!flags) return NW_ERR_BAD_ARGUMENT;
  *flags = c->loggedIn ? NW_STATUS_LOGGED_IN : 0;
  return NW_SUCCESS;
}

WF_MODULE_EXPORT NWCCODE NWGetBinderyAccessLevel(NWCONN_HANDLE conn, uint8_t* level, NWOBJ_ID* objectId) {
  NW_ENTER("NWGetBinderyAccessLevel");
  const Connection* c = connectionOf(conn);
  if (!c) return NW_ERR_BAD_CONNECTION;
  if (!level) return NW_ERR_BAD_ARGUMENT;
  *level = c->loggedIn ? c->level : 0;
  if (objectId) *objectId = 0;
  return NW_SUCCESS;
}

WF_MODULE_EXPORT NWCCODE NWGetFileServerName(NWCONN_HANDLE conn, char name[NW_NAME]) {
  NW_ENTER("NWGetFileServerName");
  const Connection* c = connectionOf(conn);
  if (!c) return NW_ERR_BAD_CONNECTION;
  if (!name) return NW_ERR_BAD_ARGUMENT;
  copyName(name, c->server);
  return NW_SUCCESS;
}

WF_MODULE_EXPORT NWCCODE NWGetFileServerVersion(NWCONN_HANDLE conn, uint16_t* version) {
  NW_ENTER("NWGetFileServerVersion");
  const Server* s = serverOf(conn);
  if (!s) return NW_ERR_BAD_CONNECTION;
  if (!version) return NW_ERR_BAD_ARGUMENT;
  *version = s->version;
  return NW_SUCCESS;
}

WF_MODULE_EXPORT NWCCODE NWAttachToFileServer(const char* serverName, NWCONN_HANDLE* conn) {
  NW_ENTER("NWAttachToFileServer");
  if (!serverName || !conn) return NW_ERR_BAD_ARGUMENT;
  if (!serverNamed(gWorld, serverName)) return NW_ERR_NO_SUCH_SERVER;
  // Attaching again to a server returns the existing connection instead of a new handle.
  for (std::size_t i = 0; i < gWorld.connections.size(); ++i)
    if (gWorld.connections[i].attached && equalsIgnoringAsciiCase(gWorld.connections[i].server, serverName)) {
      *conn = static_cast<NWCONN_HANDLE>(i + 1);
      return NW_SUCCESS;
    }
  // A new connection is not logged in and has level 0 and no user, so its first login accepts any
  // user name and password.
  Connection c;
  c.server = upper(serverName);
  gWorld.connections.push_back(c);
  *conn = static_cast<NWCONN_HANDLE>(gWorld.connections.size());
  return NW_SUCCESS;
}

WF_MODULE_EXPORT NWCCODE NWDetachFromFileServer(NWCONN_HANDLE conn) {
  NW_ENTER("NWDetachFromFileServer");
  Connection* c = connectionOf(conn);
  if (!c) return NW_ERR_BAD_CONNECTION;
  c->attached = false;
  c->loggedIn = false;
  return NW_SUCCESS;
}

WF_MODULE_EXPORT NWCCODE NWLoginToFileServer(NWCONN_HANDLE conn, const char* user, uint16_t objectType,
                                             const char* password) {
  NW_ENTER("NWLoginToFileServer");
  Connection* c = connectionOf(conn);
  if (!c) return NW_ERR_BAD_CONNECTION;
  if (!user || !*user || !password || objectType != NW_OT_USER) return NW_ERR_BAD_ARGUMENT;
  // The armed retry is checked before anything else, so even a logged-in connection answers 0x8899
  // once.
  const auto armed =
      std::find_if(gWorld.loginRetry.begin(), gWorld.loginRetry.end(),
                   [&](const std::string& s) { return equalsIgnoringAsciiCase(s, c->server); });
  if (armed != gWorld.loginRetry.end()) {
    gWorld.loginRetry.erase(armed);
    return NW_LOGIN_LOG_OUT_RETRY;
  }
  // Answers NW_LOGIN_ALREADY without checking the credentials.
  if (c->loggedIn) return NW_LOGIN_ALREADY;
  // Once a user is recorded, whether from the world or an earlier login, the name must match
  // case-insensitively and the password exactly.
  if (!c->user.empty() && (!equalsIgnoringAsciiCase(c->user, user) || c->password != password))
    return NW_ERR_BAD_PASSWORD;
  c->loggedIn = true;
  c->user = upper(user);
  // SUPERVISOR gets 0x33 and any other user 0x11. A nonzero level from the world or from
  // CornwthkSetAccessLevel is kept.
  if (c->level == 0) c->level = c->user == "SUPERVISOR" ? NW_ACCESS_SUPERVISOR : 0x11;
  return NW_SUCCESS;
}

WF_MODULE_EXPORT NWCCODE NWLogoutFromFileServer(NWCONN_HANDLE conn) {
  NW_ENTER("NWLogoutFromFileServer");
  Connection* c = connectionOf(conn);
  if (!c) return NW_ERR_BAD_CONNECTION;
  // The user and password stay, so the next login must match them.
  c->loggedIn = false;
  return NW_SUCCESS;
}

WF_MODULE_EXPORT NWCCODE NWScanObject(NWCONN_HANDLE conn, const char* pattern, uint16_t objectType,
                                      NWOBJ_ID* lastId, char name[NW_NAME], uint16_t* foundType) {
  NW_ENTER("NWScanObject");
  Server* s = serverOf(conn);
  if (!s) return NW_ERR_BAD_CONNECTION;
  if (!pattern || !lastId || !name) return NW_ERR_BAD_ARGUMENT;
  // Objects in id order; 0xFFFFFFFF starts the scan.
  const NWOBJ_ID after = *lastId == 0xFFFFFFFFu ? 0 : *lastId;
  // Returns the first match; the caller passes *lastId back in to continue the scan.
  for (auto o = objectsAfter(*s, after); o != s->objects.end(); ++o)
    if ((objectType == 0xFFFF || o->type == objectType) && matches(pattern, o->name)) {
      *lastId = o->id;
      copyName(name, o->name);
      if (foundType) *foundType = o->type;
      return NW_SUCCESS;
    }
  return NW_ERR_NO_SUCH_OBJECT;
}

WF_MODULE_EXPORT NWCCODE NWReadPropertyValue(NWCONN_HANDLE conn, const char* objectName, uint16_t objectType,
                                             const char* property, uint8_t segment, uint8_t value[NW_SEGMENT],
                                             uint8_t* more) {
  NW_ENTER("NWReadPropertyValue");
  Server* s = serverOf(conn);
  if (!s) return NW_ERR_BAD_CONNECTION;
  if (!objectName || !property || !value || segment == 0) return NW_ERR_BAD_ARGUMENT;
  const Object* o = objectNamed(*s, objectName, objectType);
  if (!o) return NW_ERR_NO_SUCH_OBJECT;
  // The buffer is zeroed even when the property then turns out to be missing.
  std::memset(value, 0, NW_SEGMENT);
  if (more) *more = 0;
  if (equalsIgnoringAsciiCase(property, "NET_ADDRESS") && o->address) {
    // NET_ADDRESS fits in one segment, so any later segment is refused.
    if (segment != 1) return NW_ERR_NO_MORE_SEGMENTS;
    std::memcpy(value, o->address->data(), o->address->size());
    return NW_SUCCESS;
  }
  if (equalsIgnoringAsciiCase(property, "Q_SERVERS") && o->queueServers) {
    // 32 big-endian ids a segment.
    const std::vector<NWOBJ_ID>& ids = *o->queueServers;
    // Segment 2, for example, starts at id 32 and covers ids 32 to 63.
    const std::size_t first = (segment - 1u) * 32u;
    // An empty set still answers segment 1, filled with zeros.
    if (first >= ids.size() && !(segment == 1 && ids.empty())) return NW_ERR_NO_MORE_SEGMENTS;
    for (std::size_t i = first; i < ids.size() && i < first + 32; ++i)
      for (int b = 0; b < 4; ++b)
        value[(i - first) * 4 + b] = static_cast<std::uint8_t>(ids[i] >> (24 - 8 * b));
    // With 40 ids, segment 1 holds 32 and sets more to 0xFF; segment 2 holds 8 and sets more to 0.
    if (more) *more = ids.size() > first + 32 ? 0xFF : 0;
    return NW_SUCCESS;
  }
  return NW_ERR_NO_SUCH_PROPERTY;
}

WF_MODULE_EXPORT NWCCODE NWScanProperty(NWCONN_HANDLE conn, const char* objectName, uint16_t objectType,
                                        const char* property) {
  NW_ENTER("NWScanProperty");
  Server* s = serverOf(conn);
  if (!s) return NW_ERR_BAD_CONNECTION;
  if (!objectName || !property) return NW_ERR_BAD_ARGUMENT;
  const Object* o = objectNamed(*s, objectName, objectType);
  if (!o) return NW_ERR_NO_SUCH_OBJECT;
  // Only the two properties this world keeps can be found.
  const bool has = (equalsIgnoringAsciiCase(property, "NET_ADDRESS") && o->address) ||
                   (equalsIgnoringAsciiCase(property, "Q_SERVERS") && o->queueServers);
  return has ? NW_SUCCESS : NW_ERR_NO_SUCH_PROPERTY;
}

WF_MODULE_EXPORT NWCCODE NWGetObjectName(NWCONN_HANDLE conn, NWOBJ_ID id, char name[NW_NAME],
                                         uint16_t* objectType) {
  NW_ENTER("NWGetObjectName");
  Server* s = serverOf(conn);
  if (!s) return NW_ERR_BAD_CONNECTION;
  if (!name) return NW_ERR_BAD_ARGUMENT;
  const Object* o = objectById(*s, id);
  if (!o) return NW_ERR_NO_SUCH_OBJECT;
  copyName(name, o->name);
  if (objectType) *objectType = o->type;
  return NW_SUCCESS;
}

WF_MODULE_EXPORT NWCCODE NWCreateObject(NWCONN_HANDLE conn, const char* objectName, uint16_t objectType) {
  NW_ENTER("NWCreateObject");
  Server* s = serverOf(conn);
  if (!s) return NW_ERR_BAD_CONNECTION;
  if (!objectName || !*objectName || std::strlen(objectName) >= NW_NAME) return NW_ERR_BAD_ARGUMENT;
  // Checked here because addObject would otherwise hand back the existing object without an error.
  if (objectNamed(*s, objectName, objectType)) return NW_ERR_OBJECT_EXISTS;
  addObject(*s, objectName, objectType);
  return NW_SUCCESS;
}

WF_MODULE_EXPORT NWCCODE NWCreateProperty(NWCONN_HANDLE conn, const char* objectName, uint16_t objectType,
                                          const char* property, uint8_t /*flags*/, uint8_t /*security*/) {
  NW_ENTER("NWCreateProperty");
  Server* s = serverOf(conn);
  if (!s) return NW_ERR_BAD_CONNECTION;
  if (!objectName || !property) return NW_ERR_BAD_ARGUMENT;
  Object* o = objectNamed(*s, objectName, objectType);
  if (!o) return NW_ERR_NO_SUCH_OBJECT;
  if (!equalsIgnoringAsciiCase(property, "Q_SERVERS"))
    return NW_ERR_BAD_ARGUMENT;  // the one set property this world keeps
  // Creating Q_SERVERS a second time is refused instead of emptying the existing set.
  if (o->queueServers) return NW_ERR_PROPERTY_EXISTS;
  o->queueServers.emplace();
  return NW_SUCCESS;
}

WF_MODULE_EXPORT NWCCODE NWAddObjectToSet(NWCONN_HANDLE conn, const char* objectName, uint16_t objectType,
                                          const char* property, const char* memberName, uint16_t memberType) {
  NW_ENTER("NWAddObjectToSet");
  std::vector<NWOBJ_ID>* ids = nullptr;
  NWOBJ_ID member = 0;
  if (const NWCCODE rc =
          setMember(conn, objectName, objectType, property, memberName, memberType, ids, member))
    return rc;
  // Adding a member twice is refused, so a set never holds the same id twice.
  if (std::find(ids->begin(), ids->end(), member) != ids->end()) return NW_ERR_MEMBER_EXISTS;
  ids->push_back(member);
  return NW_SUCCESS;
}

WF_MODULE_EXPORT NWCCODE NWDeleteObjectFromSet(NWCONN_HANDLE conn, const char* objectName,
                                               uint16_t objectType, const char* property,
                                               const char* memberName, uint16_t memberType) {
  NW_ENTER("NWDeleteObjectFromSet");
  std::vector<NWOBJ_ID>* ids = nullptr;
  NWOBJ_ID member = 0;
  if (const NWCCODE rc =
          setMember(conn, objectName, objectType, property, memberName, memberType, ids, member))
    return rc;
  const auto at = std::find(ids->begin(), ids->end(), member);
  if (at == ids->end()) return NW_ERR_NO_SUCH_MEMBER;
  ids->erase(at);
  return NW_SUCCESS;
}

WF_MODULE_EXPORT NWCCODE NWCreateQueue(NWCONN_HANDLE conn, const char* queueName, NWOBJ_ID* queueId) {
  NW_ENTER("NWCreateQueue");
  Server* s = serverOf(conn);
  if (!s) return NW_ERR_BAD_CONNECTION;
  if (!queueName || !*queueName || std::strlen(queueName) >= NW_NAME) return NW_ERR_BAD_ARGUMENT;
  if (objectNamed(*s, queueName, NW_OT_PRINT_QUEUE)) return NW_ERR_OBJECT_EXISTS;
  Object& q = addObject(*s, queueName, NW_OT_PRINT_QUEUE);
  // A new queue always starts with an empty Q_SERVERS set.
  q.queueServers.emplace();
  if (queueId) *queueId = q.id;
  return NW_SUCCESS;
}

WF_MODULE_EXPORT NWCCODE NWDestroyQueue(NWCONN_HANDLE conn, NWOBJ_ID queueId) {
  NW_ENTER("NWDestroyQueue");
  Server* s = serverOf(conn);
  if (!s) return NW_ERR_BAD_CONNECTION;
  const Object* queue = objectById(*s, queueId);
  // Only a queue can be destroyed this way; any other object's id gives NW_ERR_NO_SUCH_OBJECT.
  if (!queue || queue->type != NW_OT_PRINT_QUEUE) return NW_ERR_NO_SUCH_OBJECT;
  s->idsByName.erase(objectKey(queue->type, queue->name));
  // Erasing keeps the vector sorted, so the binary searches still hold. The id is not reused
  // because nextId only grows.
  s->objects.erase(s->objects.begin() + (queue - s->objects.data()));
  return NW_SUCCESS;
}

WF_MODULE_EXPORT NWCCODE NWPSCommAttachToPrintServer(NWCONN_HANDLE conn, const char* printServer,
                                                     uint16_t* session) {
  NW_ENTER("NWPSCommAttachToPrintServer");
  Server* s = serverOf(conn);
  if (!s) return NW_ERR_BAD_CONNECTION;
  if (!printServer || !session) return NW_ERR_BAD_ARGUMENT;
  // Either kind of print server object will do.
  if (!objectNamed(*s, printServer, NW_OT_ADVERTISING_PRINT_SERVER) &&
      !objectNamed(*s, printServer, NW_OT_PRINT_SERVER))
    return NW_ERR_NO_SUCH_SERVER;
  // Sessions are only appended, so each attach gets a new number.
  gWorld.sessions.push_back({conn, upper(printServer), true});
  *session = static_cast<uint16_t>(gWorld.sessions.size());
  return NW_SUCCESS;
}

WF_MODULE_EXPORT NWCCODE NWPSCommLoginToPrintServer(uint16_t session, uint8_t* accessLevel) {
  NW_ENTER("NWPSCommLoginToPrintServer");
  if (!sessionOf(session)) return NW_ERR_BAD_CONNECTION;
  // The print-server access level reported is always 0.
  if (accessLevel) *accessLevel = 0;
  return NW_SUCCESS;
}

WF_MODULE_EXPORT NWCCODE NWPSComGetPrintersServicingQ(uint16_t session, const char* /*fileServer*/,
                                                      const char* queueName, uint16_t capacity,
                                                      uint16_t* count, uint8_t* printers) {
  NW_ENTER("NWPSComGetPrintersServicingQ");
  const Session* ps = sessionOf(session);
  // A closed session or a detached connection both give NW_ERR_BAD_CONNECTION.
  const Server* s = ps ? serverOf(ps->conn) : nullptr;
  if (!s) return NW_ERR_BAD_CONNECTION;
  if (!queueName || !count || !printers) return NW_ERR_BAD_ARGUMENT;
  *count = 0;
  // The fileServer argument is not used; printers come from the session's own server. No more than
  // capacity numbers are written.
  for (const Printer& p : s->printers)
    if (p.printServer == ps->printServer && *count < capacity &&
        std::any_of(p.queues.begin(), p.queues.end(),
                    [&](const std::string& q) { return equalsIgnoringAsciiCase(q, queueName); }))
      printers[(*count)++] = p.number;
  return NW_SUCCESS;
}

WF_MODULE_EXPORT NWCCODE NWPSComGetPrinterStatus(uint16_t session, uint8_t printer, uint8_t* status,
                                                 char name[NW_NAME]) {
  NW_ENTER("NWPSComGetPrinterStatus");
  const Session* ps = sessionOf(session);
  const Server* s = ps ? serverOf(ps->conn) : nullptr;
  if (!s) return NW_ERR_BAD_CONNECTION;
  if (!status || !name) return NW_ERR_BAD_ARGUMENT;
  // Gives the first printer with that number on the session's print server.
  for (const Printer& p : s->printers)
    if (p.printServer == ps->printServer && p.number == printer) {
      *status = p.status;
      copyName(name, p.name);
      return NW_SUCCESS;
    }
  return NW_ERR_NO_SUCH_OBJECT;
}

WF_MODULE_EXPORT NWCCODE NWPSCommDetachFromPrintServer(uint16_t session) {
  NW_ENTER("NWPSCommDetachFromPrintServer");
  Session* ps = sessionOf(session);
  if (!ps) return NW_ERR_BAD_CONNECTION;
  ps->open = false;
  return NW_SUCCESS;
}

WF_MODULE_EXPORT uint32_t CornwthkLoadWorld(const char* scenarioText) {
  std::lock_guard g(gMutex);
  // A null text reads as empty text, which loads without error but leaves no client.
  return loadWorld(scenarioText ? scenarioText : "");
}

WF_MODULE_EXPORT void CornwthkArmLoginRetry(const char* server) {
  std::lock_guard g(gMutex);
  // Each call arms one retry, so arming a server twice makes two logins answer 0x8899.
  if (server) gWorld.loginRetry.emplace_back(server);
}

WF_MODULE_EXPORT void CornwthkFailCall(const char* call, NWCCODE code) {
  std::lock_guard g(gMutex);
  if (!call) return;
  // A code of 0 removes the knob instead of storing it.
  if (code)
    gWorld.failing[call] = code;
  else
    gWorld.failing.erase(call);
}

WF_MODULE_EXPORT NWCCODE CornwthkSetAccessLevel(const char* server, uint8_t level) {
  std::lock_guard g(gMutex);
  // Sets the first attached connection to that server. NWGetBinderyAccessLevel reports the level
  // only while the connection is logged in.
  for (Connection& c : gWorld.connections)
    if (c.attached && server && equalsIgnoringAsciiCase(c.server, server)) {
      c.level = level;
      return NW_SUCCESS;
    }
  return NW_ERR_BAD_CONNECTION;
}

WF_MODULE_EXPORT uint32_t CornwthkWorldText(char* text, uint32_t size) {
  std::lock_guard g(gMutex);
  // Loads the world as a call would, but without counting.
  if (!gLoaded) loadScenarioWorld();
  const std::string world = worldText(gWorld);
  // A null text or a size of 0 only measures, so a caller can ask for the length and then pass a
  // buffer of length + 1.
  if (text && size) {
    const std::size_t n = std::min<std::size_t>(world.size(), size - 1u);
    std::memcpy(text, world.data(), n);
    text[n] = '\0';
  }
  // Always the full length, even when the copy was cut short.
  return static_cast<uint32_t>(world.size());
}

WF_MODULE_EXPORT uint32_t CornwthkCallCount(const char* call) {
  std::lock_guard g(gMutex);
  // Does not load the world, so before any load the count is 0.
  const auto at = call ? gWorld.calls.find(call) : gWorld.calls.end();
  return at == gWorld.calls.end() ? 0 : at->second;
}

}  // extern "C"
