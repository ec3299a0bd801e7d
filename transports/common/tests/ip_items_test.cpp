// The TCP/IP records: the length rules, reading within the bytes given, and
// randomised bytes against every reader through exactly sized buffers.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "transports/common/ip_items.h"

namespace wf::net {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes raw(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

TEST(IpItems, AddedAdapterRecordFollowsTheLengthRule) {
  // The empty port name still costs its terminator: 4 + 1 + 3 + 7 = 15, stored in the first of
  // four length bytes, and 11 + 2 + 6 = 19 for the request length.
  const IpAdapterEntry entry{{10, 1, 1, 20}, "", "ab", "public"};
  const Bytes bytes = buildIpAdapterEntry(entry);
  // length 4 + 1 + 3 + 7, then the request length 11 + host + community
  EXPECT_EQ(bytes.size(), 19u);
  EXPECT_EQ(bytes[0], 15);
  EXPECT_EQ(bytes[1] | bytes[2] | bytes[3], 0);
  EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 8), (Bytes{10, 1, 1, 20}));
  EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.end()), raw(std::string_view("\0ab\0public\0", 11)));
  EXPECT_EQ(ipAddRequestLength(entry), 19);
}

TEST(IpItems, ChangeAndRemoveRecordsAreAlways148Bytes) {
  for (const IpAdapterEntry& entry :
       {IpAdapterEntry{{1, 2, 3, 4}, "", "", ""},
        IpAdapterEntry{{1, 2, 3, 4}, "LPT7", std::string(79, 'h'), std::string(31, 'c')}}) {
    // The second entry uses a 79-character host and a 31-character community and still fits the
    // fixed record, with zeros after the entry's own bytes.
    const Bytes record = buildIpChangeRecord(entry);
    ASSERT_EQ(record.size(), kIpChangeRecordLength);
    const Bytes entryBytes = buildIpAdapterEntry(entry);
    EXPECT_TRUE(std::equal(entryBytes.begin(), entryBytes.end(), record.begin()));
    EXPECT_TRUE(std::all_of(record.begin() + static_cast<std::ptrdiff_t>(entryBytes.size()), record.end(),
                            [](std::uint8_t b) { return b == 0; }));
    // Reading through the padded record still yields the host, so zeros after the entry do not
    // make the reader refuse it.
    EXPECT_EQ(readIpAdapterEntry(record)->hostName, entry.hostName);
  }
  // Strings too long for the fixed buffer make no record at all.
  EXPECT_TRUE(buildIpChangeRecord({{1, 2, 3, 4}, "", std::string(120, 'h'), std::string(31, 'c')}).empty());
}

TEST(IpItems, AnEntryIsReadOnlyWhenWholeInsideItsBytes) {
  const IpAdapterEntry good{{192, 168, 0, 9}, "LPT7", "pb-ip", "public"};
  const Bytes bytes = buildIpAdapterEntry(good);
  // For this entry the length byte is 4 + 5 + 6 + 7 = 22, so the whole buffer is 26 bytes.
  const auto read = readIpAdapterEntry(bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->address, good.address);
  EXPECT_EQ(read->portName, "LPT7");
  EXPECT_EQ(read->hostName, "pb-ip");
  EXPECT_EQ(read->community, "public");

  // Only the first length byte is rewritten, so 23 claims bytes beyond the buffer and 21 ends the
  // entry inside the community string.
  const auto lyingLength = [&](std::uint8_t length) {
    Bytes b = bytes;
    b[0] = length;
    return b;
  };
  const struct {
    const char* what;
    Bytes bytes;
  } refused[] = {
      {"empty", {}},
      {"head only", Bytes(bytes.begin(), bytes.begin() + 8)},
      {"community unterminated", Bytes(bytes.begin(), bytes.end() - 1)},
      {"length too big", lyingLength(static_cast<std::uint8_t>(bytes[0] + 1))},
      {"length too small", lyingLength(static_cast<std::uint8_t>(bytes[0] - 1))},
      {"port name of 10", buildIpAdapterEntry({{1, 1, 1, 1}, std::string(10, 'p'), "h", "c"})},
      {"host name of 81", buildIpAdapterEntry({{1, 1, 1, 1}, "", std::string(81, 'h'), "c"})},
      {"community of 32", buildIpAdapterEntry({{1, 1, 1, 1}, "", "h", std::string(32, 'c')})},
  };
  // The limits checked are 9 characters of port name, 80 of host name and 31 of community; one
  // more character in any of them is refused.
  for (const auto& c : refused) EXPECT_FALSE(readIpAdapterEntry(c.bytes)) << c.what;
  // The longest strings the receiving node holds still pass.
  EXPECT_TRUE(readIpAdapterEntry(
      buildIpAdapterEntry({{1, 1, 1, 1}, std::string(9, 'p'), std::string(80, 'h'), std::string(31, 'c')})));
}

TEST(IpItems, HostRecordAndFlashBlock) {
  const Bytes host = buildIpHostRecord({{10, 1, 1, 20}, "pb-ip"});
  // For the five-character "pb-ip", the record is 14 bytes long and its first byte is 10.
  EXPECT_EQ(host.size(), 14u);  // strlen + 9
  EXPECT_EQ(host[0], 10);       // strlen + 5
  EXPECT_EQ(readIpHostRecord(host)->hostName, "pb-ip");
  Bytes padded = host;
  // Zeros padded out to the fixed record length do not stop the read, but dropping the record's
  // last byte does.
  padded.resize(kIpHostRecordLength, 0);
  EXPECT_EQ(readIpHostRecord(padded)->address, (IpAddress{10, 1, 1, 20}));
  EXPECT_FALSE(readIpHostRecord(Bytes(host.begin(), host.end() - 1)));

  const Bytes data(512, 0x5A);
  const Bytes block = buildIpFlashBlock(data);
  // 512 data bytes make a 514-byte block. A 513-byte block can still be built but is refused on
  // reading, and a zero length reads back as empty data.
  EXPECT_EQ(block.size(), 514u);
  EXPECT_EQ(readIpFlashBlock(block), data);
  EXPECT_FALSE(readIpFlashBlock(Bytes(block.begin(), block.end() - 1)));
  Bytes tooMany = buildIpFlashBlock(Bytes(513, 1));
  EXPECT_FALSE(readIpFlashBlock(tooMany));
  EXPECT_EQ(readIpFlashBlock(Bytes{0, 0}), Bytes{});
}

TEST(IpItems, DottedAddresses) {
  EXPECT_EQ(dottedAddress({10, 1, 1, 20}), "10.1.1.20");
  // A zero part is accepted. Refused forms include a missing or empty part, a trailing dot or
  // space, a value over 255, letters, a sign, and a part with four digits.
  EXPECT_EQ(parseDottedAddress("157.0.65.254"), (IpAddress{157, 0, 65, 254}));
  for (const char* bad :
       {"", "1.2.3", "1.2.3.4.", "1.2.3.256", "1..3.4", "a.b.c.d", "1.2.3.4 ", "-1.2.3.4", "0001.2.3.4"})
    EXPECT_FALSE(parseDottedAddress(bad)) << bad;
}

// Every reader through a heap copy of exactly the bytes' size.
void readAll(const Bytes& bytes) {
  // At least one byte is allocated so empty input still has a valid pointer, while the view keeps
  // size 0. Because the heap block is exactly sized, any read past the end leaves the allocation
  // instead of landing in a vector's spare capacity.
  const auto exact = std::make_unique<std::uint8_t[]>(bytes.size() ? bytes.size() : 1);
  std::copy(bytes.begin(), bytes.end(), exact.get());
  const std::span<const std::uint8_t> view(exact.get(), bytes.size());
  if (auto entry = readIpAdapterEntry(view)) {
    // Any entry that is read must rebuild to exactly 4 length bytes, the address, its three
    // strings and their three terminators.
    EXPECT_EQ(buildIpAdapterEntry(*entry).size(), 4 + std::size_t{entry->address.size()} +
                                                      entry->portName.size() + entry->hostName.size() +
                                                      entry->community.size() + 3);
    EXPECT_LE(entry->hostName.size(), kIpHostNameMax);
  }
  if (auto host = readIpHostRecord(view)) {
    // A host record that is read must fit its string plus 9 framing bytes inside the input.
    EXPECT_LE(host->hostName.size() + 9, bytes.size());
  }
  if (auto block = readIpFlashBlock(view)) {
    EXPECT_LE(block->size(), kIpFlashBlockMax);
  }
  (void)parseDottedAddress(std::string_view(reinterpret_cast<const char*>(exact.get()), bytes.size()));
}

TEST(IpItemsFuzz, MutatedAndRandomBytesNeverReadPastTheirEnd) {
  // A fixed seed makes every run mutate the same way, so a failure repeats.
  std::mt19937 rng(0x1902);
  const Bytes seeds[] = {buildIpAdapterEntry({{10, 1, 1, 20}, "LPT7", "pb-ip", "public"}),
                         buildIpHostRecord({{10, 1, 1, 21}, "ks-ip"}), buildIpFlashBlock(Bytes(40, 7))};
  for (int round = 0; round < 3000; ++round) {
    // Rounds cycle through the three seeds: 1000 rounds each over the 3000.
    Bytes b = seeds[static_cast<std::size_t>(round) % std::size(seeds)];
    switch (rng() % 3) {
      case 0:
        // Truncation can go down to zero bytes and up to the full length.
        b.resize(rng() % (b.size() + 1));
        break;
      case 1:
        // The empty check keeps the modulo from dividing by zero after a truncation to nothing.
        for (int i = 0; i < 3 && !b.empty(); ++i) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
        break;
      default:
        b.assign(rng() % 64, 0);
        // About a quarter of the random bytes are zero, so strings often end inside the buffer.
        for (auto& x : b) x = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng());
        break;
    }
    readAll(b);
  }
}

}  // namespace
}  // namespace wf::net
