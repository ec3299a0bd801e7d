/*
 * Flashes new firmware into a network adapter from a file the user picks, and maps the result to a
 * notice. FlashNetworkCard checks the password, asks for confirmation and shows a file dialog
 * filtered by flashFilter. It then hands the path to FlashSender, which reads the first block, has
 * checkFlashHeader verify it against flashBanner, and streams the file through the broker. For the
 * single-port RuVa1 class, NetWareServersKeeper is saved before the send and restored only after a
 * successful one. After success the adapter's firmware revision is read back into m_record.
 */
#include "adapter_flash.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "adapter_info.h"
#include "adapter_page.h"
#include "broker_binding.h"
#include "cornetui_ids.h"
#include "framework/file_dialog.h"
#include "notices.h"

namespace wf::netui {
namespace {

// Block sizes: TCP/IP flashing sends 512-byte blocks, every other protocol 3072. Each block
// travels behind a two-byte length slot, so buffers are two bytes larger than these.
constexpr std::size_t kIpFlashBlock = 512;
constexpr std::size_t kFlashBlock = 3072;
constexpr uint32_t kNetWareBit = 1, kTcpIpBit = 2;
// Item numbers for starting, feeding and ending a flash over TCP/IP.
constexpr uint16_t kIpFlashStart = 11, kIpFlashBlockItem = 12, kIpFlashEnd = 13;

using FileCloser = int (*)(std::FILE*);
using FlashFile = std::unique_ptr<std::FILE, FileCloser>;

CString loaded(UINT id) {
  CString s;
  s.LoadString(id);
  return s;
}

// Reads a little-endian 16-bit value from two bytes, low byte first.
uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// A class-16 adapter forgets its file servers on a flash: they are read
// before and written back after.
class NetWareServersKeeper {
 public:
  explicit NetWareServersKeeper(USHORT printer) : printer_(printer) {}

  // If the settings read fails, restore_ stays false and restore() does nothing. Otherwise
  // restore_ is set only when the server list is read and holds at least one name.
  void save() {
    BrokerState& b = broker();
    uint16_t length = sizeof settings_;
    if (b.getNetInfo(printer_, kNetWareBit, wf::net::kItemNwSettings, &settings_, &length, nullptr) != 0)
      return;
    savedSecondByte_ = settings_.NvramAdapter;
    length = sizeof servers_;
    restore_ = b.getNetInfo(printer_, kNetWareBit, wf::net::kItemNwServersServiced, &servers_, &length,
                            nullptr) == 0 &&
               servers_.Count > 0;
  }

  // Re-reads the current settings after the flash. If NvramAdapter is now nonzero, the whole saved
  // server list is written back. Otherwise, if the byte saved before the flash was nonzero, the
  // first one or two saved names go into PrintServer and PrintServer2 instead.
  void restore() {
    if (!restore_) return;
    BrokerState& b = broker();
    wf::net::NWSETTINGS now{};
    uint16_t length = sizeof now;
    if (b.getNetInfo(printer_, kNetWareBit, wf::net::kItemNwSettings, &now, &length, nullptr) != 0) return;
    if (now.NvramAdapter != 0) {
      b.setNetInfo(printer_, kNetWareBit, wf::net::kItemNwServersServiced, &servers_, sizeof servers_);
    } else if (savedSecondByte_ != 0) {
      std::memcpy(now.PrintServer, servers_.Names[0], sizeof now.PrintServer);
      if (servers_.Count > 1) std::memcpy(now.PrintServer2, servers_.Names[1], sizeof now.PrintServer2);
      b.setNetInfo(printer_, kNetWareBit, wf::net::kItemNwSettings, &now, length);
    }
  }

 private:
  USHORT printer_;
  wf::net::NWSETTINGS settings_{};
  wf::net::NWSERVERLIST servers_{};
  uint8_t savedSecondByte_ = 0;
  bool restore_ = false;
};

// Sends the file's blocks; the first is in `buffer` after its length slot.
class FlashSender {
 public:
  FlashSender(USHORT printer, UINT protocol) : printer_(printer), protocol_(protocol) {}

  // The file is closed by fclose when `file` leaves scope on every return. An empty file yields
  // ReadError, a failed buffer allocation yields WriteError, and an unknown class or bad header
  // yields FormatInvalid. Example for a 10000-byte file over a non-IP protocol: a first block of
  // 3072, then 3072, 3072 and 784.
  FlashOutcome send(const std::string& path, uint8_t adapterClass) {
    FlashFile file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return FlashOutcome::ReadError;
    struct stat info {};
    if (::fstat(::fileno(file.get()), &info) != 0) return FlashOutcome::ReadError;
    const uint64_t fileSize = static_cast<uint64_t>(info.st_size);
    const bool ip = protocol_ == kTcpIpBit;
    const std::size_t block = ip ? kIpFlashBlock : kFlashBlock;
    std::vector<uint8_t> buffer;
    try {
      buffer.resize(block + 2);
    } catch (const std::bad_alloc&) {
      return FlashOutcome::WriteError;
    }
    const std::size_t first = std::fread(buffer.data() + 2, 1, block, file.get());
    // checkFlashHeader needs the first read to cover the whole header, so sendBlocks can rely on
    // first > kFlashHeaderSize.
    if (first == 0) return FlashOutcome::ReadError;
    const FlashOutcome checked =
        checkFlashHeader(buffer.data() + 2, first, fileSize, flashBanner(adapterClass));
    if (checked != FlashOutcome::Sent) return checked;
    return ip ? sendOverIp(file.get(), buffer, first, fileSize)
              : sendBlocks(file.get(), buffer, first, fileSize);
  }

 private:
  // Success means the broker returned 0 for the write to this printer and protocol.
  bool set(uint16_t item, const void* data, std::size_t length) {
    return broker().setNetInfo(printer_, protocol_, item, data, static_cast<uint16_t>(length)) == 0;
  }

  // A block: its uint16 length right before its bytes.
  bool setBlock(uint16_t item, uint8_t* lengthSlot, std::size_t n) {
    // n is at most one block (3072), so it fits in 16 bits. The length is copied in host byte
    // order.
    const auto length = static_cast<uint16_t>(n);
    std::memcpy(lengthSlot, &length, 2);
    return set(item, lengthSlot, n + 2);
  }

  // The rest of the file, block by block, never beyond `remaining` bytes.
  FlashOutcome sendRest(std::FILE* file, std::vector<uint8_t>& buffer, uint16_t item, uint64_t remaining) {
    const std::size_t block = buffer.size() - 2;
    while (remaining > 0) {
      // Reads a short last block rather than past the size given by fstat. A read of zero bytes
      // before that size is reached is a ReadError.
      const std::size_t want = remaining < block ? static_cast<std::size_t>(remaining) : block;
      const std::size_t n = std::fread(buffer.data() + 2, 1, want, file);
      if (n == 0) return FlashOutcome::ReadError;
      if (!setBlock(item, buffer.data(), n)) return FlashOutcome::WriteError;
      remaining -= n;
    }
    return FlashOutcome::Sent;
  }

  // Start item, then every block through item 12 including the first, then the end item. Example:
  // a 10000-byte file sends 512 first, then 9488 remaining as 18 blocks of 512 and one of 272.
  FlashOutcome sendOverIp(std::FILE* file, std::vector<uint8_t>& buffer, std::size_t first,
                          uint64_t fileSize) {
    if (!set(kIpFlashStart, nullptr, 0)) return FlashOutcome::WriteError;
    if (!setBlock(kIpFlashBlockItem, buffer.data(), first)) return FlashOutcome::WriteError;
    const FlashOutcome rest = sendRest(file, buffer, kIpFlashBlockItem, fileSize - first);
    if (rest != FlashOutcome::Sent) return rest;
    return set(kIpFlashEnd, nullptr, 0) ? FlashOutcome::Sent : FlashOutcome::WriteError;
  }

  FlashOutcome sendBlocks(std::FILE* file, std::vector<uint8_t>& buffer, std::size_t first,
                          uint64_t fileSize) {
    const uint8_t* header = buffer.data() + 2;
    // The begin item carries three 16-bit words copied from the header at kFlashBeginOffset.
    const uint16_t begin[3] = {le16(header + kFlashBeginOffset), le16(header + kFlashBeginOffset + 2),
                               le16(header + kFlashBeginOffset + 4)};
    if (!set(wf::net::kItemFlashBegin, begin, sizeof begin)) return FlashOutcome::WriteError;
    // The data part's length goes over the header's last two bytes.
    const std::size_t firstData = first - kFlashHeaderSize;
    if (!setBlock(wf::net::kItemFlashBlock, buffer.data() + kFlashHeaderSize, firstData))
      return FlashOutcome::WriteError;
    // The remaining count starts after all `first` bytes, header included, because those were
    // already read from the file.
    const FlashOutcome rest = sendRest(file, buffer, wf::net::kItemFlashBlock, fileSize - first);
    if (rest != FlashOutcome::Sent) return rest;
    return set(wf::net::kItemFlashEnd, nullptr, 0) ? FlashOutcome::Sent : FlashOutcome::WriteError;
  }

  USHORT printer_;
  UINT protocol_;
};

// Shows one modal notice for each outcome, parented to the page.
void showFlashResult(FlashOutcome outcome, CWnd* page) {
  switch (outcome) {
    case FlashOutcome::Sent:
      NtcFlashSent(page).DoModal();
      break;
    case FlashOutcome::ReadError:
      NtcFlashRead(page).DoModal();
      break;
    case FlashOutcome::FormatInvalid:
      NtcFlashFormat(page).DoModal();
      break;
    case FlashOutcome::WriteError:
      NtcFlashWrite(page).DoModal();
      break;
  }
}

}  // namespace

// An unknown class gives nullptr, which checkFlashHeader treats as FormatInvalid. That is why, for
// example, the 7390 class can never be flashed here.
const char* flashBanner(uint8_t adapterClass) {
  switch (adapterClass) {
    case wf::net::kClassSinglePort:
      return "~|Corvane~| Flash ROM Preprocessor File";
    case wf::net::kClassSinglePortRuVa1:
      return "~|Corvane~| Portbay XL Flash ROM Preprocessor File";
    case wf::net::kClassMultiPort:
    case wf::net::kClassMultiPortSerial:
      return "~|Corvane~| Portbay XLe Flash ROM Preprocessor File (compressed)";
    default:
      return nullptr;
  }
}

// Builds an MFC filter string of "name (*.ext)|*.ext|" pairs ending in "||". The adapter class's
// own file type comes first, so the dialog starts with it selected.
std::string flashFilter(uint8_t adapterClass) {
  const std::string pfc = loaded(cornetui::IDS_PORTBAY_FLASH_FILES).str() + " (*.pfc)|*.pfc|";
  const std::string pxl = loaded(cornetui::IDS_PORTBAY_XL_FLASH_FILES).str() + " (*.pxl)|*.pxl|";
  const std::string prp = loaded(cornetui::IDS_PORTBAY_XLE_FLASH_FILES).str() + " (*.prp)|*.prp|";
  const std::string all = loaded(cornetui::IDS_ALL_FILES).str() + " (*.*)|*.*||";
  switch (adapterClass) {
    case wf::net::kClassSinglePortRuVa1:
      return pxl + pfc + prp + all;
    case wf::net::kClassMultiPort:
    case wf::net::kClassMultiPortSerial:
      return prp + pfc + pxl + all;
    default:
      return pfc + pxl + prp + all;
  }
}

// Reports Sent as "valid". The banner must occur in the text starting at kFlashBannerOffset,
// searched up to its first NUL or the end of the bytes read. Then the 32-bit little-endian length
// at kFlashLengthOffset must equal the file's size, so a file of 4 GiB or more never matches.
FlashOutcome checkFlashHeader(const uint8_t* data, std::size_t n, uint64_t fileSize, const char* banner) {
  if (n <= kFlashHeaderSize || !banner) return FlashOutcome::FormatInvalid;
  const auto* text = reinterpret_cast<const char*>(data + kFlashBannerOffset);
  const std::string_view region(text, strnlen(text, n - kFlashBannerOffset));
  if (region.find(banner) == std::string_view::npos) return FlashOutcome::FormatInvalid;
  const uint32_t length = static_cast<uint32_t>(data[kFlashLengthOffset]) |
                          static_cast<uint32_t>(data[kFlashLengthOffset + 1]) << 8 |
                          static_cast<uint32_t>(data[kFlashLengthOffset + 2]) << 16 |
                          static_cast<uint32_t>(data[kFlashLengthOffset + 3]) << 24;
  return length == fileSize ? FlashOutcome::Sent : FlashOutcome::FormatInvalid;
}

void PConAdIn::FlashNetworkCard() {
  // Multi-port adapters whose Control has bit 0x02 set need the adapter password first; a failed
  // check ends here without a notice.
  const uint8_t cls = m_record.AdapterClass;
  if ((cls == wf::net::kClassMultiPort || cls == wf::net::kClassMultiPortSerial) &&
      (m_record.Control & 0x02) && !CheckAdapterPassword(m_nPrinter, m_nProtocol, m_uaa, this))
    return;
  const bool confirmed = NtcFlashConfirm(this).DoModal() == IDOK;
  // Focus goes back to the flash button after each modal box. The same happens after the file
  // dialog and the result notice.
  focusItem(cornetui::IDC_FLASH_NETWORK_CARD);
  if (!confirmed) return;
  BrokerScope scope;
  if (!scope.bound()) return;

  const std::string filter = flashFilter(cls);
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                     filter.c_str(), this);
  const bool chosen = dialog.DoModal() == IDOK;
  focusItem(cornetui::IDC_FLASH_NETWORK_CARD);
  if (!chosen) return;

  // The wait box is only shown if it could be created, and is destroyed only if its window exists.
  // The send runs on this thread while the box is up.
  WaitFlash box;
  if (box.Create(cornetui::IDD_WAIT_FLASH, this)) {
    box.ShowWindow(SW_SHOW);
    box.UpdateWindow();
  }
  NetWareServersKeeper servers(m_nPrinter);
  if (cls == wf::net::kClassSinglePortRuVa1) servers.save();
  const FlashOutcome outcome = FlashSender(m_nPrinter, m_nProtocol).send(dialog.GetPathName().str(), cls);
  if (box.GetSafeHwnd()) box.DestroyWindow();
  if (outcome == FlashOutcome::Sent && cls == wf::net::kClassSinglePortRuVa1) servers.restore();
  showFlashResult(outcome, this);
  focusItem(cornetui::IDC_FLASH_NETWORK_CARD);
  if (outcome != FlashOutcome::Sent) return;

  // The new firmware revision is read back so that a later ShowAdapterInfo shows it. If that read
  // fails, the old revision stays.
  wf::net::NETADAPTERPARMS fresh{};
  USHORT length = sizeof fresh;
  if (BceGetNetInfoRetry(m_nPrinter, m_nProtocol, wf::net::kItemAdapterParms, &fresh, &length, nullptr, this))
    std::memcpy(m_record.Firmware, fresh.Firmware, sizeof m_record.Firmware);
}

}  // namespace wf::netui
