/*
 * Turns the one-line text answers of a child helper process into typed result structs, and prints
 * those structs for test messages. Each BrokerChild method builds a command string, hands it to
 * expectOk, expectNumber, expectText or process().call, and converts the answer's words into a
 * struct. Most answers start with "r=<result>", followed by name=value words or by lists whose
 * items are separated by commas and whose parts are separated by colons. A malformed answer raises
 * ChildError from the parsers here, or a standard exception from std::stol, std::stoul or
 * NamedValues::at. The operator<< overloads render every struct so that a failed comparison shows
 * readable values.
 */
#include "broker_child.h"

#include <iomanip>

namespace wf::testing {
namespace {

// std::stol skips leading blanks and stops at the first non-digit, so "12x" gives 12; text with no
// digits at all throws std::invalid_argument. The cast narrows the long to 32 bits.
std::int32_t decimal(const std::string& text) {
  return static_cast<std::int32_t>(std::stol(text));
}
// Base 16 also accepts an optional "0x" prefix, so both "1f" and "0x1f" give 31.
std::uint32_t hexNumber(const std::string& text) {
  return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
}

// The words after the first, joined as the helper wrote them.
std::string rest(const ChildAnswer& a, std::size_t from = 1) {
  std::string s;
  // Only single spaces are put between words, so fields {"r=0","a","b"} give "a b". A start index
  // at or past the end gives an empty string.
  for (std::size_t i = from; i < a.fields.size(); ++i) s += (i == from ? "" : " ") + a.fields[i];
  return s;
}

// "r=<result>" as the first word, decimal or hexadecimal.
std::int32_t result(const ChildAnswer& a, bool hex = false) {
  const std::string& w = a.field(0);
  if (!w.starts_with("r=")) throw ChildError("no result in answer: " + w);
  // In hex mode the unsigned value is reinterpreted as signed, so "r=ffffffff" gives -1 and "r=0"
  // gives 0 in either mode.
  return hex ? static_cast<std::int32_t>(hexNumber(w.substr(2))) : decimal(w.substr(2));
}

// "r=<result> <free text>" as the helper wrote it.
std::pair<std::int32_t, std::string> resultAndText(const std::string& text) {
  // The text is split at the first blank only. For example, "r=5 a b" gives {5, "a b"}, and "r=5"
  // with no blank gives {5, ""}.
  const auto blank = text.find(' ');
  const std::string first = text.substr(0, blank);
  if (!first.starts_with("r=")) throw ChildError("no result in answer: " + text);
  return {decimal(first.substr(2)), blank == std::string::npos ? std::string() : text.substr(blank + 1)};
}

// "handle:connections:node,..." as the enumeration callbacks record them.
Enumeration enumeration(const ChildAnswer& a, bool hexResult) {
  // The result may be hex because enumerateSpecific's helper reports it that way, while enumerate
  // reports it in decimal.
  Enumeration e{result(a, hexResult), {}};
  // The words after the result are re-joined with spaces before the split on commas, so the item
  // list survives being split into words. An item "3:1f:n1" gives handle 3, connections 31 and
  // node "n1".
  for (const auto& item : splitList(rest(a), ',')) {
    const auto parts = splitList(item, ':');
    if (parts.size() != 3) throw ChildError("bad printer item: " + item);
    e.printers.push_back({decimal(parts[0]), hexNumber(parts[1]), parts[2]});
  }
  return e;
}

Versions versions(const ChildAnswer& a) {
  Versions v{result(a), {}};
  // Every word after the result becomes input for orderedValues, which supplies the file and
  // version pairs.
  std::vector<std::string> words(a.fields.begin() + 1, a.fields.end());
  v.files = orderedValues(words);
  return v;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ExportCall& c) {
  out << "{result " << c.result;
  // Values are quoted so that empty strings and embedded blanks stay visible in test output.
  for (const auto& [name, value] : c.out) out << ", " << name << "=" << std::quoted(value);
  return out << "}";
}
std::ostream& operator<<(std::ostream& out, const TraceCalls& t) {
  return out << "{start " << t.start << ", stop " << t.stop << "}";
}
std::ostream& operator<<(std::ostream& out, const ConcurrentCalls& c) {
  return out << "{wrong " << c.wrong << ", done " << c.done << "}";
}
std::ostream& operator<<(std::ostream& out, const BusyEnumeration& e) {
  return out << "{result " << e.result << ", items " << e.items << ", ordered " << e.ordered << ", wrong "
             << e.wrong << ", others called " << e.othersCalled << "}";
}
std::ostream& operator<<(std::ostream& out, const FoundPrinter& p) {
  // The stream is switched back to std::dec so that numbers printed later to the same stream stay
  // decimal.
  return out << p.handle << ":" << std::hex << p.connections << std::dec << ":" << p.node;
}
std::ostream& operator<<(std::ostream& out, const Enumeration& e) {
  out << "{result " << e.result << ", printers ";
  return printList(out, e.printers) << "}";
}
std::ostream& operator<<(std::ostream& out, const Nets& n) {
  return out << "{result " << n.result << ", mask 0x" << std::hex << n.mask << std::dec << "}";
}
std::ostream& operator<<(std::ostream& out, const PrinterInfo& i) {
  return out << "{result " << i.result << ", handle " << i.handle << ", connections 0x" << std::hex
             << i.connections << std::dec << ", node " << i.node << ", name " << std::quoted(i.name)
             << ", packet size " << i.packetSize << "}";
}
std::ostream& operator<<(std::ostream& out, const PrinterNames& n) {
  return out << "{result " << n.result << ", name " << std::quoted(n.name) << ", second "
             << std::quoted(n.second) << "}";
}
std::ostream& operator<<(std::ostream& out, const PrinterAddress& a) {
  return out << "{result " << a.result << ", ipx " << a.ipx << ", corlink " << a.corlink << ", local "
             << std::quoted(a.local) << "}";
}
std::ostream& operator<<(std::ostream& out, const NetInfo& n) {
  out << "{result " << n.result << ", data " << std::quoted(n.data) << ", items ";
  return printList(out, n.items) << "}";
}
std::ostream& operator<<(std::ostream& out, const Versions& v) {
  out << "{result " << v.result;
  for (const auto& [file, version] : v.files) out << ", " << file << "=" << std::quoted(version);
  return out << "}";
}
std::ostream& operator<<(std::ostream& out, const PostedMessage& m) {
  return out << "{message " << m.message << ", key " << m.key << ", mask 0x" << std::hex << m.mask << std::dec
             << "}";
}
std::ostream& operator<<(std::ostream& out, const CallsAcrossClosing& c) {
  return out << "{reader " << c.reader << ", earlier " << c.earlier << ", later " << c.later
             << (c.earlierEndedInTime ? ", the earlier ended in time}" : ", the earlier ended late}");
}

bool BrokerChild::isPrimary() {
  // Any non-zero number counts as primary.
  return expectNumber("primary") != 0;
}
std::int32_t BrokerChild::registerApp() {
  return static_cast<std::int32_t>(expectNumber("register"));
}
std::int32_t BrokerChild::registerApp(std::uint32_t window) {
  return static_cast<std::int32_t>(expectNumber("register " + std::to_string(window)));
}
void BrokerChild::unregisterApp() {
  expectOk("unregister");
}
void BrokerChild::unregisterApp(std::uint32_t id) {
  expectOk("unregister " + std::to_string(id));
}
std::uint32_t BrokerChild::slot(unsigned id) {
  return static_cast<std::uint32_t>(expectNumber("slot " + std::to_string(id)));
}
void BrokerChild::holdChannel(int ms) {
  expectOk("hold-channel " + std::to_string(ms));
}
void BrokerChild::watchSlot0() {
  expectOk("watch-slot0");
}
std::string BrokerChild::slot0Seen() {
  // The answer goes through the raw call instead of expectOk, so an answer that does not begin
  // with "ok " is returned whole. rfind(..., 0) == 0 is a prefix test: "ok seen" gives "seen".
  const std::string answer = process().call("slot0-seen");
  return answer.rfind("ok ", 0) == 0 ? answer.substr(3) : answer;
}
void BrokerChild::holdTakeOver(const std::string& dir) {
  expectOk("hold-takeover " + dir);
}
void BrokerChild::useEchoWorkers() {
  expectOk("echo-workers");
}
int BrokerChild::dispatchers() {
  return static_cast<int>(expectNumber("dispatchers"));
}
void BrokerChild::closing() {
  expectOk("closing");
}
int BrokerChild::outstanding() {
  return static_cast<int>(expectNumber("outstanding"));
}
TraceCalls BrokerChild::traceTo(const std::string& file) {
  const ChildAnswer a = expectOk("trace-to " + file);
  // The first two numbers of the answer are the start and stop counts, in that order.
  return {static_cast<std::int32_t>(a.number(0)), static_cast<std::int32_t>(a.number(1))};
}
void BrokerChild::flood(int threads, int printers, bool hold) {
  // The hold flag is sent as a trailing "1" or "0".
  expectOk("enum-flood " + std::to_string(threads) + " " + std::to_string(printers) + (hold ? " 1" : " 0"));
}
int BrokerChild::floodEnd() {
  return static_cast<int>(expectNumber("enum-flood-end"));
}
int BrokerChild::heldReplies() {
  return static_cast<int>(expectNumber("held"));
}
ExportCall BrokerChild::call(const std::string& what, int realMs) {
  // realMs is passed on as expectOk's second argument, which the other long calls here give as
  // 60000 or 120000.
  const ChildAnswer a = expectOk("call " + what, realMs);
  // The words after the result become name=value pairs. For example, "r=0 name=x" gives result 0
  // and out {name: "x"}.
  ExportCall c{result(a), namedValues({a.fields.begin() + 1, a.fields.end()})};
  return c;
}
ExportCall BrokerChild::callClosing(const std::string& what, int realMs) {
  const ChildAnswer a = expectOk("call-closing " + what, realMs);
  return {result(a), namedValues({a.fields.begin() + 1, a.fields.end()})};
}
std::uint32_t BrokerChild::callsAcrossClosing(int laterByMs) {
  return static_cast<std::uint32_t>(expectNumber("calls-across-closing " + std::to_string(laterByMs)));
}
CallsAcrossClosing BrokerChild::callsAcrossClosingEnd() {
  const NamedValues v = namedValues(expectOk("calls-across-closing-end").fields);
  // A missing key makes at() throw std::out_of_range. The flag is true only for the exact text
  // "1".
  return {decimal(v.at("reader")), decimal(v.at("earlier")), decimal(v.at("later")),
          v.at("earlier-ended-in-time") == "1"};
}
std::vector<std::string> BrokerChild::primaryLog() {
  // The helper joins the log entries with '|', not with commas, so entries may contain commas.
  return splitList(expectText("primary-log"), '|');
}
void BrokerChild::captureTrace() {
  expectOk("trace-capture");
}
int BrokerChild::traceCount(const std::string& prefix) {
  return static_cast<int>(expectNumber("trace-count " + prefix));
}
std::uint32_t BrokerChild::holdEnumeration(int printers) {
  return static_cast<std::uint32_t>(expectNumber("enum-hold " + std::to_string(printers)));
}
std::pair<std::int32_t, int> BrokerChild::releaseEnumeration() {
  // The answer carries both r= and items= as named values, so the whole field list is parsed,
  // including the result word.
  const NamedValues v = namedValues(expectOk("enum-release", 120000).fields);
  return {decimal(v.at("r")), decimal(v.at("items"))};
}
ConcurrentCalls BrokerChild::concurrent(int threads, int calls) {
  const ChildAnswer a =
      expectOk("concurrent " + std::to_string(threads) + " " + std::to_string(calls), 60000);
  const NamedValues v = namedValues(a.fields);
  return {decimal(v.at("wrong")), decimal(v.at("done"))};
}
void BrokerChild::askSilentPrinter(int calls) {
  expectOk("ask-silent " + std::to_string(calls), 60000);
}
int BrokerChild::answersFromSilentPrinter() {
  return static_cast<int>(expectNumber("ask-silent-end"));
}
int BrokerChild::requestsAtSilentPrinter() {
  return static_cast<int>(expectNumber("silent-asked"));
}
void BrokerChild::letSilentPrinterAnswer() {
  expectOk("silent-answer");
}
BusyEnumeration BrokerChild::enumerateBusy(int printers, int callers) {
  const ChildAnswer a =
      expectOk("enum-busy " + std::to_string(printers) + " " + std::to_string(callers), 120000);
  const NamedValues v = namedValues(a.fields);
  // othersCalled is true only when calls is the literal word "some", and ordered is true only when
  // it is "1".
  return {decimal(v.at("r")), decimal(v.at("items")), v.at("ordered") == "1", decimal(v.at("wrong")),
          v.at("calls") == "some"};
}
void BrokerChild::quit() {
  // The answer to quit is neither checked nor parsed.
  process().call("quit");
}

void BrokerChild::mock(const std::string& file, const std::string& command) {
  expectOk("mock " + file + " " + command);
}
std::string BrokerChild::mockLog(const std::string& file) {
  return expectText("mock " + file + " log");
}
bool BrokerChild::mockLoaded(const std::string& file) {
  return expectNumber("mock " + file + " loaded") != 0;
}
int BrokerChild::mockEvent(const std::string& file, const std::string& event) {
  return static_cast<int>(expectNumber("mock " + file + " event " + event));
}
void BrokerChild::mockEventWhenHanded(const std::string& file, const std::string& event) {
  expectOk("mock " + file + " event-when-handed " + event);
}
int BrokerChild::mockEventWhenHandedResult(const std::string& file) {
  return static_cast<int>(expectNumber("mock " + file + " event-when-handed-result"));
}
Enumeration BrokerChild::enumerate(std::uint32_t mask, int stopAfter) {
  // A negative stopAfter leaves out the second word. With mask 3, stopAfter 2 sends "enum 3 2";
  // with stopAfter -1 it sends "enum 3".
  return enumeration(
      expectOk("enum " + std::to_string(mask) + (stopAfter >= 0 ? " " + std::to_string(stopAfter) : "")),
      false);
}
Enumeration BrokerChild::enumerateSpecific(const std::string& part, const std::string& node) {
  // The second argument true parses the result as hex.
  return enumeration(expectOk("specific " + part + " " + node), true);
}
Nets BrokerChild::nets() {
  const ChildAnswer a = expectOk("nets");
  // The second word is the mask in hex, so "r=0 ff" gives mask 255.
  return {result(a), hexNumber(a.field(1))};
}
PrinterInfo BrokerChild::printerInfo(std::uint32_t handle) {
  const ChildAnswer a = expectOk("prtinfo " + std::to_string(handle));
  const NamedValues v = namedValues(a.fields);
  // Only c is parsed as hex; r, h and size are decimal, and node and name are kept as text.
  return {decimal(v.at("r")), decimal(v.at("h")), hexNumber(v.at("c")),
          v.at("node"),       v.at("name"),       decimal(v.at("size"))};
}
PrinterNames BrokerChild::printerNames(std::uint32_t handle, std::uint32_t mask) {
  const auto [r, names] =
      resultAndText(expectText("pname " + std::to_string(handle) + " " + std::to_string(mask)));
  // The split is at the first '/', so "a/b/c" gives name "a" and second "b/c". A text with no
  // slash is rejected.
  const auto slash = names.find('/');
  if (slash == std::string::npos) throw ChildError("bad names: " + names);
  return {r, names.substr(0, slash), names.substr(slash + 1)};
}
PrinterAddress BrokerChild::printerAddress(std::uint32_t handle, std::uint32_t mask) {
  const ChildAnswer a = expectOk("addr " + std::to_string(handle) + " " + std::to_string(mask));
  const NamedValues v = namedValues(a.fields);
  // The result word is read as hex, while ipx, corlink and local stay raw text.
  return {result(a, true), v.at("ipx"), v.at("corlink"), v.at("local")};
}
NetInfo BrokerChild::netInfo(std::uint32_t handle, std::uint32_t mask, std::uint32_t code) {
  auto [r, data] = resultAndText(expectText("netinfo " + std::to_string(handle) + " " + std::to_string(mask) +
                                            " " + std::to_string(code)));
  // The whole free text after the result becomes data, and items is left empty. netInfoItems does
  // the reverse.
  return {r, std::move(data), {}};
}
NetInfo BrokerChild::netInfoItems(std::uint32_t handle, std::uint32_t mask, std::uint32_t code) {
  const auto [r, items] =
      resultAndText(expectText("netinfo " + std::to_string(handle) + " " + std::to_string(mask) + " " +
                               std::to_string(code) + " items"));
  // The trailing "items" word asks for the comma-separated form, which fills items and leaves data
  // empty.
  return {r, {}, splitList(items, ',')};
}
std::int32_t BrokerChild::setNetInfo(std::uint32_t handle, std::uint32_t mask, std::uint32_t code,
                                     const std::string& data) {
  // data is appended as given, so any blanks in it reach the helper as extra words.
  return result(expectOk("setnetinfo " + std::to_string(handle) + " " + std::to_string(mask) + " " +
                         std::to_string(code) + " " + data));
}
Versions BrokerChild::version() {
  return versions(expectOk("version"));
}
Versions BrokerChild::versionEx() {
  return versions(expectOk("versionex"));
}
void BrokerChild::reportLocalPort(const std::string& port) {
  expectOk("local-report " + port);
}
std::vector<PostedMessage> BrokerChild::messages() {
  std::vector<PostedMessage> posted;
  for (const auto& item : splitList(expectText("messages"), ',')) {
    const auto parts = splitList(item, ':');
    if (parts.size() != 3) throw ChildError("bad message: " + item);
    // Message and key are decimal and the mask is hex, so "10:2:ff" gives {10, 2, 255}. Items
    // without exactly two colons are rejected.
    posted.push_back({static_cast<std::uint32_t>(std::stoul(parts[0])),
                      static_cast<std::uint32_t>(std::stoul(parts[1])), hexNumber(parts[2])});
  }
  return posted;
}
std::uint32_t BrokerChild::loadTransports() {
  return expectOk("load-transports").hex();
}
int BrokerChild::stopFlag() {
  return static_cast<int>(expectNumber("stopflag"));
}
int BrokerChild::shutdownCalls() {
  return static_cast<int>(expectNumber("shutdown-calls"));
}
int BrokerChild::enumerationStorm(int threads, int rounds) {
  // The longest wait used in this file, 120000, is given because every thread runs every round
  // before the count comes back.
  return static_cast<int>(
      expectNumber("enum-storm " + std::to_string(threads) + " " + std::to_string(rounds), 120000));
}

}  // namespace wf::testing
