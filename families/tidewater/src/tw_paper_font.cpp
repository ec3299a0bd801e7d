/*
 * Defines the paper-and-font page's row table. Each row names how a setting is read from the
 * printer into the CTwSettings cache, sent from the cache to the printer, and reset to its default
 * in the cache. Read and send functions get a SettingCall holding the printer object and the
 * cache, and return the printer call's code, with 0 for success. Reads fill the cache only on
 * success, except font, pitch, point size and symbol set, which store a fallback on failure. Paper
 * sizes and types are kept per source, numbered 1 to 4, and the table is published with its
 * failure string as kPaperFontTable.
 */
#include "tidewater/tw_paper_font.h"

#include "common/printer_icon.h"
#include "framework/resources.h"
#include "tidewater/tw_setting_rows.h"
#include "twguidll_ids.h"

namespace tidewater {
namespace {

using LONG = WFPrtObj::LONG;
using Printer = WFTidewaterPrtObj;

Printer::PAPERSOURCES sourceOf(UINT source) {
  return static_cast<Printer::PAPERSOURCES>(source);
}

void unreadUS(CTwSettings& cache) {
  // Only the US row fills the fourth slot; this sets the US flag to 1.
  cache.SetUS(1);
}

LONG readSource(SettingCall& call) {
  Printer::PAPERSOURCES source{};
  const LONG rc = call.printer.bidiROPGetPaperSource(&source);
  if (rc == 0) call.cache.SetTWPaperSource(static_cast<UINT>(source));
  return rc;
}
LONG sendSource(SettingCall& call) {
  return call.printer.bidiROPSetPaperSource(sourceOf(call.cache.GetTWPaperSource()));
}
void resetSource(CTwSettings& cache) {
  // Source 3 is the default source.
  cache.SetTWPaperSource(3);
}

LONG readSize(SettingCall& call, UINT source) {
  Printer::PAPERSIZES size{};
  const LONG rc = call.printer.bidiROPGetPaperSize(sourceOf(source), &size);
  if (rc == 0) call.cache.SetTWPaperSize(source, static_cast<UINT>(size));
  return rc;
}
LONG readType(SettingCall& call, UINT source) {
  Printer::PAPERTYPES type{};
  const LONG rc = call.printer.bidiROPGetPaperType(sourceOf(source), &type);
  if (rc == 0) call.cache.SetTWPaperType(source, static_cast<UINT>(type));
  return rc;
}
LONG sendSize(SettingCall& call, UINT source) {
  return call.printer.bidiROPSetPaperSize(sourceOf(source), call.cache.GetTWPaperSize(source));
}
LONG sendType(SettingCall& call, UINT source) {
  return call.printer.bidiROPSetPaperType(
      sourceOf(source), static_cast<Printer::PAPERTYPES>(call.cache.GetTWPaperType(source)));
}

LONG readPapers(SettingCall& call) {
  for (UINT source = 1; source <= 4; ++source) {
    // The first failing read stops the loop with its code, leaving later sources as cached.
    if (const LONG rc = readSize(call, source)) return rc;
    // Types are read only for sources 1 and 3, the same two the defaults send.
    if (source == 1 || source == 3)
      if (const LONG rc = readType(call, source)) return rc;
  }
  return 0;
}
LONG sendCachedSize(SettingCall& call) {
  // Sends only the size of the source currently in the cache.
  return sendSize(call, call.cache.GetTWPaperSource());
}
LONG sendCachedType(SettingCall& call) {
  return sendType(call, call.cache.GetTWPaperSource());
}

// Defaults go out in this order.
constexpr UINT kDefaultSizeSources[] = {3, 4, 1, 2};
// Types have defaults only for sources 3 and 1.
constexpr UINT kDefaultTypeSources[] = {3, 1};

void resetSizes(CTwSettings& cache) {
  // The US flag picks each default size, and source 2 has its own pair: with IsUS true, sources 3,
  // 4 and 1 get 1 and source 2 gets 130; otherwise they get 22 and source 2 gets 88.
  const bool us = cache.IsUS();
  for (UINT source : kDefaultSizeSources)
    cache.SetTWPaperSize(source, source == 2 ? (us ? 130u : 88u) : (us ? 1u : 22u));
}
// Stops at the first failing source, in kDefaultSizeSources order.
LONG sendSizes(SettingCall& call) {
  for (UINT source : kDefaultSizeSources)
    if (const LONG rc = sendSize(call, source)) return rc;
  return 0;
}
void resetTypes(CTwSettings& cache) {
  for (UINT source : kDefaultTypeSources) cache.SetTWPaperType(source, 0);
}
LONG sendTypes(SettingCall& call) {
  for (UINT source : kDefaultTypeSources)
    if (const LONG rc = sendType(call, source)) return rc;
  return 0;
}

LONG readLinking(SettingCall& call) {
  int on = 0;
  const LONG rc = call.printer.bidiROPGetTrayLinking(&on);
  // Any nonzero answer is cached as 1.
  if (rc == 0) call.cache.SetTrayLinking(on ? 1 : 0);
  return rc;
}
LONG sendLinking(SettingCall& call) {
  return call.printer.bidiROPSetTrayLinking(call.cache.GetTrayLinking() ? 1 : 0);
}
void resetLinking(CTwSettings& cache) {
  cache.SetTrayLinking(0);
}

LONG readCopies(SettingCall& call) {
  unsigned copies = 0;
  const LONG rc = call.printer.bidiROPGetNumOfCopies(&copies);
  if (rc == 0) call.cache.SetNumCopies(copies);
  return rc;
}
LONG sendCopies(SettingCall& call) {
  return call.printer.bidiROPSetNumOfCopies(call.cache.GetNumCopies());
}
void resetCopies(CTwSettings& cache) {
  cache.SetNumCopies(1);
}

LONG readFont(SettingCall& call) {
  unsigned font = 0;
  const LONG rc = call.printer.bidiROPGetFontNumber(&font);
  // Above 25 the call itself refuses the answer; the page falls back to font 0.
  call.cache.SetFontNumber(rc == 0 ? font : 0);
  return rc;
}
LONG sendFont(SettingCall& call) {
  return call.printer.bidiROPSetFontNumber(call.cache.GetFontNumber());
}
void resetFont(CTwSettings& cache) {
  cache.SetFontNumber(0);
}

LONG readPitch(SettingCall& call) {
  float pitch = 0;
  const LONG rc = call.printer.bidiROPGetPitch(&pitch);
  // The float pitch is truncated, so 16.67 is cached as 16; a failed read caches 10, the value
  // resetPitch uses.
  call.cache.SetPitchSize(rc == 0 ? static_cast<UINT>(pitch) : 10);
  return rc;
}
void resetPitch(CTwSettings& cache) {
  cache.SetPitchSize(10);
}
LONG readPoint(SettingCall& call) {
  float size = 0;
  const LONG rc = call.printer.bidiROPGetPointSize(&size);
  // A failed read caches 12, the value resetPoint uses.
  call.cache.SetPointSize(rc == 0 ? static_cast<UINT>(size) : 12);
  return rc;
}
void resetPoint(CTwSettings& cache) {
  cache.SetPointSize(12);
}
// Defaults send both; a set only the one the font uses, as the page raises
// only that one's flag.
LONG sendPitch(SettingCall& call) {
  // The cached whole number goes out as a float.
  return call.printer.bidiROPSetPitch(static_cast<float>(call.cache.GetPitchSize()));
}
LONG sendPoint(SettingCall& call) {
  return call.printer.bidiROPSetPointSize(static_cast<float>(call.cache.GetPointSize()));
}

LONG readSymbolSet(SettingCall& call) {
  CString set;
  const LONG rc = call.printer.bidiROPGetSymbolSet(&set);
  if (rc == 0) {
    call.cache.SetSymbolSet(set);
    return rc;
  }
  // The workers hand every row the icon's own cache; its library tells
  // the unknown set.
  auto* icon = dynamic_cast<CWFPrinterIcon*>(static_cast<CTwSettingsHost*>(&call.cache));
  // If the cache is not part of an icon, the switch is given a null handle.
  wf::fw::ResourceHandleSwitch resources(icon ? icon->GetResourceInstance(0) : HINSTANCE{});
  CString unknown;
  unknown.LoadString(twguidll::IDS_UNKNOWN_SYMBOL_SET);
  // The failure code is still returned after the cache holds the unknown-set text.
  call.cache.SetSymbolSet(unknown);
  return rc;
}
LONG sendSymbolSet(SettingCall& call) {
  return call.printer.bidiROPSetSymbolSet(call.cache.GetSymbolSet());
}
void resetSymbolSet(CTwSettings& cache) {
  // The default symbol set depends on the US flag.
  cache.SetSymbolSet(cache.IsUS() ? "8U" : "12U");
}

// Columns are read, send, reset and the US-only fourth slot; a null entry means the row takes no
// part in that step. Sizes and types are read in one pass by the third row, so the cached-type row
// and the two default rows have no read of their own.
constexpr PageSetting kRows[] = {
    {readUS, nullptr, nullptr, unreadUS},
    {readSource, sendSource, resetSource, nullptr},
    {readPapers, sendCachedSize, nullptr, nullptr},
    {nullptr, sendCachedType, nullptr, nullptr},
    {nullptr, sendSizes, resetSizes, nullptr},
    {nullptr, sendTypes, resetTypes, nullptr},
    {readLinking, sendLinking, resetLinking, nullptr},
    {readCopies, sendCopies, resetCopies, nullptr},
    {readFont, sendFont, resetFont, nullptr},
    {readPitch, sendPitch, resetPitch, nullptr},
    {readPoint, sendPoint, resetPoint, nullptr},
    {readSymbolSet, sendSymbolSet, resetSymbolSet, nullptr},
};

}  // namespace

// Pairs the rows with the string shown when setting fails.
const PageTable kPaperFontTable{kRows, twguidll::IDS_PAPER_FONT_SET_FAILED};

}  // namespace tidewater
