// A module loaded by name shows the names its loaders look up and nothing
// else: whatever else it showed, some caller could come to rely on.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "module_exports.h"
#include "platform/module.h"

namespace {

struct LoadedModule {
  const char* file;  // relative to the program directory
  std::vector<std::string> entryPoints;
};

std::vector<std::string> withLoaderEntries(std::vector<std::string> names) {
  names.insert(names.end(), {"wfModuleAttach", "wfModuleDetach"});
  return names;
}

// The calls the broker binds in every transport; each transport adds its own.
std::vector<std::string> transportEntries(std::vector<std::string> own) {
  std::vector<std::string> names = {
      "NetEnumerate", "NetGetSpecificAddr", "NetEnumSpecific",     "NetEnumQueues",        "NetOpen",
      "NetClose",     "NetWrite",           "NetIsAdmin",          "NetIsQueueAdmin",      "NetGetVersion",
      "NetGetInfo",   "NetSetInfo",         "NetRegisterCallback", "NetUnregisterCallback"};
  names.insert(names.end(), own.begin(), own.end());
  return withLoaderEntries(names);
}

// A resource library's one entry: its table.
const std::vector<std::string> kResourceLibrary = {"wfResourceTable"};

const LoadedModule kLoadedModules[] = {
    {"libcornw32.so", transportEntries({"NetShutDown", "NetStartDoc", "NetEndDoc"})},
    {"libcoripx32.so", transportEntries({"NetShutDown", "NetStartDoc", "NetEndDoc", "NetEnumSpecificPort"})},
    {"libcorp2p32.so", transportEntries({"NetShutDown"})},
    {"libcorcl32.so", transportEntries({"NetShutdown", "NetEnumSpecificPort"})},
    {"libcorip32.so", withLoaderEntries({"NetEnumerate", "NetOpen", "NetClose", "NetWrite", "NetShutDown",
                                         "NetGetVersion", "NetGetInfo", "NetSetInfo", "NetRegisterCallback",
                                         "NetUnregisterCallback", "CorIp32Listed", "CorIp32Count",
                                         "CorIp32FlashImage", "CorIp32SetParms", "CorIp32Deliver"})},
    {"libcornwthk.so",
     {"NWCallsInit",
      "NWGetRequesterVersion",
      "NWGetDefaultConnectionID",
      "NWGetNumConnections",
      "NWGetConnectionList",
      "NWGetConnectionHandle",
      "NWGetConnectionStatus",
      "NWGetBinderyAccessLevel",
      "NWGetFileServerName",
      "NWGetFileServerVersion",
      "NWAttachToFileServer",
      "NWDetachFromFileServer",
      "NWLoginToFileServer",
      "NWLogoutFromFileServer",
      "NWScanObject",
      "NWReadPropertyValue",
      "NWScanProperty",
      "NWGetObjectName",
      "NWCreateObject",
      "NWCreateProperty",
      "NWAddObjectToSet",
      "NWDeleteObjectFromSet",
      "NWCreateQueue",
      "NWDestroyQueue",
      "NWPSCommAttachToPrintServer",
      "NWPSCommLoginToPrintServer",
      "NWPSComGetPrintersServicingQ",
      "NWPSComGetPrinterStatus",
      "NWPSCommDetachFromPrintServer",
      "CornwthkLoadWorld",
      "CornwthkArmLoginRetry",
      "CornwthkFailCall",
      "CornwthkSetAccessLevel",
      "CornwthkCallCount",
      "CornwthkWorldText"}},
    {"libcornetui.so",
     withLoaderEntries({"NetUIQueryPIPPage", "NetUIQuerySettings", "NetUIQueryNetPage", "wfResourceTable"})},
    {"libspooloak.so", {"wfOrdinalExports"}},
    {"../toolkit/libcorwf32.so", {"CVToolKit32"}},
    {"libwfprm.so",
     {"bidiResMgmtQueryJobBufferingSummary", "bidiResMgmtSetBufferingPartition",
      "bidiResMgmtChangeBufferingState", "bidiResMgmtFileListing", "bidiResMgmtFormat",
      "bidiResMgmtDeleteFile", "bidiResMgmtCopyFile", "bidiResMgmtQueryAlert", "parseResMgmtAlertData",
      "parseResMgmtDirectoryData"}},
    {"libwfresdll.so", kResourceLibrary},
    {"libwfguidll.so", kResourceLibrary},
    {"libmrguidll.so", kResourceLibrary},
    {"libtwguidll.so", kResourceLibrary},
    {"libkyguidll.so", kResourceLibrary},
    {"libhcguidll.so", kResourceLibrary},
    {"libdllres.so", kResourceLibrary},
};

// Names the case's module where a failure or the test list shows it.
void PrintTo(const LoadedModule& module, std::ostream* out) {
  *out << module.file;
}

class LoadedModuleExports : public ::testing::TestWithParam<LoadedModule> {};

TEST_P(LoadedModuleExports, AreExactlyItsEntryPoints) {
  const LoadedModule& module = GetParam();
  const std::filesystem::path file = wf::moduleDirectory() / module.file;
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  const std::set<std::string> expected(module.entryPoints.begin(), module.entryPoints.end());
  EXPECT_EQ(wf::testing::definedExports(file), expected) << file;
}

std::string caseName(const char* file) {
  std::string name = std::filesystem::path(file).stem().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Modules, LoadedModuleExports, ::testing::ValuesIn(kLoadedModules),
                         [](const ::testing::TestParamInfo<LoadedModule>& info) {
                           return caseName(info.param.file);
                         });

// Modules the system loads by name that other modules also link: the
// printer families (listed by SPOOLOAK, WFPRTGUI the generic one) and the
// request object. Their classes are their export macro's business; the
// names outside C++ are what a loader can find, exactly: the family's init
// function (ordinal 103 of the table) and the module loader's calls.
std::vector<std::string> familyEntries(const char* init) {
  return withLoaderEntries({init, "wfOrdinalExports"});
}

const LoadedModule kLinkedLoadedModules[] = {
    {"libwfprtgui.so", familyEntries("InitBaseGuiDLL")},
    {"libmrprtgui.so", familyEntries("InitMeridianGuiDLL")},
    {"libtwprtgui.so", familyEntries("InitTidewaterGuiDLL")},
    {"libkyprtgui.so", familyEntries("InitKeystoneGuiDLL")},
    {"libhcprtgui.so", familyEntries("InitHalcyonGuiDLL")},
    {"libwfprtobj.so", {"wfOrdinalExports"}},
};

// Names the C++ compiler, the linker or the sanitizers give, not the code.
bool isGeneratedName(const std::string& name) {
  return name.rfind("_Z", 0) == 0 || name.rfind("__odr_asan", 0) == 0 || name == "_edata" || name == "_end" ||
         name == "__bss_start";
}

class LinkedLoadedModuleExports : public ::testing::TestWithParam<LoadedModule> {};

TEST_P(LinkedLoadedModuleExports, ShowExactlyTheirEntryPointsByName) {
  const LoadedModule& module = GetParam();
  const std::filesystem::path file = wf::moduleDirectory() / module.file;
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  const std::set<std::string> shown = wf::testing::definedExports(file);
  ASSERT_FALSE(shown.empty()) << file;
  std::set<std::string> byName;
  for (const std::string& name : shown)
    if (!isGeneratedName(name)) byName.insert(name);
  EXPECT_EQ(byName, std::set<std::string>(module.entryPoints.begin(), module.entryPoints.end())) << file;
}

INSTANTIATE_TEST_SUITE_P(Modules, LinkedLoadedModuleExports, ::testing::ValuesIn(kLinkedLoadedModules),
                         [](const ::testing::TestParamInfo<LoadedModule>& info) {
                           return caseName(info.param.file);
                         });

// Shared libraries sealed with their hidden visibility: the standard
// library's templates are declared with default visibility, so every
// instantiation they made would be shown but for sealed_library.map.
const char* const kSealedLibraries[] = {
    "libwfplatform.so", "libwfvalues.so", "libwfframework.so", "libwftransportcommon.so",
    "libwfprtobj.so",   "libcommon.so",   "libwfprtgui.so",    "libwfapp.so",
    "libwfsetup.so",    "libwfprtmgr.so", "libwfportmon.so",   "libwfpo_tid.so",
    "libmrprtgui.so",   "libtwprtgui.so", "libkyprtgui.so",    "libhcprtgui.so",
};

// A name of the standard library: a std:: entity, its virtual table, VTT,
// type information, type name or guard variable.
bool isStandardLibraryName(const std::string& mangled) {
  int status = 0;
  char* text = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !text) return false;
  std::string name(text);
  std::free(text);
  for (const char* prefix :
       {"vtable for ", "VTT for ", "typeinfo for ", "typeinfo name for ", "guard variable for "})
    if (name.rfind(prefix, 0) == 0) name.erase(0, std::string(prefix).size());
  return name.rfind("std::", 0) == 0;
}

TEST(SealedLibraryExports, ShowNoInstantiationOfTheStandardLibrary) {
  EXPECT_TRUE(isStandardLibraryName("_ZNSt6vectorIiSaIiEE9push_backERKi"));
  EXPECT_TRUE(
      isStandardLibraryName("_ZTVNSt23_Sp_counted_ptr_inplaceISt5mutexSaIvELN9__gnu_cxx12_Lock_policyE2EEE"));
  EXPECT_FALSE(isStandardLibraryName("_ZN2wf13platformTraceESt17basic_string_viewIcSt11char_traitsIcEE"));
  for (const char* library : kSealedLibraries) {
    SCOPED_TRACE(library);
    const std::filesystem::path file = wf::moduleDirectory() / library;
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    const std::set<std::string> shown = wf::testing::definedExports(file);
    ASSERT_FALSE(shown.empty());
    std::set<std::string> standard;
    for (const std::string& name : shown)
      if (isStandardLibraryName(name)) standard.insert(name);
    EXPECT_EQ(standard, std::set<std::string>{});
  }
}

}  // namespace
