/*
 * Gathers NetWare list blocks delivered by transport callbacks into per-list static vectors, then
 * decodes or encodes them. Each collector appends a copy of a block of exactly its size, and the
 * matching take hands the whole list over and empties it, so a caller collects during a request
 * and takes afterwards. The decoders read fixed-size copies, cap counts at 16 and stop names at 48
 * bytes. The encoders build queue write blocks and 49-byte printer records.
 */
#include "nw_blocks.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

namespace wf::netui {
namespace {

// One chain per collector: the transport calls back on the requesting thread.
template <std::size_t N, int Tag>
struct BlockChain {
  // A function-local static created on first use, one per Tag and size pair. The Tag keeps the
  // server and print-server chains apart though both use the server block size.
  static std::vector<NWBlock<N>>& blocks() {
    static std::vector<NWBlock<N>> chain;
    return chain;
  }
  // Null or a length other than N is ignored with 0. A failed allocation also returns 0 and keeps
  // the blocks already collected.
  static int32_t collect(const void* block, uint16_t length) {
    if (!block || length != N) return 0;
    try {
      NWBlock<N>& node = blocks().emplace_back();
      std::memcpy(node.data(), block, N);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    return 1;
  }
  // Moves the list out and leaves an empty one behind for the next request.
  static std::vector<NWBlock<N>> take() { return std::exchange(blocks(), {}); }
};

using ServerChain = BlockChain<kNWServerBlock, 0>;
using QueueChain = BlockChain<kNWQueueBlock, 1>;
using PrintServerChain = BlockChain<kNWServerBlock, 2>;
using PrinterChain = BlockChain<kNWPrinterRecord, 3>;

// Copies the raw bytes into the record type; the static_assert stops a size mismatch at compile
// time.
template <class Record, std::size_t N>
Record recordOf(const NWBlock<N>& block) {
  static_assert(sizeof(Record) == N);
  Record r;
  std::memcpy(&r, block.data(), N);
  return r;
}

}  // namespace

int32_t collectServerBlock(const void* block, uint16_t length) {
  return ServerChain::collect(block, length);
}
int32_t collectQueueBlock(const void* block, uint16_t length) {
  return QueueChain::collect(block, length);
}
int32_t collectPrintServerBlock(const void* block, uint16_t length) {
  return PrintServerChain::collect(block, length);
}
int32_t collectPrinterRecord(const void* block, uint16_t length) {
  return PrinterChain::collect(block, length);
}

std::vector<NWBlock<kNWServerBlock>> takeServerBlocks() {
  return ServerChain::take();
}
std::vector<NWBlock<kNWQueueBlock>> takeQueueBlocks() {
  return QueueChain::take();
}
std::vector<NWBlock<kNWServerBlock>> takePrintServerBlocks() {
  return PrintServerChain::take();
}
std::vector<NWBlock<kNWPrinterRecord>> takePrinterRecords() {
  return PrinterChain::take();
}

// strnlen bounds the scan, so a slot with no NUL yields all 48 bytes.
std::string nwName(const char (&slot)[kNWNameBytes]) {
  return std::string(slot, strnlen(slot, kNWNameBytes));
}

// The count is capped at 16, e.g. a block claiming 40 names gives 16.
std::vector<std::string> serverNames(const NWBlock<kNWServerBlock>& block) {
  const auto list = recordOf<wf::net::NWSERVERLIST>(block);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < std::min<std::size_t>(list.Count, kNWBlockEntries); ++i)
    names.push_back(nwName(list.Names[i]));
  return names;
}

// A queue counts as serviced only when its byte is exactly 1; a 2 reads as not serviced.
std::vector<NWQueueEntry> queueEntries(const NWBlock<kNWQueueBlock>& block) {
  const auto list = recordOf<wf::net::NWQUEUELIST>(block);
  std::vector<NWQueueEntry> entries;
  for (std::size_t i = 0; i < std::min<std::size_t>(list.Count, kNWBlockEntries); ++i)
    entries.push_back({nwName(list.Names[i]), list.Serviced[i] == 1});
  return entries;
}

// Zeroes the whole slot, then copies at most size - 1 bytes, so the last byte stays NUL; a
// 60-character name in a 48-byte slot keeps 47.
void putNWName(char* slot, std::size_t size, const std::string& text) {
  std::memset(slot, 0, size);
  std::memcpy(slot, text.data(), std::min(text.size(), size - 1));
}

// 35 names give blocks of 16, 16 and 3. Only the last has Reserved 1; the others keep the 0 left
// by the memset. No names give no blocks.
std::vector<wf::net::NWQUEUELIST> queueWriteBlocks(const std::vector<std::string>& names) {
  std::vector<wf::net::NWQUEUELIST> blocks;
  for (std::size_t first = 0; first < names.size(); first += kNWBlockEntries) {
    wf::net::NWQUEUELIST& b = blocks.emplace_back();
    std::memset(&b, 0, sizeof b);
    const std::size_t n = std::min(kNWBlockEntries, names.size() - first);
    b.Count = static_cast<std::uint16_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
      b.Serviced[i] = 1;
      putNWName(b.Names[i], kNWNameBytes, names[first + i]);
    }
  }
  if (!blocks.empty()) blocks.back().Reserved = 1;
  return blocks;
}

// The name starts at byte 1 and is read for at most 48 bytes, which ends exactly at the 49-byte
// record's end.
NWPrinter printerOf(const NWBlock<kNWPrinterRecord>& record) {
  const char* name = reinterpret_cast<const char*>(record.data() + 1);
  return {record[0], std::string(name, strnlen(name, kNWNameBytes))};
}

// The record starts zeroed, and the number keeps only its low byte, e.g. 300 becomes 44.
NWBlock<kNWPrinterRecord> printerRecord(const NWPrinter& printer) {
  NWBlock<kNWPrinterRecord> record{};
  record[0] = static_cast<std::uint8_t>(printer.number);
  putNWName(reinterpret_cast<char*>(record.data() + 1), kNWNameBytes, printer.name);
  return record;
}

// Masking with 0xFF keeps the number to three digits, e.g. number 7 and name LASER give 007:
// LASER.
std::string printerLine(const NWPrinter& printer) {
  char number[8];
  std::snprintf(number, sizeof number, "%03d", printer.number & 0xFF);
  return std::string(number) + ": " + printer.name;
}

// The digits are checked before stoi, so it always gets three of them, and values 256 to 999 are
// refused. Characters 3 and 4 are not checked, and a line of exactly five characters gives an
// empty name.
std::optional<NWPrinter> parsePrinterLine(const std::string& line) {
  if (line.size() < 5) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i)
    if (line[i] < '0' || line[i] > '9') return std::nullopt;
  const int number = std::stoi(line.substr(0, 3));
  if (number > 255) return std::nullopt;
  return NWPrinter{number, line.substr(5)};
}

}  // namespace wf::netui
