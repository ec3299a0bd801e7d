#pragma once
// The NetWare lists the transport hands over block by block through the
// item callback: file and print servers (786-byte NWSERVERLIST), queues
// (788-byte NWQUEUELIST) and print-server printers (49-byte records). Each
// collector keeps only blocks of its own length, in arrival order, until the
// caller takes them after the request; the readers never look past a block's
// bytes, whatever its count or names say.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transports/common/net_items.h"

namespace wf::netui {

constexpr std::size_t kNWServerBlock = sizeof(wf::net::NWSERVERLIST);
constexpr std::size_t kNWQueueBlock = sizeof(wf::net::NWQUEUELIST);
constexpr std::size_t kNWPrinterRecord = 49;
constexpr std::size_t kNWNameBytes = 48;
constexpr std::size_t kNWBlockEntries = 16;

template <std::size_t N>
using NWBlock = std::array<std::uint8_t, N>;

// BCENETITEMPROC collectors: 1 for a block kept, 0 for one ignored or when
// no memory is left (the list stays as far as it got).
int32_t collectServerBlock(const void* block, uint16_t length);
int32_t collectQueueBlock(const void* block, uint16_t length);
int32_t collectPrintServerBlock(const void* block, uint16_t length);
int32_t collectPrinterRecord(const void* block, uint16_t length);

// The blocks collected since the last take, oldest first; the chain is empty after.
std::vector<NWBlock<kNWServerBlock>> takeServerBlocks();
std::vector<NWBlock<kNWQueueBlock>> takeQueueBlocks();
std::vector<NWBlock<kNWServerBlock>> takePrintServerBlocks();
std::vector<NWBlock<kNWPrinterRecord>> takePrinterRecords();

// A name slot's text up to its NUL or the slot's end.
std::string nwName(const char (&slot)[kNWNameBytes]);

// The names of a server block, its count at most 16.
std::vector<std::string> serverNames(const NWBlock<kNWServerBlock>& block);

struct NWQueueEntry {
  std::string name;
  bool serviced = false;
};
std::vector<NWQueueEntry> queueEntries(const NWBlock<kNWQueueBlock>& block);

// Queue names as write blocks of 16 (items 6 and 19): the word at 0 is 0
// while more blocks follow and 1 on the last; every entry marked serviced.
std::vector<wf::net::NWQUEUELIST> queueWriteBlocks(const std::vector<std::string>& names);

// Byte 0 the printer's number, its name from byte 1.
struct NWPrinter {
  int number = 0;
  std::string name;
};
NWPrinter printerOf(const NWBlock<kNWPrinterRecord>& record);
NWBlock<kNWPrinterRecord> printerRecord(const NWPrinter& printer);
// "007: LASER", and back: the number from the first three characters, the
// name from the sixth on; null for a line too short to hold them.
std::string printerLine(const NWPrinter& printer);
std::optional<NWPrinter> parsePrinterLine(const std::string& line);

// Copies `text` into a name slot of `size` bytes, cut to leave its NUL.
void putNWName(char* slot, std::size_t size, const std::string& text);

}  // namespace wf::netui
