#pragma once
// Free functions exported beside WFPrtObj.
#include <cstdint>
#include <string>
#include <string_view>
#include "prtobj/prtobj_export.h"

struct PRTINFO;

WF_PRTOBJ_EXPORT void twoByteSwap(std::uint16_t* value);
WF_PRTOBJ_EXPORT void fourByteSwap(std::uint32_t* value);
// Big-endian reads at any byte address, as printer replies carry numbers.
WF_PRTOBJ_EXPORT std::uint32_t MakeULONG(const void* at);
WF_PRTOBJ_EXPORT std::uint32_t MakeUINT(const void* at);
WF_PRTOBJ_EXPORT std::uint16_t MakeUSHORT(const void* at);
WF_PRTOBJ_EXPORT std::uint8_t ReverseBits(std::uint8_t value);
WF_PRTOBJ_EXPORT void wfpoTrace(const char* format, ...);

// The one allocator of the reply buffers handed to callers: null instead of
// an exception when memory runs out. Free them with wfPrtObjFree.
WF_PRTOBJ_EXPORT void* wfPrtObjNew(std::uint32_t bytes);
WF_PRTOBJ_EXPORT void wfPrtObjFree(void* block);

// The node's 6 bytes as 12 upper-case hexadecimal digits.
WF_PRTOBJ_EXPORT void parseAdapterAddress(const PRTINFO* info, std::string* out);
// "0", "%3d", "%d,%03d" or "%d,%03d,%03d"; `out` holds at least 16 bytes.
WF_PRTOBJ_EXPORT void SizeToString(long n, char* out);
// The decimal digits of the text taken in order as one number ("3.10.0" is 3100).
WF_PRTOBJ_EXPORT long StrCodeLevelToLong(const std::string& text);
// "%d.%02d.%02d.%02d" of the file version, or "%d.%02d" when its low half is
// 0; empty when the file carries no version record.
WF_PRTOBJ_EXPORT void getWFDLLVersionNumber(const std::string& path, std::string* out);

// Printer text in code page 850 as UTF-8. Characters the host's display code
// page lacks (box drawing, blocks, florin, dotless i, double low line, black
// square) show as that code page's byte 0x80, the euro sign.
WF_PRTOBJ_EXPORT std::string cp850ToUtf8(std::string_view bytes);
// UTF-8 back to code page 850; false for text that is not UTF-8 or holds a
// character the code page cannot carry (the euro sign included: it stands
// for several printer characters).
WF_PRTOBJ_EXPORT bool utf8ToCp850(std::string_view text, std::string* out);
