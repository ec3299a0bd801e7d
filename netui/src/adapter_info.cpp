/*
 * Shows read-only adapter details in one of two modal dialogs chosen by adapter class. The 7390
 * class gets AdInfoX, with flash and extended-address support shown as yes or no. The other known
 * classes get AdInfo, with universal address and part number. Each dialog moves its strings in and
 * out through exchangeText and supplies a help table of control id and topic pairs ending in 0, 0.
 */
#include "adapter_info.h"

#include <cstring>

#include "adapter_page.h"
#include "cornetui_ids.h"
#include "framework/ddx.h"

namespace wf::netui {
namespace {

// Pairs of control id and help topic; each label shares its edit's topic, and the 0, 0 pair ends
// the table.
constexpr DWORD kAdInfoHelp[] = {cornetui::IDC_NETWORK_CARD_TYPE_EDIT,
                                 5700,
                                 cornetui::IDC_NETWORK_CARD_TYPE_LABEL,
                                 5700,
                                 cornetui::IDC_UAA_EDIT,
                                 5800,
                                 cornetui::IDC_UAA_LABEL,
                                 5800,
                                 cornetui::IDC_LAA_EDIT,
                                 5701,
                                 cornetui::IDC_LAA_LABEL,
                                 5701,
                                 cornetui::IDC_FIRMWARE_REVISION_EDIT,
                                 5703,
                                 cornetui::IDC_FIRMWARE_REVISION_LABEL,
                                 5703,
                                 cornetui::IDC_NETWORK_CARD_PART_EDIT,
                                 5801,
                                 cornetui::IDC_NETWORK_CARD_PART_LABEL,
                                 5801,
                                 cornetui::IDC_NETWORK_CARD_EC_EDIT,
                                 5802,
                                 cornetui::IDC_NETWORK_CARD_EC_LABEL,
                                 5802,
                                 0,
                                 0};
constexpr DWORD kAdInfoXHelp[] = {cornetui::IDC_NETWORK_CARD_TYPE_EDIT,
                                  5700,
                                  cornetui::IDC_NETWORK_CARD_TYPE_LABEL,
                                  5700,
                                  cornetui::IDC_LAA_EDIT,
                                  5701,
                                  cornetui::IDC_LAA_LABEL,
                                  5701,
                                  cornetui::IDC_MODEL_NUMBER_EDIT,
                                  5702,
                                  cornetui::IDC_MODEL_NUMBER_LABEL,
                                  5702,
                                  cornetui::IDC_FIRMWARE_REVISION_EDIT,
                                  5703,
                                  cornetui::IDC_FIRMWARE_REVISION_LABEL,
                                  5703,
                                  cornetui::IDC_SUPPORT_FLASH_ROM_EDIT,
                                  5704,
                                  cornetui::IDC_SUPPORT_FLASH_ROM_LABEL,
                                  5704,
                                  cornetui::IDC_SUPPORT_EXTENDED_LAA_EDIT,
                                  5705,
                                  cornetui::IDC_SUPPORT_EXTENDED_LAA_LABEL,
                                  5705,
                                  0,
                                  0};

// A text longer than its field is shown cut to it, so OK never refuses it.
void exchangeText(CDataExchange* dx, int id, CString& text, int maxChars) {
  // Only when loading controls (not saving) is the text cut. DDV_MaxChars then checks the same
  // limit on save, which the cut text always meets.
  if (!dx->m_bSaveAndValidate && text.GetLength() > maxChars) text = text.Left(maxChars);
  DDX_Text(dx, id, text);
  DDV_MaxChars(dx, text, maxChars);
}

// Loads a string resource into a new CString.
CString stringOf(UINT id) {
  CString s;
  s.LoadString(id);
  return s;
}

// Unknown media types give an empty string, so the type field shows blank.
CString mediaText(uint8_t media) {
  if (media == wf::net::kMediaTokenRing) return stringOf(cornetui::IDS_TOKEN_RING);
  if (media == wf::net::kMediaEthernet) return stringOf(cornetui::IDS_ETHERNET);
  return CString();
}

}  // namespace

// Record fields are fixed-size and need not end in NUL, so strnlen stops at `size` bytes.
CString recordText(const char* field, std::size_t size) {
  return CString(std::string(field, strnlen(field, size)).c_str());
}

AdInfo::AdInfo(CWnd* parent) : CWFDialog(cornetui::IDD_AD_INFO, parent) {}

// Maximum lengths: 7 for the field filled from ModelId, 12 for each address and the firmware, 20
// for the type, 10 for the part number.
void AdInfo::DoDataExchange(CDataExchange* dx) {
  exchangeText(dx, cornetui::IDC_NETWORK_CARD_EC_EDIT, m_strModel, 7);
  exchangeText(dx, cornetui::IDC_UAA_EDIT, m_strUaa, 12);
  exchangeText(dx, cornetui::IDC_LAA_EDIT, m_strLaa, 12);
  exchangeText(dx, cornetui::IDC_FIRMWARE_REVISION_EDIT, m_strFirmware, 12);
  exchangeText(dx, cornetui::IDC_NETWORK_CARD_TYPE_EDIT, m_strType, 20);
  exchangeText(dx, cornetui::IDC_NETWORK_CARD_PART_EDIT, m_strPart, 10);
}

const DWORD* AdInfo::GetHelpIDs() {
  return kAdInfoHelp;
}

AdInfoX::AdInfoX(CWnd* parent) : CWFDialog(cornetui::IDD_AD_INFO_X, parent) {}

void AdInfoX::DoDataExchange(CDataExchange* dx) {
  exchangeText(dx, cornetui::IDC_FIRMWARE_REVISION_EDIT, m_strFirmware, 12);
  exchangeText(dx, cornetui::IDC_LAA_EDIT, m_strLaa, 12);
  exchangeText(dx, cornetui::IDC_MODEL_NUMBER_EDIT, m_strModel, 10);
  exchangeText(dx, cornetui::IDC_NETWORK_CARD_TYPE_EDIT, m_strType, 20);
  exchangeText(dx, cornetui::IDC_SUPPORT_FLASH_ROM_EDIT, m_strFlash, 5);
  exchangeText(dx, cornetui::IDC_SUPPORT_EXTENDED_LAA_EDIT, m_strExtendedLaa, 5);
}

const DWORD* AdInfoX::GetHelpIDs() {
  return kAdInfoXHelp;
}

void PConAdIn::ShowAdapterInfo() {
  const auto& r = m_record;
  switch (r.AdapterClass) {
    case wf::net::kClass7390: {
      AdInfoX info(this);
      info.m_strFirmware = recordText(r.Firmware);
      // The locally administered address shown is the last applied text from the page, not the
      // record's bytes.
      info.m_strLaa = m_strAppliedAddress;
      info.m_strModel = recordText(r.ModelId);
      info.m_strType = mediaText(r.Media);
      // Features bit 0x02 means flash ROM is supported. Bit 0x01 is read the other way round: set
      // means no extended address, matching limitedRange on the adapter page.
      info.m_strFlash = stringOf((r.Features & 0x02) ? cornetui::IDS_YES : cornetui::IDS_NO);
      info.m_strExtendedLaa = stringOf((r.Features & 0x01) ? cornetui::IDS_NO : cornetui::IDS_YES);
      info.DoModal();
      break;
    }
    case wf::net::kClassSinglePort:
    case wf::net::kClassMultiPort:
    case wf::net::kClassMultiPortSerial:
    case wf::net::kClassSinglePortRuVa1: {
      AdInfo info(this);
      info.m_strModel = recordText(r.ModelId);
      info.m_strUaa = adapterAddressText(r.UniversalAddress);
      info.m_strLaa = m_strAppliedAddress;
      info.m_strFirmware = recordText(r.Firmware);
      info.m_strType = mediaText(r.Media);
      info.m_strPart = recordText(r.ProductId);
      info.DoModal();
      break;
    }
    default:
      // Unknown classes open no dialog, and the focus is left where it was.
      return;
  }
  focusItem(cornetui::IDC_SHOW_ADAPTER_INFO);
}

}  // namespace wf::netui
