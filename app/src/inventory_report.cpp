/*
 * Lays out the printed inventory report as pages of positioned text lines. ReportLayout takes page
 * metrics, options, a source of resource strings and an emit callback. Add writes one record's
 * block and breaks to a new page as the bottom nears; Finish emits the last page. Each page gets a
 * centred header when one is set, plus a footer with the creation time and page number, both added
 * as the page is emitted. A failed emit stops all later output. LayoutReport collects the pages
 * into a vector.
 */
#include "app/inventory_report.h"

#include <strings.h>

#include <cstdio>
#include <ctime>
#include <utility>

#include "framework/cstring.h"
#include "wfresdll_ids.h"

namespace wf::inventory {

namespace {

// Input ids above this, and output ids above kLastOutputId, are shown as unknown.
constexpr std::uint16_t kLastInputId = 7;
constexpr std::uint16_t kLastOutputId = 2;
// A capacity equal to this value is left out of the report.
constexpr std::uint32_t kNotKnown = 0xFFFFFFFF;
// Spool percentages above this value are not shown.
constexpr std::uint8_t kSpoolNotKnown = 100;

// Each set bit in record.protocols prints its string, in table order.
constexpr struct {
  std::uint32_t bit;
  unsigned name;
} kProtocols[] = {{1, 1176},  {2, 1268},   {4, 1177},   {8, 1178},   {16, 1179},   {32, 1269},
                  {64, 1265}, {128, 1270}, {256, 1271}, {512, 1272}, {1024, 1273}, {2048, 1266}};

// Form and type codes map to string ids through reportNameOf.
constexpr struct {
  std::uint8_t code;
  unsigned name;
} kForms[] = {{1, 1200},  {2, 1201},   {7, 1202},   {9, 1203},   {21, 1204},
              {22, 1205}, {23, 1206},  {53, 1207},  {83, 1208},  {84, 1209},
              {88, 1210}, {128, 1211}, {129, 1212}, {130, 1213}, {254, 1214}},
  kTypes[] = {{1, 1216}, {2, 1217}, {3, 1218}, {254, 1214}, {255, 1277}};

// Linear search; a code not found in the table gives IDS_UNKNOWN.
template <class Table>
unsigned reportNameOf(const Table& table, std::uint32_t code) {
  for (const auto& entry : table)
    if (entry.code == code) return entry.name;
  return wfresdll::IDS_UNKNOWN;
}

// The result is cut to 31 characters by the buffer.
std::string format(const char* pattern, unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// Code levels, each shown only with a real value.
constexpr struct {
  std::size_t text;
  unsigned label;
} kLevels[] = {{kBaseLevel, 1279},   {kEngineLevel, 1188}, {kBootLevel, 1189}, {kPanelLevel, 1191},
               {kDuplexLevel, 1192}, {kIna1Level, 1194},   {kIna2Level, 1195}, {kEnaLevel, 1196}};

}  // namespace

StringSource ResourceStrings() {
  return [](unsigned id) {
    CString text;
    text.LoadString(id);
    return text.str();
  };
}

// Adding 5243 rounds to the nearest hundredth of a megabyte. For example, 1572864 bytes becomes
// 1578107, which gives 1 whole MB and 1541 KB; 1541 % 1024 is 517, and 517 * 100 / 1024 is 50, so
// the text is "1.50 MB".
std::string Megabytes(std::uint32_t bytes, const StringSource& strings) {
  const std::uint64_t value = std::uint64_t{bytes} + 5243;
  char text[64];
  std::snprintf(text, sizeof text, "%lu.%02lu %s", static_cast<unsigned long>(value / 1048576),
                static_cast<unsigned long>((value / 1024) % 1024 * 100 / 1024),
                strings(wfresdll::IDS_MB).c_str());
  return text;
}

ReportLayout::ReportLayout(ReportMetrics metrics, ReportOptions options, StringSource strings, Emit emit)
    : metrics_(std::move(metrics)),
      options_(std::move(options)),
      strings_(std::move(strings)),
      emit_(std::move(emit)) {
  // With a header, body lines start two line heights down.
  y_ = options_.header.empty() ? 0 : 2 * metrics_.lineHeight;
}

// x is (pageWidth - width) / 2, with width 0 when no measure is given. The header goes at y 0 and
// the footer one line above the bottom, in local time as year/month/day hour:minute.
void ReportLayout::decorate() {
  auto centred = [&](const std::string& text) {
    const int width = metrics_.textWidth ? metrics_.textWidth(text) : 0;
    return (metrics_.pageWidth - width) / 2;
  };
  if (!options_.header.empty()) current_.lines.push_back({centred(options_.header), 0, options_.header});
  const std::time_t created = options_.created;
  std::tm local{};
  localtime_r(&created, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%u/%u/%u %u:%02u  -  ", static_cast<unsigned>(local.tm_year + 1900),
                static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
                static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min));
  const std::string footer =
      stamp + str(wfresdll::IDS_PAGE) + format(" %lu", static_cast<unsigned long>(page_));
  current_.lines.push_back({centred(footer), metrics_.pageHeight - metrics_.lineHeight, footer});
}

// On an emit failure, failed_ is set and every later line, Add or Finish does nothing.
bool ReportLayout::breakPage() {
  decorate();
  if (!emit_(current_)) return failed_ = true, false;
  current_ = ReportPage{};
  ++page_;
  y_ = options_.header.empty() ? 0 : 2 * metrics_.lineHeight;
  return true;
}

// A page breaks when fewer than three line heights remain. With lineHeight 10 and pageHeight 100,
// y 70 is still written, while y 71 breaks the page; this keeps the footer line clear.
void ReportLayout::line(const std::string& text) {
  if (failed_) return;
  if (y_ + 3 * metrics_.lineHeight > metrics_.pageHeight && !breakPage()) return;
  current_.lines.push_back({0, y_, text});
  y_ += metrics_.lineHeight;
}

void ReportLayout::labelled(unsigned label, const std::string& value) {
  line(str(label) + value);
}

// The serial appears only when present. Code levels that are empty or read "N/A" in any case are
// skipped.
void ReportLayout::summary(const Record& record) {
  line(str(wfresdll::IDS_SUMMARY));
  labelled(wfresdll::IDS_MODEL_LABEL, record.texts[kModel]);
  if (!record.texts[kSerial].empty()) labelled(wfresdll::IDS_SERIAL_LABEL, record.texts[kSerial]);
  labelled(wfresdll::IDS_SPEED_LABEL, format("%lu ", record.speed) + str(wfresdll::IDS_PPM));
  labelled(wfresdll::IDS_PAGE_COUNT, format("%lu ", record.pages) + str(wfresdll::IDS_SHEETS));
  line(str(wfresdll::IDS_CODE_LEVELS));
  for (const auto& level : kLevels) {
    const std::string& value = record.texts[level.text];
    if (!value.empty() && ::strcasecmp(value.c_str(), "N/A") != 0) labelled(level.label, value);
  }
}

void ReportLayout::inputsAndOutputs(const Record& record) {
  // An id past the table shows as unknown, indented as the names are.
  auto named = [&](unsigned first, std::uint16_t id, std::uint16_t last) {
    const std::string known = str(first);
    return id <= last ? str(first + id)
                      : known.substr(0, known.find_first_not_of(' ')) + str(wfresdll::IDS_UNKNOWN);
  };
  auto capacity = [&](std::uint32_t sheets) {
    if (sheets != kNotKnown)
      labelled(wfresdll::IDS_CAPACITY, format("%lu ", sheets) + str(wfresdll::IDS_SHEETS));
  };
  line(str(wfresdll::IDS_INPUTS));
  for (const Input& input : record.inputs) {
    line(named(wfresdll::IDS_FIRST_INPUT, input.id, kLastInputId));
    capacity(input.capacity);
    labelled(wfresdll::IDS_FORM_SIZE, str(reportNameOf(kForms, input.form)));
    labelled(wfresdll::IDS_TYPE_LABEL, str(reportNameOf(kTypes, input.type)));
  }
  line(str(wfresdll::IDS_OUTPUTS));
  for (const Output& output : record.outputs) {
    line(named(wfresdll::IDS_FIRST_OUTPUT, output.id, kLastOutputId));
    capacity(output.capacity);
  }
}

// The section is skipped when RAM, flash and disk sizes are all zero and there is no cartridge
// name; each zero size also omits its own part.
void ReportLayout::resources(const Record& record) {
  const std::string& cartridge = record.texts[kCartridgeName];
  if (!record.ram && !record.flashSize && !record.diskSize && cartridge.empty()) return;
  line(str(wfresdll::IDS_RESOURCES));
  if (record.ram) {
    line(str(wfresdll::IDS_RAM));
    labelled(wfresdll::IDS_SIZE, Megabytes(record.ram, strings_));
  }
  if (record.flashSize) {
    line(str(wfresdll::IDS_FLASH));
    labelled(wfresdll::IDS_SIZE, Megabytes(record.flashSize, strings_));
    labelled(wfresdll::IDS_FREE, Megabytes(record.flashFree, strings_));
  }
  if (record.diskSize) {
    line(str(wfresdll::IDS_DISK));
    labelled(wfresdll::IDS_SIZE, Megabytes(record.diskSize, strings_));
    labelled(wfresdll::IDS_FREE, Megabytes(record.diskFree, strings_));
    if (record.spoolPercent <= kSpoolNotKnown)
      labelled(wfresdll::IDS_SPOOL,
               format("%lu", record.spoolPercent) + " " + str(wfresdll::IDS_PERCENT_OF_DISK));
  }
  if (!cartridge.empty()) {
    line(str(wfresdll::IDS_CARTRIDGE));
    labelled(wfresdll::IDS_CARTRIDGE_NAME_LABEL, cartridge);
    labelled(wfresdll::IDS_CARTRIDGE_TYPE_LABEL, record.texts[kCartridgeType]);
  }
}

// Non-bidirectional records are skipped, counting as success, unless they are included. Without
// new-page mode, 65 dashes separate the records. The first protocol goes on the labelled line and
// the others are indented below it, with no protocol shown as unknown. Details are written only
// for bidirectional records.
bool ReportLayout::Add(const Record& record) {
  if (failed_) return false;
  if (!record.communication && !options_.includeNonBidirectional) return true;
  const std::string indent = str(wfresdll::IDS_INDENT);
  if (!options_.newPage) line(std::string(65, '-'));
  labelled(wfresdll::IDS_PRINTER_NAME, record.name);
  for (const std::string& name : record.names) line(indent + name);
  labelled(wfresdll::IDS_COMMUNICATION,
           str(record.communication ? wfresdll::IDS_BIDIRECTIONAL : wfresdll::IDS_NON_BIDIRECTIONAL));

  bool first = true;
  for (const auto& protocol : kProtocols) {
    if (!(record.protocols & protocol.bit)) continue;
    if (first)
      labelled(wfresdll::IDS_PROTOCOL, str(protocol.name));
    else
      line(indent + str(protocol.name));
    first = false;
  }
  if (first) labelled(wfresdll::IDS_PROTOCOL, str(wfresdll::IDS_UNKNOWN));

  if (record.communication) {
    summary(record);
    if (record.duplex) {
      line(str(wfresdll::IDS_DUPLEXER));
      if (record.duplex & 1) line(str(wfresdll::IDS_SHORT_EDGE));
      if (record.duplex & 2) line(str(wfresdll::IDS_LONG_EDGE));
    }
    inputsAndOutputs(record);
    resources(record);
  }
  // Setting y to the page height makes the next line() break the page.
  if (options_.newPage) y_ = metrics_.pageHeight;
  return !failed_;
}

// The last page is emitted even with no body lines, so zero records still give one page of header
// and footer.
bool ReportLayout::Finish() {
  if (failed_) return false;
  decorate();
  if (!emit_(current_)) return failed_ = true, false;
  return true;
}

// Add's and Finish's results are ignored here because this emit never fails.
std::vector<ReportPage> LayoutReport(const std::vector<Record>& records, const ReportMetrics& metrics,
                                     const ReportOptions& options, const StringSource& strings) {
  std::vector<ReportPage> pages;
  ReportLayout layout(metrics, options, strings, [&](const ReportPage& page) {
    pages.push_back(page);
    return true;
  });
  for (const Record& record : records) layout.Add(record);
  layout.Finish();
  return pages;
}

}  // namespace wf::inventory
