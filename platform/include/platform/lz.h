#pragma once
// Compressed distribution files under the expansion calls the setup program makes, and the
// compressor that makes them. The format: bytes 0-7 "SZDD" 88 F0 27 33,
// byte 8 the mode ('A'), byte 9 the last character of the expanded name
// (0: none), bytes 10-13 the expanded size (little-endian), then LZSS: a
// 4096-byte window filled with spaces, written from 4080; each control byte's
// bits, from bit 0, tell a literal (set) or a match (clear: two bytes b0, b1,
// offset b0 + ((b1 & 0xF0) << 4), length (b1 & 0x0F) + 3, copied byte by
// byte through the window). Expansion streams through fixed buffers, so
// memory stays bounded whatever the stated size.
//
// Names are system paths (mapSystemPath); Linux paths pass through.
#include <cstdint>
#include <string>

#include "platform/platform_export.h"
#include "platform/win_types.h"

namespace wf {

using INT = int;

constexpr INT LZERROR_BADINHANDLE = -1;
constexpr INT LZERROR_BADOUTHANDLE = -2;
constexpr INT LZERROR_READ = -3;
constexpr INT LZERROR_WRITE = -4;
constexpr INT LZERROR_GLOBALLOC = -5;
constexpr INT LZERROR_BADVALUE = -7;
constexpr INT LZERROR_UNKNOWNALG = -8;

constexpr WORD OF_READ = 0x0000;
constexpr WORD OF_CREATE = 0x1000;

constexpr std::size_t OFS_MAXPATHNAME = 128;

// What an open tells: the system error of a failed open (0 otherwise) and the
// mapped name, cut to fit and always terminated.
struct WF_PLATFORM_EXPORT OFSTRUCT {
  BYTE cBytes;
  BYTE fFixedDisk;
  WORD nErrCode;
  WORD Reserved1;
  WORD Reserved2;
  char szPathName[OFS_MAXPATHNAME];
};

// OF_READ: a compressed file opens for expansion, any other for a plain copy;
// a compressed file with a damaged header answers LZERROR_READ, one of a mode
// other than 'A' LZERROR_UNKNOWNALG. OF_CREATE: the target, written as a new
// file beside it that takes its place when a copy into it succeeds (or at the
// close when none was made); a failed copy leaves the target as it was.
// Other styles: LZERROR_BADVALUE. A file that cannot be opened, and a FIFO,
// device or directory on either side (refused at once, ERROR_ACCESS_DENIED):
// LZERROR_BADINHANDLE. Otherwise a handle, 0 or above.
WF_PLATFORM_EXPORT INT LZOpenFileA(const char* fileName, OFSTRUCT* reOpenBuffer, WORD style);

// Expands (or copies) the whole source into a target opened with OF_CREATE,
// which takes the source's permission bits. Answers the bytes written (at
// most 0x7FFFFFFF told) or an LZERROR_*: an expansion shorter than its stated
// size is LZERROR_READ, a longer one is cut at the size.
WF_PLATFORM_EXPORT LONG LZCopy(INT source, INT destination);

WF_PLATFORM_EXPORT void LZClose(INT file);

// The name a compressed file expands to: a trailing '_' becomes the stored
// character, in lower case when the name's last letter before it is; with no
// stored character the '_' goes. Any other file keeps its name. `buffer`
// holds at least the source name and its terminator. TRUE, or
// LZERROR_BADINHANDLE when the file cannot be read or is not a regular file.
WF_PLATFORM_EXPORT INT GetExpandedNameA(const char* source, char* buffer);

// The file is a regular file that starts with the compressed format's
// signature (bytes 0-7); what follows is for LZOpenFileA to judge.
WF_PLATFORM_EXPORT bool isLzCompressedFile(const std::string& fileName);

// The compressor of the same format: greedy matches up to 18 bytes within the
// window, matches into the initial spaces and across the window's wrap
// included. `stored` is the character the expansion puts back for the
// trailing '_' (0: none). The output is written beside the target and takes
// its place only when whole (an existing target keeps its permission bits).
// False with *error set, and the target as it was, when the source cannot be
// read, the target is the source itself (by device and inode), either is not
// a regular file (refused at once), the target cannot be written, or the
// source holds 4 GiB or more.
WF_PLATFORM_EXPORT bool lzCompressFile(const std::string& source, const std::string& target, char stored,
                                       std::string* error);

// The compressor over memory, for callers that hold the bytes already.
WF_PLATFORM_EXPORT std::string lzCompress(const std::string& data, char stored);

}  // namespace wf
