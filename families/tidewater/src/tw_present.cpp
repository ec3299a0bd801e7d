/*
 * Describes, one row per setting, how the presentation page reads each value from the printer into
 * the settings cache, sends it back from the cache, resets it to a default, or resets it when no
 * read is made. A row's position is its bit in the page's change flags, and the workers walk the
 * rows in order, so reordering changes both which control flags which row and the order of sends.
 */
#include "tidewater/tw_present.h"

#include "tidewater/tw_setting_rows.h"
#include "twguidll_ids.h"

namespace tidewater {
namespace {

using Printer = WFTidewaterPrtObj;

// Field order is read, send, default reset, then the cache reset used when a read fails or is
// skipped. The first row has no send and no default, so US is never sent or reset by Defaults.
// PQET is read in one row but sent only by the last row, so a PQET change bit on the read row
// would send nothing.
constexpr PageSetting kPresentationRows[] = {
    {readUS, nullptr, nullptr, resetTo<&CTwSettings::SetUS, 1>},
    {readAs<Printer::Resolution, &Printer::bidiROPGetResolution, &CTwSettings::SetResolution>,
     sendFrom<&Printer::bidiROPSetResolution, &CTwSettings::GetResolution>,
     resetTo<&CTwSettings::SetResolution, Printer::RES_300>, nullptr},
    {readAs<Printer::PrintDarkness, &Printer::bidiROPGetPrintDarkness, &CTwSettings::SetDarkness>,
     [](SettingCall& call) {
       // Darkness is kept in the cache as an unsigned number and cast to the printer's darkness
       // type on send, so a cached 3 goes out as darkness value 3.
       return call.printer.bidiROPSetPrintDarkness(
           static_cast<Printer::PrintDarkness>(call.cache.GetDarkness()));
     },
     resetTo<&CTwSettings::SetDarkness, 3u>, nullptr},
    {readAs<unsigned, &Printer::bidiROPGetLinesPerPage, &CTwSettings::SetLinesPerPage>,
     sendFrom<&Printer::bidiROPSetLinesPerPage, &CTwSettings::GetLinesPerPage>,
     resetTo<&CTwSettings::SetLinesPerPage, 60u>, nullptr},
    // Defaults leave the margins alone.
    {readAs<int, &Printer::bidiROPGetTopMargin, &CTwSettings::SetTopMargin>,
     sendFrom<&Printer::bidiROPSetTopMargin, &CTwSettings::GetTopMargin>, nullptr, nullptr},
    {readAs<int, &Printer::bidiROPGetLeftMargin, &CTwSettings::SetLeftMargin>,
     sendFrom<&Printer::bidiROPSetLeftMargin, &CTwSettings::GetLeftMargin>, nullptr, nullptr},
    {readAs<Printer::ORIENTATIONS, &Printer::bidiROPGetOrientation, &CTwSettings::SetOrientation>,
     sendFrom<&Printer::bidiROPSetOrientation, &CTwSettings::GetOrientation>,
     resetTo<&CTwSettings::SetOrientation, Printer::ORIENT_PORTRAIT>, nullptr},
    {readAs<int, &Printer::bidiROPGetPQET, &CTwSettings::SetPQET>, nullptr, nullptr, nullptr},
    {readAs<int, &Printer::bidiROPGetEconomyMode, &CTwSettings::SetTonerSaver>,
     sendFrom<&Printer::bidiROPSetEconomyMode, &CTwSettings::GetTonerSaver>,
     resetTo<&CTwSettings::SetTonerSaver, 0>, nullptr},
    {nullptr, sendFrom<&Printer::bidiROPSetPQET, &CTwSettings::GetPQET>, resetTo<&CTwSettings::SetPQET, 1>,
     nullptr},
};

}  // namespace

// The string id is shown in the page's warning box when Set or Defaults reports failure.
const PageTable kPresentationTable{kPresentationRows, twguidll::IDS_PRESENTATION_SET_FAILED};

}  // namespace tidewater
