// wf-rc: compiles a resource library's .wrc source into C++ constant data
// (framework/resource_data.h), checked at build time so that a library never
// ships a resource the framework cannot read.
//
//   wf-rc <source.wrc> <output.cpp> <depfile> <ids.h> <namespace>
//
// Style and key expressions are names and numbers joined by "|" ("NOT name"
// drops a style, as a hidden control's WS_VISIBLE); they are passed through
// to the C++ compiler, which knows the constants. Image paths are relative
// to the source file. Commas between fields are optional.
//
// Any id may be named where it first appears (IDS_TITLE = 129) and by that
// name alone after; the names go to <ids.h> in <namespace>, so code loads
// resources by name and the number is written once. A name is bound once.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One lexical unit of the source; `line` is the line the token started on, and every error message
// reports it.
struct Token {
  enum Kind { Word, Number, Text, Bar, Equals, End } kind;
  std::string text;
  int line;
};

// Thrown for any error in the source; main catches it, prints "source:line: error: message" and
// deletes the output file.
struct Failure {
  int line;
  std::string message;
};

// Splits the whole source into tokens, skipping whitespace, commas and // comments that run to the
// end of the line, and always appends one End token. It throws Failure on an unterminated text, an
// unknown escape, a malformed number or a character no token can start with.
std::vector<Token> tokenize(const std::string& src) {
  std::vector<Token> out;
  int line = 1;
  for (std::size_t i = 0; i < src.size();) {
    const char c = src[i];
    // Newlines are matched before the isspace branch, which would also accept them and lose the
    // line count.
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
      ++i;
    } else if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
      while (i < src.size() && src[i] != '\n') ++i;
    } else if (c == '|') {
      out.push_back({Token::Bar, "|", line});
      ++i;
    } else if (c == '=') {
      out.push_back({Token::Equals, "=", line});
      ++i;
    } else if (c == '"') {
      std::string text;
      ++i;
      for (;; ++i) {
        // A text must close on its own line, so the line reported is also the line where the text
        // opened.
        if (i >= src.size() || src[i] == '\n') throw Failure{line, "unterminated text"};
        if (src[i] == '"') break;
        if (src[i] != '\\') {
          text += src[i];
          continue;
        }
        // A backslash as the last byte of the input cannot start an escape.
        if (++i >= src.size()) throw Failure{line, "unterminated text"};
        switch (src[i]) {
          case 'n':
            text += '\n';
            break;
          case 't':
            text += '\t';
            break;
          case '\\':
            text += '\\';
            break;
          case '"':
            text += '"';
            break;
          default:
            throw Failure{line, std::string("unknown escape \\") + src[i]};
        }
      }
      ++i;
      out.push_back({Token::Text, text, line});
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') {
      std::size_t start = i++;
      while (i < src.size() && (std::isalnum(static_cast<unsigned char>(src[i])) || src[i] == '_')) ++i;
      std::string word = src.substr(start, i - start);
      // A token is a number if it starts with a digit, or with '-' and then a digit. stoll with
      // base 0 takes 0x hex and leading-0 octal, and the token is accepted only if the whole word
      // was consumed. For example, "0x1F" uses 4 of 4 characters and passes, but "09" is read as
      // octal "0", uses 1 of 2 and fails. Overflow throws, sets used to 0 and also fails.
      const bool number =
          std::isdigit(static_cast<unsigned char>(word[0])) ||
          (word[0] == '-' && word.size() > 1 && std::isdigit(static_cast<unsigned char>(word[1])));
      if (number) {
        std::size_t used = 0;
        try {
          (void)std::stoll(word, &used, 0);
        } catch (...) {
          used = 0;
        }
        if (used != word.size()) throw Failure{line, "bad number " + word};
      } else if (word[0] == '-') {
        throw Failure{line, "bad token " + word};
      }
      out.push_back({number ? Token::Number : Token::Word, word, line});
    } else {
      throw Failure{line, std::string("unexpected character '") + c + "'"};
    }
  }
  // The End token carries the last line, so errors at the end of the input point there.
  out.push_back({Token::End, "", line});
  return out;
}

std::string cLiteral(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

// ASCII upper-casing, used to match keywords and resource names without regard to case.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A recursive-descent parser over the token vector. Each resource handler writes its constexpr
// definitions to body_ and adds one row to entries_. run() must finish before output(),
// idsHeader() or images() are called, since those only read what it gathered.
class Compiler {
 public:
  Compiler(std::vector<Token> tokens, fs::path dir) : t_(std::move(tokens)), dir_(std::move(dir)) {}

  // Dispatches on each resource keyword, ignoring case, until End is reached. Any Failure
  // propagates to main.
  void run() {
    while (peek().kind != Token::End) {
      const Token& k = next();
      if (k.kind != Token::Word) fail(k, "expected a resource keyword");
      const std::string kw = upper(k.text);
      if (kw == "STRINGTABLE")
        stringTable();
      else if (kw == "DIALOG")
        dialog(k);
      else if (kw == "MENU")
        menu(k);
      else if (kw == "ACCELERATORS")
        accelerators(k);
      else if (kw == "TOOLBAR")
        toolbar(k);
      else if (kw == "BITMAP")
        image(k, "Bitmap");
      else if (kw == "ICON")
        image(k, "Icon");
      else
        fail(k, "unknown resource keyword " + k.text);
    }
  }

  // Writes the definitions, then one kEntries row per resource in source order.
  std::string output(const std::string& source) const {
    std::ostringstream o;
    o << "// Generated by wf-rc from " << source << "; edit the source, not this file.\n"
      << "#include \"framework/control_styles.h\"\n"
      << "#include \"framework/resource_data.h\"\n"
      << "#include \"framework/virtual_keys.h\"\n\n"
      << "namespace {\nusing namespace wf::fw::res;\n\n"
      << body_.str() << "constexpr Entry kEntries[] = {\n";
    for (const auto& e : entries_) o << "    " << e << ",\n";
    // A zero-length array is not valid C++, so an empty table gets one placeholder row, while the
    // count written below stays 0.
    if (entries_.empty()) o << "    {Type::String, 0, nullptr, nullptr},\n";
    o << "};\nconstexpr Table kTable = {kTableVersion, kEntries, " << entries_.size() << "};\n"
      << "}  // namespace\n\nWF_RESOURCE_TABLE(kTable)\n";
    return o.str();
  }

  // Writes one constant per bound name, in the order the names were first bound in the source.
  std::string idsHeader(const std::string& source, const std::string& space) const {
    std::ostringstream o;
    o << "#pragma once\n// Generated by wf-rc from " << source << "; edit the source, not this file.\n"
      << "// The resource ids of the library, by name.\n\n"
      << "namespace " << space << " {\n\n";
    for (const auto& [name, number] : boundOrder_)
      o << "constexpr unsigned " << name << " = " << number << ";\n";
    o << "\n}  // namespace " << space << "\n";
    return o.str();
  }

  // The image files that were read, for the depfile.
  const std::vector<fs::path>& images() const { return images_; }

 private:
  const Token& peek() const { return t_[pos_]; }
  // Never moves past the final End token, so repeated reads at the end of the input keep returning
  // End and fail with an "expected ..." message instead of reading out of bounds. This relies on
  // t_ being non-empty, which tokenize ensures.
  const Token& next() { return t_[pos_ < t_.size() - 1 ? pos_++ : pos_]; }
  [[noreturn]] static void fail(const Token& at, const std::string& message) {
    throw Failure{at.line, message};
  }

  bool isWord(const Token& tok, const char* word) const {
    // `word` must be passed in upper case, because only the token side is upper-cased.
    return tok.kind == Token::Word && upper(tok.text) == word;
  }
  void expectWord(const char* word) {
    const Token& tok = next();
    if (!isWord(tok, word)) fail(tok, std::string("expected ") + word);
  }
  long long number() {
    const Token& tok = next();
    if (tok.kind != Token::Number) fail(tok, "expected a number");
    // The tokenizer has already checked that this text parses fully with the same base-0 rule.
    return std::stoll(tok.text, nullptr, 0);
  }
  // NAME = number binds a name; a bound name stands for its number.
  bool bindingAhead() const {
    // Looks one token ahead for NAME followed by '='.
    return peek().kind == Token::Word && pos_ + 1 < t_.size() && t_[pos_ + 1].kind == Token::Equals;
  }
  // Only names bound earlier in the source count. A name that is used before its binding is
  // treated as a resource name in key() and fails as "expected a number" in id().
  bool boundAhead() const { return peek().kind == Token::Word && bound_.count(peek().text); }
  // Consumes NAME, '=' and a number. Binding a name a second time always fails: with "duplicate
  // name" if the number is the same, otherwise with a message that gives the first number and its
  // line.
  long long bind() {
    const Token& name = next();
    next();
    // Taken before number() consumes the token, so the error can echo the number's spelling.
    const Token& value = peek();
    const long long v = number();
    if (auto found = bound_.find(name.text); found != bound_.end()) {
      if (found->second.number != v)
        fail(name, name.text + " is bound to " + std::to_string(found->second.number) + " at line " +
                       std::to_string(found->second.line) + ", not " + value.text);
      fail(name,
           "duplicate name " + name.text + " (first at line " + std::to_string(found->second.line) + ")");
    }
    // bound_ is sorted by name for lookup, while boundOrder_ keeps the source order for the
    // header.
    bound_[name.text] = {v, name.line};
    boundOrder_.emplace_back(name.text, v);
    return v;
  }
  // A number, a binding or a bound name.
  long long id(long long lo, long long hi, const char* what) {
    // The range check also covers bound names. For example, IDC_STATIC = -1 passes as a control
    // id, but the same name used later as a MENUITEM id fails with "command id out of range: -1".
    // A binding is recorded before this check, so it stays bound even when the check fails.
    const Token& tok = peek();
    long long v;
    if (bindingAhead())
      v = bind();
    else if (boundAhead())
      v = bound_.at(next().text).number;
    else
      v = number();
    if (v < lo || v > hi) fail(tok, std::string(what) + " out of range: " + std::to_string(v));
    return v;
  }
  long long number(long long lo, long long hi, const char* what) {
    const Token& tok = peek();
    long long v = number();
    // The message echoes the source spelling, such as 0x8000, not its decimal value.
    if (v < lo || v > hi) fail(tok, std::string(what) + " out of range: " + tok.text);
    return v;
  }
  std::string text() {
    const Token& tok = next();
    if (tok.kind != Token::Text) fail(tok, "expected a quoted text");
    return tok.text;
  }
  // NAME | 0x10 | ...: checked for shape here, for meaning by the C++ compiler.
  // "NOT NAME" takes NAME's bits off what comes before it, from `start` on,
  // so a control can drop a style every control is given.
  std::string expression(std::string start = {}) {
    // For example, with start "WS_CHILD | WS_VISIBLE", the source "WS_TABSTOP | NOT WS_VISIBLE"
    // gives "((WS_CHILD | WS_VISIBLE | WS_TABSTOP) & ~(WS_VISIBLE))". A leading NOT with no start
    // gives "((0) & ~(X))".
    std::string out = std::move(start);
    for (;;) {
      const bool takeOff = isWord(peek(), "NOT");
      if (takeOff) next();
      const Token& tok = next();
      if (tok.kind != Token::Word && tok.kind != Token::Number) fail(tok, "expected a name or number");
      if (takeOff)
        out = "((" + (out.empty() ? std::string("0") : out) + ") & ~(" + tok.text + "))";
      else
        out += (out.empty() ? "" : " | ") + tok.text;
      // The expression ends at the first token that is not '|'.
      if (peek().kind != Token::Bar) break;
      next();
    }
    return out;
  }

  // A number is an id; a word or text is a name, matched without case.
  struct Key {
    // Exactly one of id and name is set: a numbered key has an empty name, and a named key has id
    // 0.
    unsigned id = 0;
    std::string name;
    std::string symbol;  // unique within the output
  };
  // Reads a resource key in one of three forms: a binding or bound name (through id()), a plain
  // number checked against 1 to 65535, or a word or text that becomes an upper-cased name.
  // Duplicates are checked per type, so String 1 and Dialog 1 may coexist. A word main and a text
  // "main" are the same key, MAIN.
  Key key(const char* type, const Token& at) {
    Key k;
    if (bindingAhead() || boundAhead()) {
      k.id = static_cast<unsigned>(id(1, 0xFFFF, "resource id"));
      k.symbol = std::string(type) + std::to_string(k.id);
    } else if (const Token& tok = next(); tok.kind == Token::Number) {
      k.id = static_cast<unsigned>(std::stoll(tok.text, nullptr, 0));
      if (k.id == 0 || k.id > 0xFFFF) fail(tok, "resource id must be 1 to 65535");
      k.symbol = std::string(type) + std::to_string(k.id);
    } else if (tok.kind == Token::Word || tok.kind == Token::Text) {
      k.name = upper(tok.text);
      if (k.name.empty()) fail(tok, "empty resource name");
      // A named key's symbol uses a counter instead of the name, so names with characters that are
      // not valid in identifiers never reach a symbol. The counter is shared by all types.
      k.symbol = std::string(type) + "_n" + std::to_string(++named_);
    } else {
      fail(tok, "expected a resource id or name");
    }
    const std::string unique = std::string(type) + "/" + (k.name.empty() ? std::to_string(k.id) : k.name);
    // A duplicate is reported at the resource keyword, not at the key itself.
    if (!seen_.insert(unique).second)
      fail(at, std::string("duplicate ") + type + " " + unique.substr(unique.find('/') + 1));
    return k;
  }
  // A row is {Type::X, id, name literal or nullptr, data}, where data refers to a definition
  // already written to body_.
  void addEntry(const char* type, const Key& k, const std::string& data) {
    entries_.push_back(std::string("{Type::") + type + ", " + std::to_string(k.id) + ", " +
                       (k.name.empty() ? "nullptr" : cLiteral(k.name)) + ", " + data + "}");
  }

  // A STRINGTABLE has no key of its own. Each row is a key followed by a text, and each string
  // gets its own char array. All tables share the String duplicate set, so an id cannot repeat
  // across tables.
  void stringTable() {
    expectWord("BEGIN");
    while (!isWord(peek(), "END")) {
      const Token& at = peek();
      Key k = key("String", at);
      if (!k.name.empty()) fail(at, "strings are numbered");
      const std::string symbol = "k" + k.symbol;
      body_ << "constexpr char " << symbol << "[] = " << cLiteral(text()) << ";\n";
      addEntry("String", k, symbol);
    }
    next();
    body_ << "\n";
  }

  // Reads x, y, width and height, then CAPTION, FONT, STYLE and EXSTYLE in any order; a repeated
  // clause overwrites the earlier one. Each control is CONTROL label id class style x y width
  // height, with an optional extended style.
  void dialog(const Token& at) {
    Key k = key("Dialog", at);
    long long x = number(-32768, 32767, "x"), y = number(-32768, 32767, "y");
    long long cx = number(0, 32767, "width"), cy = number(0, 32767, "height");
    std::string caption, fontName = "MS Sans Serif",
                         style = "DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU", exStyle = "0";
    long long fontSize = 8;
    for (;;) {
      const Token& tok = peek();
      if (isWord(tok, "CAPTION"))
        next(), caption = text();
      else if (isWord(tok, "FONT"))
        next(), fontSize = number(1, 72, "font size"), fontName = text();
      else if (isWord(tok, "STYLE"))
        next(), style = expression();
      else if (isWord(tok, "EXSTYLE"))
        next(), exStyle = expression();
      else
        break;
    }
    expectWord("BEGIN");
    std::ostringstream items;
    std::set<long long> ids;
    unsigned count = 0;
    while (!isWord(peek(), "END")) {
      expectWord("CONTROL");
      const std::string label = text();
      const Token& idTok = peek();
      // Control ids are unique only within this dialog, and only positive ones are checked, so any
      // number of 0 or -1 controls may appear. -1 is written as 0xFFFF.
      long long id = this->id(-1, 0xFFFF, "control id");
      if (id > 0 && !ids.insert(id).second) fail(idTok, "duplicate control id " + idTok.text);
      const std::string cls = text();
      if (cls.empty()) fail(idTok, "empty control class");
      // Every control starts with WS_CHILD | WS_VISIBLE. Its own style is ORed onto that, and NOT
      // removes bits.
      const std::string cstyle = expression("WS_CHILD | WS_VISIBLE");
      long long ix = number(-32768, 32767, "x"), iy = number(-32768, 32767, "y");
      long long icx = number(0, 32767, "width"), icy = number(0, 32767, "height");
      std::string cex = "0";
      const Token& more = peek();
      // An extended style is present only if a number or a word other than END or CONTROL follows
      // the size.
      if (more.kind == Token::Number ||
          (more.kind == Token::Word && !isWord(more, "END") && !isWord(more, "CONTROL")))
        cex = expression();
      items << "    {" << (id < 0 ? "0xFFFF" : std::to_string(id)) << ", " << cLiteral(cls) << ", "
            << cLiteral(label) << ", static_cast<DWORD>(" << cstyle
            << "), static_cast<DWORD>(" << cex << "), " << ix << ", " << iy << ", " << icx << ", " << icy
            << "},\n";
      ++count;
    }
    next();
    const std::string itemsSymbol = "k" + k.symbol + "Items";
    // The items array is written only when there are controls; otherwise the dialog points to
    // nullptr.
    if (count) body_ << "constexpr DialogItem " << itemsSymbol << "[] = {\n" << items.str() << "};\n";
    body_ << "constexpr Dialog k" << k.symbol << " = {" << cLiteral(caption) << ", " << cLiteral(fontName)
          << ", " << fontSize << ", static_cast<DWORD>(" << style << "), static_cast<DWORD>(" << exStyle
          << "), " << x << ", " << y << ", " << cx << ", " << cy << ", " << (count ? itemsSymbol : "nullptr")
          << ", " << count << "};\n\n";
    addEntry("Dialog", k, "&k" + k.symbol);
  }

  // Returns the symbol of the item array (children first) and its length.
  std::pair<std::string, unsigned> menuItems(const std::string& symbol) {
    // Recursive, and each popup's child array is written before its parent's array. Nested symbols
    // add the item's index, separators included; for example, the popup at index 2 of kMenu5Items
    // gets kMenu5Items_2. An empty BEGIN END writes nothing and returns nullptr and 0.
    expectWord("BEGIN");
    std::vector<std::string> items;
    while (!isWord(peek(), "END")) {
      const Token& tok = next();
      if (isWord(tok, "POPUP")) {
        const std::string label = text();
        auto [children, n] = menuItems(symbol + "_" + std::to_string(items.size()));
        // menuFlags() runs after the child block, so a POPUP's GRAYED or CHECKED must follow the
        // popup's END.
        items.push_back("{0, " + cLiteral(label) + ", MF_POPUP" + menuFlags() + ", " + children + ", " +
                        std::to_string(n) + "}");
      } else if (isWord(tok, "MENUITEM")) {
        if (isWord(peek(), "SEPARATOR")) {
          next();
          items.push_back("{0, \"\", MF_SEPARATOR, nullptr, 0}");
          continue;
        }
        const std::string label = text();
        // For a MENUITEM, the flags follow the command id.
        const long long id = this->id(1, 0xFFFF, "command id");
        items.push_back("{" + std::to_string(id) + ", " + cLiteral(label) + ", 0" + menuFlags() +
                        ", nullptr, 0}");
      } else {
        fail(tok, "expected POPUP, MENUITEM or END");
      }
    }
    next();
    if (items.empty()) return {"nullptr", 0};
    body_ << "constexpr MenuItem " << symbol << "[] = {\n";
    for (const auto& i : items) body_ << "    " << i << ",\n";
    body_ << "};\n";
    return {symbol, static_cast<unsigned>(items.size())};
  }
  // Accepts any number of GRAYED and CHECKED words in any order, and returns " | ..." text to
  // append to a base flag.
  std::string menuFlags() {
    std::string flags;
    for (;;) {
      if (isWord(peek(), "GRAYED"))
        flags += " | MF_GRAYED";
      else if (isWord(peek(), "CHECKED"))
        flags += " | MF_CHECKED";
      else
        return flags;
      next();
    }
  }

  void menu(const Token& at) {
    Key k = key("Menu", at);
    auto [items, n] = menuItems("k" + k.symbol + "Items");
    body_ << "constexpr Menu k" << k.symbol << " = {" << items << ", " << n << "};\n\n";
    addEntry("Menu", k, "&k" + k.symbol);
  }

  // Each row is key, command id, then flags.
  void accelerators(const Token& at) {
    Key k = key("Accelerators", at);
    expectWord("BEGIN");
    std::vector<std::string> rows;
    while (!isWord(peek(), "END")) {
      const Token& keyTok = next();
      std::string keyExpr;
      bool virtualKey = false;
      if (keyTok.kind == Token::Text) {
        if (keyTok.text.size() != 1) fail(keyTok, "a key in quotes is one character");
        // A quoted key must be a single character after escapes, so "\t" is allowed. It is written
        // as its byte value; for example, "A" becomes 65.
        keyExpr = std::to_string(static_cast<unsigned char>(keyTok.text[0]));
      } else if (keyTok.kind == Token::Word || keyTok.kind == Token::Number) {
        keyExpr = keyTok.text;
      } else {
        fail(keyTok, "expected a key");
      }
      const long long cmd = id(1, 0xFFFF, "command id");
      std::string flags;
      for (;;) {
        const Token& f = peek();
        if (isWord(f, "VIRTKEY"))
          flags += " | FVIRTKEY", virtualKey = true;
        else if (isWord(f, "CONTROL"))
          flags += " | FCONTROL";
        else if (isWord(f, "SHIFT"))
          flags += " | FSHIFT";
        else if (isWord(f, "ALT"))
          flags += " | FALT";
        else
          break;
        next();
      }
      // A bare number is accepted with or without VIRTKEY.
      if (keyTok.kind == Token::Word && !virtualKey) fail(keyTok, "a named key needs VIRTKEY");
      // Flags are ORed onto 0; for example, VIRTKEY CONTROL gives static_cast<BYTE>(0 | FVIRTKEY |
      // FCONTROL).
      rows.push_back("{static_cast<BYTE>(0" + flags + "), static_cast<WORD>(" + keyExpr + "), " +
                     std::to_string(cmd) + "}");
    }
    next();
    const std::string symbol = "k" + k.symbol;
    if (!rows.empty()) {
      body_ << "constexpr Accelerator " << symbol << "Entries[] = {\n";
      for (const auto& r : rows) body_ << "    " << r << ",\n";
      body_ << "};\n";
    }
    body_ << "constexpr AcceleratorTable " << symbol << " = {"
          << (rows.empty() ? "nullptr" : symbol + "Entries") << ", " << rows.size() << "};\n\n";
    addEntry("Accelerators", k, "&" + symbol);
  }

  void toolbar(const Token& at) {
    Key k = key("Toolbar", at);
    // Button width and height are each 1 to 256. Each SEPARATOR row is stored as id 0.
    const long long w = number(1, 256, "button width"), h = number(1, 256, "button height");
    expectWord("BEGIN");
    std::vector<std::string> ids;
    while (!isWord(peek(), "END")) {
      const Token& tok = next();
      if (isWord(tok, "SEPARATOR"))
        ids.push_back("0");
      else if (isWord(tok, "BUTTON"))
        ids.push_back(std::to_string(id(1, 0xFFFF, "command id")));
      else
        fail(tok, "expected BUTTON, SEPARATOR or END");
    }
    next();
    const std::string symbol = "k" + k.symbol;
    if (!ids.empty()) {
      body_ << "constexpr UINT " << symbol << "Items[] = {";
      for (const auto& i : ids) body_ << i << ", ";
      body_ << "};\n";
    }
    body_ << "constexpr Toolbar " << symbol << " = {" << w << ", " << h << ", "
          << (ids.empty() ? "nullptr" : symbol + "Items") << ", " << ids.size() << "};\n\n";
    addEntry("Toolbar", k, "&" + symbol);
  }

  // Embeds the whole file, whose path is relative to the source directory, as decimal bytes. An
  // empty file is rejected. The path is recorded so that the depfile lists it.
  void image(const Token& at, const char* type) {
    Key k = key(type, at);
    const Token& fileTok = peek();
    const fs::path file = dir_ / text();
    std::ifstream in(file, std::ios::binary);
    if (!in) fail(fileTok, "cannot read " + file.string());
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) fail(fileTok, "empty image " + file.string());
    images_.push_back(file);
    const std::string symbol = "k" + k.symbol;
    body_ << "constexpr unsigned char " << symbol << "Bytes[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i)
      body_ << (i % 16 ? "" : "\n    ") << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ",";
    body_ << "\n};\nconstexpr Image " << symbol << " = {" << symbol << "Bytes, sizeof " << symbol
          << "Bytes};\n\n";
    addEntry(type, k, "&" + symbol);
  }

  // The tokens, always ending with End; pos_ indexes the current one.
  std::vector<Token> t_;
  std::size_t pos_ = 0;
  fs::path dir_;
  // Definitions in source order, placed ahead of kEntries by output().
  std::ostringstream body_;
  std::vector<std::string> entries_;
  // "Type/key" strings, used to find duplicate resources.
  std::set<std::string> seen_;
  std::vector<fs::path> images_;
  unsigned named_ = 0;
  struct Binding {
    long long number;
    int line;
  };
  // Each bound name with its number and the line where it was bound.
  std::map<std::string, Binding> bound_;
  std::vector<std::pair<std::string, long long>> boundOrder_;
};

}  // namespace

// Takes three arguments, or five when the ids header is wanted. It exits with 2 on a usage error
// and 1 on any read, parse or write error.
int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: wf-rc <source.wrc> <output.cpp> <depfile> [<ids.h> <namespace>]\n");
    return 2;
  }
  const fs::path source = argv[1];
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read\n", argv[1]);
    return 1;
  }
  const std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    // Image paths are resolved against the source's directory.
    Compiler compiler(tokenize(src), source.parent_path());
    compiler.run();
    // The output is opened only after parsing succeeds, so a source error never writes a partial
    // file.
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << compiler.output(source.filename().string());
    std::ofstream dep(argv[3], std::ios::trunc);
    // The source itself too: ninja takes a depfile without inputs as missing
    // and reruns the step on every build.
    dep << argv[2] << ": " << fs::absolute(source).string();
    // Each entry is placed on a continuation line with an absolute path.
    for (const auto& image : compiler.images()) dep << " \\\n  " << fs::absolute(image).string();
    dep << "\n";
    // Stays true when no header is requested or when the header is unchanged.
    bool idsWritten = true;
    if (argc == 6) {
      // Rewritten only when it changes, so the code that includes it is not
      // rebuilt for an edit of a text.
      const std::string ids = compiler.idsHeader(source.filename().string(), argv[5]);
      std::ifstream old(argv[4], std::ios::binary);
      const std::string before((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
      // !old covers a header that does not exist yet. The input stream is closed before the same
      // path is reopened for writing.
      if (!old || before != ids) {
        old.close();
        std::ofstream header(argv[4], std::ios::binary | std::ios::trunc);
        header << ids;
        idsWritten = static_cast<bool>(header);
      }
    }
    // Stream states are checked once, after all writes. On this path, files that were already
    // written are left in place.
    if (!out || !dep || !idsWritten) {
      std::fprintf(stderr, "%s: cannot write the output\n", argv[2]);
      return 1;
    }
  } catch (const Failure& f) {
    std::fprintf(stderr, "%s:%d: error: %s\n", argv[1], f.line, f.message.c_str());
    // Deletes any output left from an earlier run.
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
