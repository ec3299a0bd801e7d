/*
 * Gives tests a typed view of the bidi commands of the helper process run with
 * ChildProcess::withCommands("bidi"). Each method joins a command name and its arguments into one
 * space-separated line and hands it to the inherited expectOk, expectNumber or expectText. It then
 * turns the answer's words into the structs declared in bidi_child.h. An absent reply room goes
 * out as "null", and an empty request or a missing trace file goes out as "-". These are the words
 * the child's commands look for when they pass a null buffer or a null name to the broker.
 */
#include "bidi_child.h"

#include <iomanip>

namespace wf::testing {
namespace {

// Parses base 10 with std::stol, which throws std::invalid_argument on a non-number, and narrows
// the result to 32 bits.
std::int32_t decimal(const std::string& text) {
  return static_cast<std::int32_t>(std::stol(text));
}

// The child's bidi and query commands read "null" as no reply buffer and pass a null pointer with
// length 0.
std::string roomText(std::optional<std::uint32_t> room) {
  return room ? std::to_string(*room) : "null";
}

// "handle:flags" words from field `from` on.
PrinterListing listing(const ChildAnswer& a, std::size_t from) {
  PrinterListing out;
  for (std::size_t i = from; i < a.fields.size(); ++i) {
    const auto parts = splitList(a.fields[i], ':');
    // Each word must split into exactly two parts. For example, "7:2" gives handle 7 and flags 2,
    // while "7" or "7:2:1" throws ChildError.
    if (parts.size() != 2) throw ChildError("bad printer: " + a.fields[i]);
    out.push_back({decimal(parts[0]), decimal(parts[1])});
  }
  return out;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ListedPrinter& p) {
  return out << p.handle << ":" << p.flags;
}
std::ostream& operator<<(std::ostream& out, const SpecificListing& s) {
  // The found mask is printed in hex and std::dec is restored, so the printer numbers that follow
  // and later output on the same stream stay decimal.
  out << "{found 0x" << std::hex << s.found << std::dec << ", printers ";
  return printList(out, s.printers) << "}";
}
std::ostream& operator<<(std::ostream& out, const PrinterState& s) {
  return out << "{result " << s.result << ", flags " << s.flags << ", packet size " << s.packetSize << "}";
}
std::ostream& operator<<(std::ostream& out, const PortState& s) {
  return out << "{open " << s.open << ", held " << s.held << "}";
}

bool BidiChild::isPrimary() {
  // The child answers "ok 1" or "ok 0", depending on whether the broker in that process is
  // primary.
  return expectNumber("primary") != 0;
}
std::int32_t BidiChild::registerApp() {
  return static_cast<std::int32_t>(expectNumber("register"));
}
void BidiChild::unregisterApp() {
  expectOk("unregister");
}
void BidiChild::closing() {
  expectOk("closing");
}
PrinterListing BidiChild::scan() {
  // Field 0 is used because the scan answer is "ok" followed only by handle:flags words.
  return listing(expectOk("scan"), 0);
}
PrinterListing BidiChild::scanRacingCapture(int lpt) {
  return listing(expectOk("scan-racing-capture " + std::to_string(lpt)), 0);
}
void BidiChild::enumerateRacingScan(int lpt) {
  expectOk("enum-racing-scan " + std::to_string(lpt));
}
BufferReply BidiChild::bidi(std::uint32_t handle, std::uint32_t code, std::optional<std::uint32_t> room,
                            const std::string& requestHex, std::optional<std::uint32_t> requestLength) {
  // The fifth word is added only when requestLength is given; otherwise the child sends as many
  // bytes as the hex decodes to. For example, bidi(3, 5, 16, "0A0B") sends "bidi 3 5 16 0A0B", and
  // the broker is given 2 request bytes and a 16-byte reply buffer.
  return BufferReply::parse(expectOk("bidi " + std::to_string(handle) + " " + std::to_string(code) + " " +
                                     roomText(room) + " " + (requestHex.empty() ? "-" : requestHex) +
                                     (requestLength ? " " + std::to_string(*requestLength) : "")));
}
BufferReply BidiChild::netBidi(std::uint32_t mask, std::uint32_t handle, std::uint32_t code,
                               std::optional<std::uint32_t> room, const std::string& requestHex) {
  // The mask goes first; the child strips it and runs the same bidi handling on the remaining
  // words, always with the decoded data length.
  return BufferReply::parse(expectOk("netbidi " + std::to_string(mask) + " " + std::to_string(handle) + " " +
                                     std::to_string(code) + " " + roomText(room) + " " +
                                     (requestHex.empty() ? "-" : requestHex)));
}
Written BidiChild::write(std::uint32_t handle, std::uint32_t bytes, bool raw) {
  // raw goes as "1" or "0". The child fills `bytes` bytes cycling through 'a' to 'z'.
  return Written::parse(
      expectOk("write " + std::to_string(handle) + " " + std::to_string(bytes) + " " + (raw ? "1" : "0")));
}
Written BidiChild::netWrite(std::uint32_t mask, std::uint32_t handle, std::uint32_t bytes, bool raw) {
  return Written::parse(expectOk("netwrite " + std::to_string(mask) + " " + std::to_string(handle) + " " +
                                 std::to_string(bytes) + " " + (raw ? "1" : "0")));
}
std::int32_t BidiChild::open(std::uint32_t handle) {
  return static_cast<std::int32_t>(expectNumber("open " + std::to_string(handle)));
}
std::int32_t BidiChild::close(std::uint32_t handle) {
  return static_cast<std::int32_t>(expectNumber("close " + std::to_string(handle)));
}
std::int32_t BidiChild::startDoc(std::uint32_t handle) {
  return static_cast<std::int32_t>(expectNumber("startdoc " + std::to_string(handle)));
}
std::int32_t BidiChild::capture(std::uint32_t handle, std::uint32_t mask, std::uint32_t flag) {
  return static_cast<std::int32_t>(expectNumber("capture " + std::to_string(handle) + " " +
                                                std::to_string(mask) + " " + std::to_string(flag)));
}
std::int32_t BidiChild::release(std::uint32_t handle, std::uint32_t flag) {
  return static_cast<std::int32_t>(
      expectNumber("release " + std::to_string(handle) + " " + std::to_string(flag)));
}
BufferReply BidiChild::query(std::uint32_t key, std::optional<std::uint32_t> room, std::uint32_t flag) {
  return BufferReply::parse(
      expectOk("query " + std::to_string(key) + " " + roomText(room) + " " + std::to_string(flag)));
}
std::vector<Posted> BidiChild::posts() {
  std::vector<Posted> out;
  // Each word has the form "message:wParamHex:lParamHex". A bare "ok", with nothing posted, gives
  // an empty vector.
  for (const std::string& field : expectOk("posts").fields) out.push_back(PostedAlert::parse(field));
  return out;
}

PrinterListing BidiChild::enumerate(std::uint32_t mask) {
  return listing(expectOk("enum " + std::to_string(mask)), 0);
}
SpecificListing BidiChild::enumerateLocal(const std::string& port) {
  const ChildAnswer a = expectOk("specific-local " + port);
  const std::string& r = a.field(0);
  // The first word carries the broker's return value as "r=" plus lowercase hex. For example,
  // "r=3" gives found 3, and the printers start at field 1.
  if (!r.starts_with("r=")) throw ChildError("no result in answer: " + r);
  return {static_cast<std::uint32_t>(std::stoul(r.substr(2), nullptr, 16)), listing(a, 1)};
}
PrinterState BidiChild::printerInfo(std::uint32_t handle, std::uint32_t refresh) {
  const ChildAnswer a = expectOk("prtinfo " + std::to_string(handle) + " " + std::to_string(refresh));
  // The three words come in the order the child writes them: the broker's result, then the
  // printer's flags, then its packet size.
  return {decimal(a.field(0)), decimal(a.field(1)), decimal(a.field(2))};
}
std::int32_t BidiChild::traceStart(std::optional<std::string> file) {
  // "-" makes the child pass a null name to BceStartTrace.
  return static_cast<std::int32_t>(expectNumber("trace-start " + file.value_or("-")));
}
std::int32_t BidiChild::traceStop() {
  return static_cast<std::int32_t>(expectNumber("trace-stop"));
}

void BidiChild::net(const std::string& file, const std::string& command) {
  expectOk("net " + file + " " + command);
}
std::string BidiChild::netWrites(const std::string& file) {
  return expectText("net " + file + " writes");
}
std::string BidiChild::netCalls(const std::string& file) {
  return expectText("net " + file + " calls");
}
int BidiChild::netInject(const std::string& file, int port, const std::string& hexData) {
  // The answer is the number of callbacks that took the data; the hex is decoded in the child.
  return static_cast<int>(expectNumber("net " + file + " inject " + std::to_string(port) + " " + hexData));
}

void BidiChild::monitor(const std::string& command) {
  expectOk("monitor " + command);
}
std::int32_t BidiChild::monitorTake(const std::string& port, const std::string& printer) {
  return static_cast<std::int32_t>(expectNumber("monitor take " + port + " " + printer));
}
MonitorState BidiChild::monitorState(const std::string& port) {
  const NamedValues v = namedValues(expectOk("monitor state " + port).fields);
  // The child answers "ok holds=N asks=M"; each value is taken by its name.
  return {decimal(v.at("holds")), decimal(v.at("asks"))};
}
PortState BidiChild::portState(int lpt) {
  const NamedValues v = namedValues(expectOk("port-state " + std::to_string(lpt)).fields);
  // The child writes each value with std::to_string of a bool, so only "1" reads as true.
  return {v.at("open") == "1", v.at("held") == "1"};
}

}  // namespace wf::testing
