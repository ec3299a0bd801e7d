// The record and item readers against random bytes: listings of any length
// and content, and servers answering the item commands with replies of any
// length. Whole records only, texts inside their fields, a reply too short
// for its item answers 1 and nothing is written beyond the caller's record.
#include <atomic>
#include <random>

#include "corlink_fixture.h"
#include "eventually.h"
#include "platform/byte_codec.h"

namespace wf::corlink::testing {
namespace {

TEST(PortRecordsFuzz, RandomRunsGiveWholeRecordsWithTheirTextsInside) {
  std::mt19937 random(48);
  for (int i = 0; i < 2000; ++i) {
    Bytes run(random() % (4 * kPortRecordSize + 1));
    // Mostly printable texts, now and then a terminator or nothing at all.
    for (auto& b : run) b = random() % 8 == 0 ? 0 : static_cast<std::uint8_t>(0x20 + random() % 0x60);
    const auto records = readPortRecords(run);
    ASSERT_EQ(records.size(), run.size() / kPortRecordSize) << run.size();
    for (std::size_t r = 0; r < records.size(); ++r) {
      const std::uint8_t* raw = run.data() + r * kPortRecordSize;
      EXPECT_LE(records[r].portName.size(), 24u);
      EXPECT_LE(records[r].queueName.size(), 64u);
      EXPECT_EQ(records[r].portName,
                std::string(reinterpret_cast<const char*>(raw), records[r].portName.size()));
      EXPECT_EQ(records[r].flags, loadLe16(raw + 90));
      EXPECT_TRUE(std::equal(records[r].node, records[r].node + 6, raw + 92));
      EXPECT_EQ(records[r].adapterClass, loadLe16(raw + 104));
      EXPECT_EQ(records[r].portNumber, raw[108]);
    }
  }
}

// A server that acknowledges each request and answers the item commands
// (nickname, adapter, advanced settings, password) with `answer`'s data in
// one well-formed final frame.
class ItemFuzz : public CorLinkWorld {
 protected:
  void serve(std::function<Bytes()> answer) {
    fake_.emplace("EVIL", [this, answer](NamedPipe& pipe) {
      for (;;) {
        auto request = FakeServer::readFrame(pipe, 2'000);
        if (request.empty()) return;
        FakeServer::acknowledge(pipe, request);
        const std::uint8_t command = request[3];
        if (command != kCmdNickname && command != kCmdAdapter && command != kCmdAdvanced &&
            command != kCmdPassword)
          continue;
        const Bytes data = answer();
        const std::size_t block = (std::size_t{request[7]} << 8) | request[8];
        Bytes frame(9 + block);
        storeBe16(frame.data(), static_cast<std::uint16_t>(9 + block + data.size()));
        frame[2] = 2;
        storeLe32(frame.data() + 3, 0x00200000u | command);
        storeBe16(frame.data() + 7, static_cast<std::uint16_t>(block));
        std::copy_n(request.begin() + 9, block, frame.begin() + 9);
        frame.insert(frame.end(), data.begin(), data.end());
        pipe.write(frame.data(), frame.size(), 2'000);
        FakeServer::readFrame(pipe, 2'000);  // the client's acknowledgement
        ++answered_;
      }
    });
  }
  std::optional<FakeServer> fake_;
  std::atomic<int> answered_{0};
};

TEST_F(ItemFuzz, RepliesOfAnyLengthFillTheItemOrAnswerOneWithNothingWritten) {
  std::mt19937 random(129);
  std::mutex m;
  std::size_t lastSize = 0;
  serve([&] {
    std::lock_guard hold(m);
    Bytes data(random() % 160);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    lastSize = data.size();
    return data;
  });
  CorLinkTransport& t = start(0);
  ASSERT_TRUE(t.servers().connect("EVIL"));
  // One port of each class and kind the adapter item tells apart.
  struct Port {
    std::uint16_t adapterClass;
    std::uint8_t portHi, portLo;
    std::size_t need129;  // what the adapter item reads of the reply
  };
  const Port kinds[] = {{2, 0, 1, 37}, {4, 1, 1, 47}, {8, 0, 1, 37}, {16, 0x80, 0, 26}};
  std::vector<std::uint16_t> ids;
  for (const Port& p : kinds) {
    PortRecord r;
    r.portName = "FUZZ" + std::to_string(p.adapterClass);
    r.queueName = "Q";
    r.node[5] = static_cast<std::uint8_t>(p.adapterClass);
    r.adapterClass = p.adapterClass;
    r.portHi = p.portHi;
    r.portLo = p.portLo;
    const auto id = t.ports().findOrAdd(r, "EVIL");
    ASSERT_TRUE(id);
    ids.push_back(*id);
  }
  const std::pair<std::uint16_t, std::uint16_t> items[] = {{129, 70}, {130, 144}, {131, 8}, {1, 25}};
  for (int i = 0; i < 300; ++i) {
    const std::size_t which = random() % std::size(kinds);
    const auto [item, size] = items[random() % std::size(items)];
    SCOPED_TRACE(std::to_string(item) + " of class " + std::to_string(kinds[which].adapterClass));
    Bytes out(size + 16, 0xEE);
    std::uint16_t length = size;
    const std::int32_t r = t.getInfo(ids[which], item, out.data(), &length, nullptr);
    ASSERT_TRUE(r == NET_OKAY || r == NET_FAIL) << r;
    EXPECT_EQ(Bytes(out.begin() + size, out.end()), Bytes(16, 0xEE)) << "written past the record";
    std::size_t replied = 0;
    {
      std::lock_guard hold(m);
      replied = lastSize;
    }
    const std::size_t need = item == 129 ? kinds[which].need129 : item == 130 ? 143 : item == 131 ? 8 : 0;
    EXPECT_EQ(r == NET_OKAY, replied >= need) << replied << " bytes";
    if (r == NET_FAIL) {
      EXPECT_EQ(out, Bytes(size + 16, 0xEE)) << "nothing written";
    }
    if (item == 1) {
      EXPECT_NE(std::find(out.begin(), out.begin() + size, 0), out.begin() + size)
          << "the nickname ends inside";
    }
  }
  // Counted once the server has read the client's acknowledgement, which
  // may come after the call returned.
  EXPECT_TRUE(::wf::testing::eventually([&] { return answered_.load() >= 300; })) << answered_.load();
  transport_.reset();
  fake_.reset();  // its script calls the answer
}

}  // namespace
}  // namespace wf::corlink::testing
