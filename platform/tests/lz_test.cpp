/*
 * Tests LZ expansion and compression through real files under dataRoot(). Hand-written, damaged
 * and random streams go through LZOpenFileA and LZCopy. Output of lzCompress and lzCompressFile is
 * expanded back and compared byte for byte. The helpers write a source, open it and a target,
 * copy, close both, and only then read the target back, so each result is what the closes left on
 * disk. Further cases check that failed runs leave an old target with its bytes, mode and
 * directory listing unchanged. They also check that FIFOs, devices and self-targets are refused
 * without blocking, and how GetExpandedNameA and isLzCompressedFile judge names and signatures.
 */
#include "platform/lz.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hostile_places.h"
#include "platform/runtime_dir.h"
#include "platform/unique_fd.h"

namespace wf {
namespace {

namespace fs = std::filesystem;

// Paths sit directly under the data root, so each case writes over the files of the one before it
// by name.
std::string dataFile(const std::string& name) {
  return (*dataRoot() / name).string();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  // Returns only the permission bits, or 0 when stat fails, so a missing file never matches an
  // expected mode.
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// 14 bytes: the 8 signature bytes, the mode character, the stored character, then the size in 4
// little-endian bytes. For size 3 the last four are 03 00 00 00.
std::string lzHeaderFor(std::uint32_t size, char mode = 'A', char stored = 'X') {
  std::string h = "SZDD\x88\xF0\x27\x33";
  h += mode;
  h += stored;
  for (int i = 0; i < 4; ++i) h += static_cast<char>((size >> (8 * i)) & 0xFF);
  return h;
}

struct Expansion {
  LONG result;
  std::string output;
};

// Opens `source`, expands it into `target`, closes both.
Expansion expandInto(const std::string& source, const std::string& target) {
  // A negative handle is an LZ error code. It becomes the result, so open failures and copy
  // failures are checked in the same field.
  INT in = LZOpenFileA(source.c_str(), nullptr, OF_READ);
  if (in < 0) return {in, {}};
  OFSTRUCT info{};
  INT out = LZOpenFileA(target.c_str(), &info, OF_CREATE);
  EXPECT_GE(out, 0);
  LONG result = LZCopy(in, out);
  LZClose(in);
  LZClose(out);
  // The target is read only after both LZClose calls. On success it holds the new bytes; after a
  // failed copy it holds whatever was there before.
  return {result, readBytes(target)};
}

// The same into a fresh target beside it: a failed one leaves none.
Expansion expandFile(const std::string& source) {
  // Removing the old target first means a failed expansion shows empty output instead of an
  // earlier case's bytes.
  fs::remove(source + ".out");
  return expandInto(source, source + ".out");
}

Expansion expandBytes(const std::string& compressed) {
  const std::string source = dataFile("input.bin");
  writeBytes(source, compressed);
  return expandFile(source);
}

TEST(LzExpand, HandWrittenStreamsDecodeByteExact) {
  struct Case {
    const char* what;
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {"literals only",
       std::string("\x07"
                   "abc",
                   4),
       "abc"},
      // Offset 0 lies in the spaces the window starts with.
      {"match into the initial spaces",
       std::string("\x01"
                   "x"
                   "\x00\x02",
                   4),
       "x     "},
      // Offset 4080 is where writing began; the copy reads what it writes.
      {"match over the bytes it writes",
       std::string("\x03"
                   "ab"
                   "\xF0\xF3",
                   5),
       "abababab"},
      // 18 literals fill 4080-4095 and 0-1; offset 4094 reads 4094, 4095, 0, 1.
      {"match across the wrap",
       std::string("\xFF"
                   "ABCDEFGH"
                   "\xFF"
                   "IJKLMNOP"
                   "\x03"
                   "QR"
                   "\xFE\xF1",
                   23),
       "ABCDEFGHIJKLMNOPQROPQR"},
      // The control byte announces a match that never comes; the size is reached first.
      {"control byte cut at the end",
       std::string("\x01"
                   "z",
                   2),
       "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The header size is the expected length, so the decoder must stop after exactly that many
    // bytes and return that count.
    Expansion e = expandBytes(lzHeaderFor(static_cast<std::uint32_t>(c.expected.size())) + c.body);
    EXPECT_EQ(e.result, static_cast<LONG>(c.expected.size()));
    EXPECT_EQ(e.output, c.expected);
  }
}

TEST(LzExpand, DamagedFilesAreRefusedAndNeverOverrunTheirSize) {
  struct Case {
    const char* what;
    std::string file;
    INT openResult;   // 0: opens
    LONG copyResult;  // when it opens
    std::string output;
  };
  // The header size bounds the output. A stream longer than the size stops at it with success. A
  // shorter stream or one cut inside a match ends in LZERROR_READ and leaves no target bytes
  // behind. A file without the signature is copied unchanged.
  const Case cases[] = {
      {"bad magic: a plain copy",
       "SZDE\x88\xF0\x27\x33"
       "A",
       0, 9,
       "SZDE\x88\xF0\x27\x33"
       "A"},
      {"unknown mode",
       lzHeaderFor(3, 'B') + "\x07"
                             "abc",
       LZERROR_UNKNOWNALG, 0, ""},
      {"header cut short", lzHeaderFor(3).substr(0, 11), LZERROR_READ, 0, ""},
      {"stream shorter than the size",
       lzHeaderFor(100) + "\x07"
                          "abc",
       0, LZERROR_READ, ""},
      {"stream cut inside a match",
       lzHeaderFor(8) + std::string("\x03"
                                    "ab"
                                    "\xF0",
                                    4),
       0, LZERROR_READ, ""},
      {"a size of 4 GiB",
       lzHeaderFor(0xFFFFFFFF) + "\x07"
                                 "abc",
       0, LZERROR_READ, ""},
      {"stream longer than the size",
       lzHeaderFor(2) + "\x07"
                        "abc",
       0, 2, "ab"},
      {"a reference before any output", lzHeaderFor(18) + std::string("\x00\x00\x0F", 3), 0, 18,
       std::string(18, ' ')},
      {"empty compressed file", lzHeaderFor(0), 0, 0, ""},
      {"empty plain file", "", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string source = dataFile("damaged.bin");
    writeBytes(source, c.file);
    Expansion e = expandFile(source);
    // A nonzero openResult means LZOpenFileA itself failed. Then the error is the whole outcome
    // and there is no output to check.
    if (c.openResult != 0) {
      EXPECT_EQ(e.result, c.openResult);
      continue;
    }
    EXPECT_EQ(e.result, c.copyResult);
    EXPECT_EQ(e.output, c.output);
  }
}

TEST(LzExpand, RandomStreamsEndInTheSizeOrAReadError) {
  // The fixed seed makes all 300 rounds repeat exactly, so a failing round can be found again by
  // its number.
  std::mt19937 random(54);
  for (int round = 0; round < 300; ++round) {
    const std::uint32_t size = random() % 5000;
    std::string body(random() % 3000, '\0');
    for (char& c : body) c = static_cast<char>(random());
    Expansion e = expandBytes(lzHeaderFor(size) + body);
    // Random bytes after a valid header either decode to exactly `size` bytes or run out with
    // LZERROR_READ. Output never passes the size, and a success always fills it.
    ASSERT_TRUE(e.result == static_cast<LONG>(size) || e.result == LZERROR_READ) << "round " << round;
    ASSERT_LE(e.output.size(), size) << "round " << round;
    if (e.result >= 0) {
      ASSERT_EQ(e.output.size(), size);
    }
  }
}

TEST(LzExpand, CallsRefuseWrongHandlesAndStyles) {
  const std::string source = dataFile("plain.txt");
  writeBytes(source, "plain");
  OFSTRUCT info{};
  // A missing file fails as a bad handle, and the reason is left in nErrCode.
  EXPECT_EQ(LZOpenFileA(dataFile("missing.txt").c_str(), &info, OF_READ), LZERROR_BADINHANDLE);
  EXPECT_EQ(info.nErrCode, ERROR_FILE_NOT_FOUND);
  // An open style outside those accepted is refused as a bad value, not as a bad handle.
  EXPECT_EQ(LZOpenFileA(source.c_str(), nullptr, 0x0040), LZERROR_BADVALUE);
  // A directory cannot be opened for reading.
  EXPECT_EQ(LZOpenFileA(dataRoot()->c_str(), nullptr, OF_READ), LZERROR_BADINHANDLE);

  INT in = LZOpenFileA(source.c_str(), nullptr, OF_READ);
  INT out = LZOpenFileA(dataFile("copy.txt").c_str(), nullptr, OF_CREATE);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  // LZCopy checks the role of each handle. A create handle as source is a bad input; a read
  // handle, or a number never returned by an open, is a bad output.
  EXPECT_EQ(LZCopy(out, out), LZERROR_BADINHANDLE);
  EXPECT_EQ(LZCopy(in, in), LZERROR_BADOUTHANDLE);
  EXPECT_EQ(LZCopy(in, 0x7FFF0000), LZERROR_BADOUTHANDLE);
  EXPECT_EQ(LZCopy(in, out), 5);
  LZClose(in);
  LZClose(out);
  // After LZClose both numbers are refused again, starting with the input.
  EXPECT_EQ(LZCopy(in, out), LZERROR_BADINHANDLE);
  EXPECT_EQ(readBytes(dataFile("copy.txt")), "plain");
}

TEST(LzExpand, TargetKeepsTheSourcesPermissionBits) {
  const std::string source = dataFile("INSTALL.EX_");
  // The compressed source is given mode 0750 after it is written. Expansion must carry those bits
  // over to the target it creates.
  writeBytes(source, lzCompress("#!/bin/sh\nexit 0\n", 'E'));
  ASSERT_EQ(::chmod(source.c_str(), 0750), 0);
  Expansion e = expandFile(source);
  ASSERT_EQ(e.output, "#!/bin/sh\nexit 0\n");
  struct stat st {};
  ASSERT_EQ(::stat((source + ".out").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
}

std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

// Text-like: words from a small vocabulary, so matches are frequent and varied.
std::string wordSoup(std::size_t size) {
  static const char* words[] = {"printer ",   "tray ",        "toner ", "alert\n",
                                "Wrenfield ", "\x00\x01\x02", "port "};
  std::mt19937 random(7);
  std::string data;
  while (data.size() < size) data += words[random() % 7];
  data.resize(size);
  return data;
}

TEST(LzCompress, RoundTripsThroughTheExpansion) {
  struct Case {
    const char* what;
    std::string data;
    std::size_t maxCompressed;
  };
  // Long runs of three kinds with a short break, so matches are at most as long as a match allows
  // and still shrink the data.
  std::string runs(300'000, 'a');
  runs += std::string(300'000, '\0') + std::string(10, 'b') + std::string(100'000, ' ');
  // maxCompressed bounds each result. 14 is the header alone, random data may grow by an eighth
  // plus 32 bytes, and runs or spaces must shrink at least eightfold.
  const Case cases[] = {
      {"empty", "", 14},
      {"one byte", "x", 16},
      {"random", randomBytes(100'000, 3), 100'000 + 100'000 / 8 + 32},
      {"long runs", runs, runs.size() / 8},
      {"1 MiB of text", wordSoup(1 << 20), (1 << 20) / 3},
      {"spaces only", std::string(5000, ' '), 5000 / 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string compressed = lzCompress(c.data, 'L');
    EXPECT_LE(compressed.size(), c.maxCompressed);
    Expansion e = expandBytes(compressed);
    EXPECT_EQ(e.result, static_cast<LONG>(c.data.size()));
    // Compared with EXPECT_TRUE so a mismatch does not print megabytes of data.
    EXPECT_TRUE(e.output == c.data);
  }
}

TEST(LzCompress, FileCompressorMatchesTheMemoryOneAndReportsFailures) {
  const std::string data = wordSoup(200'000) + randomBytes(70'000, 9);
  const std::string source = dataFile("wrenfld");
  writeBytes(source, data);
  std::string error;
  // The file compressor must write exactly what lzCompress returns for the same data and stored
  // character.
  ASSERT_TRUE(lzCompressFile(source, dataFile("WRENFLD.EX_"), 'E', &error)) << error;
  EXPECT_EQ(readBytes(dataFile("WRENFLD.EX_")), lzCompress(data, 'E'));
  EXPECT_EQ(expandFile(dataFile("WRENFLD.EX_")).output, data);

  EXPECT_FALSE(lzCompressFile(dataFile("none"), dataFile("NONE.EX_"), 'E', &error));
  // On failure, the error message names the path that could not be read.
  EXPECT_NE(error.find("none"), std::string::npos);
  EXPECT_FALSE(lzCompressFile(source, dataFile("no/such/dir/X.EX_"), 'E', &error));
}

TEST(LzCompress, ATargetThatIsTheSourceUnderAnySpellingIsRefused) {
  const fs::path dir = *dataRoot() / "self";
  fs::create_directories(dir / "sub");
  const std::string data = wordSoup(5000);
  const std::string source = (dir / "f").string();
  writeBytes(source, data);
  fs::create_symlink("f", dir / "link");
  fs::create_hard_link(dir / "f", dir / "hard");
  const std::set<std::string> before = namesIn(dir);
  // Each spelling reaches the source file: directly, through ".", through sub/.., through a
  // relative symbolic link, and through a hard link. Each is refused before anything is written,
  // and the directory's listing is unchanged, so no temporary file was left.
  for (const std::string& target : {source, (dir / "." / "f").string(), (dir / "sub" / ".." / "f").string(),
                                    (dir / "link").string(), (dir / "hard").string()}) {
    SCOPED_TRACE(target);
    std::string error;
    EXPECT_FALSE(lzCompressFile(source, target, 'F', &error));
    EXPECT_EQ(error, target + " is the source itself");
    EXPECT_TRUE(readBytes(source) == data);
    EXPECT_EQ(namesIn(dir), before);
  }
}

TEST(LzCompress, AFailedCompressionLeavesTheTargetAsItWas) {
  const fs::path dir = *dataRoot() / "failing";
  fs::create_directories(dir);
  const std::string target = (dir / "TARGET.EX_").string();
  writeBytes(target, "the old archive");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const fs::path fifo = dir / "fifo";
  testing::makeHostile(testing::Hostile::fifo, fifo);
  const fs::path huge = dir / "huge";
  struct Case {
    const char* what;
    std::string source;
    std::uint64_t sparseSize;  // of `huge`, when the source is it
    std::string error;
  };
  // Each error is checked as a prefix, because the system's own message may follow the colon.
  const Case cases[] = {
      {"a missing source", (dir / "missing").string(), 0, "cannot open " + (dir / "missing").string() + ": "},
      // A regular file whose first read fails.
      {"a read error", "/proc/self/mem", 0, "cannot read /proc/self/mem: "},
      {"a FIFO", fifo.string(), 0, "cannot open " + fifo.string() + ": is not a regular file"},
      {"a device", "/dev/zero", 0, "cannot open /dev/zero: is not a regular file"},
      {"a directory", dir.string(), 0, "cannot open " + dir.string() + ": is a directory, not a file"},
      {"exactly 4 GiB", huge.string(), std::uint64_t{1} << 32, huge.string() + " is too large"},
      {"4 GiB and a byte", huge.string(), (std::uint64_t{1} << 32) + 1, huge.string() + " is too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // ftruncate makes sparse files of 2^32 and 2^32+1 bytes without writing them. Both exceed the
    // 4-byte size field, whose largest value is 2^32-1.
    if (c.sparseSize) {
      const UniqueFd sparse(::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      ASSERT_TRUE(sparse);
      ASSERT_EQ(::ftruncate(sparse.get(), static_cast<off_t>(c.sparseSize)), 0);
    }
    const std::set<std::string> before = namesIn(dir);
    std::string error;
    // Every case runs under expectNoWaitOn, so no case may block on the FIFO that sits in the
    // directory.
    testing::expectNoWaitOn(fifo, [&] { EXPECT_FALSE(lzCompressFile(c.source, target, 'E', &error)); });
    EXPECT_TRUE(error.starts_with(c.error)) << error;
    // Content, mode 0640 and listing are all unchanged: a failure leaves neither a partial target
    // nor a temporary file.
    EXPECT_EQ(readBytes(target), "the old archive");
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(namesIn(dir), before);
  }
  fs::remove(huge);

  // A target that is no regular file is refused at once, and stays.
  const std::string source = (dir / "source").string();
  writeBytes(source, "source bytes");
  for (const auto kind : {testing::Hostile::fifo, testing::Hostile::directory, testing::Hostile::device}) {
    const fs::path place = dir / "place";
    testing::makeHostile(kind, place);
    std::string error;
    testing::expectNoWaitOn(place,
                            [&] { EXPECT_FALSE(lzCompressFile(source, place.string(), 'E', &error)); });
    EXPECT_TRUE(error.starts_with("cannot create " + place.string() + ": is ")) << error;
    // Each refused place keeps its kind: the FIFO stays a FIFO, the directory a directory, and the
    // device case stays a symbolic link.
    EXPECT_EQ(fs::symlink_status(place).type(), kind == testing::Hostile::fifo ? fs::file_type::fifo
                                                : kind == testing::Hostile::directory
                                                    ? fs::file_type::directory
                                                    : fs::file_type::symlink);
  }

  // Replaced whole, with the bits the old one had and nothing left beside it.
  const std::set<std::string> before = namesIn(dir);
  std::string error;
  // A success replaces the target whole. The 0640 mode of the old file carries over, and the
  // listing shows nothing beside it.
  ASSERT_TRUE(lzCompressFile(source, target, 'E', &error)) << error;
  EXPECT_EQ(readBytes(target), lzCompress("source bytes", 'E'));
  EXPECT_EQ(modeOf(target), 0640u);
  EXPECT_EQ(namesIn(dir), before);
}

TEST(LzExpand, AFailedExpansionLeavesTheTargetAsItWasAndNothingWaitsOnAFifo) {
  const fs::path dir = *dataRoot() / "expanding";
  fs::create_directories(dir);
  const std::string data = wordSoup(20'000);
  std::string cut = lzCompress(data, 'L');
  // Half the compressed bytes cut the stream short of the header's size, so the copy must end in
  // LZERROR_READ.
  cut.resize(cut.size() / 2);
  const std::string source = (dir / "CUT.DL_").string();
  writeBytes(source, cut);
  const std::string target = (dir / "CUT.DLL").string();
  writeBytes(target, "the old library");
  const std::set<std::string> before = namesIn(dir);
  EXPECT_EQ(expandInto(source, target).result, LZERROR_READ);
  EXPECT_EQ(readBytes(target), "the old library");
  EXPECT_EQ(namesIn(dir), before);

  // Expanded onto itself: read whole before it is replaced.
  const std::string whole = (dir / "WHOLE.DL_").string();
  writeBytes(whole, lzCompress(data, 'L'));
  const Expansion self = expandInto(whole, whole);
  // The result counts the full data, and the file now holds the plain bytes.
  EXPECT_EQ(self.result, static_cast<LONG>(data.size()));
  EXPECT_TRUE(readBytes(whole) == data);

  // A FIFO or a device on either side is refused at once.
  const fs::path fifo = dir / "fifo";
  testing::makeHostile(testing::Hostile::fifo, fifo);
  OFSTRUCT info{};
  testing::expectNoWaitOn(fifo,
                          [&] { EXPECT_EQ(LZOpenFileA(fifo.c_str(), &info, OF_READ), LZERROR_BADINHANDLE); });
  EXPECT_EQ(info.nErrCode, ERROR_ACCESS_DENIED);
  testing::expectNoWaitOn(
      fifo, [&] { EXPECT_EQ(LZOpenFileA(fifo.c_str(), &info, OF_CREATE), LZERROR_BADINHANDLE); });
  EXPECT_EQ(info.nErrCode, ERROR_ACCESS_DENIED);
  char name[300];
  testing::expectNoWaitOn(fifo,
                          [&] { EXPECT_EQ(GetExpandedNameA(fifo.c_str(), name), LZERROR_BADINHANDLE); });
  // Devices are refused on either side as well.
  EXPECT_EQ(LZOpenFileA("/dev/zero", &info, OF_READ), LZERROR_BADINHANDLE);
  EXPECT_EQ(LZOpenFileA("/dev/null", &info, OF_CREATE), LZERROR_BADINHANDLE);
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);

  // A target opened and closed without a copy is there, empty.
  const INT out = LZOpenFileA((dir / "EMPTY").c_str(), nullptr, OF_CREATE);
  ASSERT_GE(out, 0);
  LZClose(out);
  EXPECT_TRUE(fs::is_regular_file(dir / "EMPTY"));
  EXPECT_EQ(fs::file_size(dir / "EMPTY"), 0u);
}

TEST(LzNames, ACompressedFileIsKnownByItsSignature) {
  // The signature is the first 8 header bytes. Only a file that starts with all 8 counts as
  // compressed, whatever follows.
  const std::string signature = lzHeaderFor(0).substr(0, 8);
  struct Case {
    const char* what;
    std::string bytes;
    bool compressed;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"one byte short of the signature", signature.substr(0, 7), false},
      {"the signature alone", signature, true},
      {"the signature and a byte", signature + "A", true},
      {"a whole file", lzCompress("text", 'T'), true},
      {"garbage", "MZ, a program, not compressed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(dataFile("SIGNED.DL_"), c.bytes);
    EXPECT_EQ(isLzCompressedFile(dataFile("SIGNED.DL_")), c.compressed);
  }
  // A missing file and a FIFO both answer false, the FIFO without any wait.
  EXPECT_FALSE(isLzCompressedFile(dataFile("MISSING.DL_")));
  const fs::path fifo = *dataRoot() / "SIGNED.FI_";
  testing::makeHostile(testing::Hostile::fifo, fifo);
  testing::expectNoWaitOn(fifo, [&] { EXPECT_FALSE(isLzCompressedFile(fifo.string())); });
}

TEST(LzNames, ExpandedNamesTakeTheStoredCharacter) {
  struct Case {
    const char* file;
    std::string contents;
    const char* expected;
  };
  // A trailing underscore is replaced by the stored character exactly as stored, case included. A
  // stored '\0' drops the underscore. A plain file, or a name with no trailing underscore, keeps
  // its name.
  const Case cases[] = {
      {"DRIVER.DL_", lzCompress("driver", 'L'), "DRIVER.DLL"},
      {"readme.tx_", lzCompress("read me", 'T'), "readme.txt"},
      {"Mixed.tX_", lzCompress("mixed", 'T'), "Mixed.tXT"},
      {"NOCHAR.DL_", lzCompress("none", '\0'), "NOCHAR.DL"},
      {"plain.tx_", "not compressed", "plain.tx_"},
      {"DRIVER.DLL", lzCompress("no underscore", 'L'), "DRIVER.DLL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dataFile(c.file);
    writeBytes(path, c.contents);
    // The buffer holds exactly the path plus its terminator, filled with '#', so the expanded name
    // must fit in the input's length and end with a terminator.
    std::vector<char> buffer(path.size() + 1, '#');
    EXPECT_EQ(GetExpandedNameA(path.c_str(), buffer.data()), TRUE);
    EXPECT_EQ(fs::path(buffer.data()).filename().string(), c.expected);
    // Only the file name changes; the directory part stays the source's own.
    EXPECT_EQ(fs::path(buffer.data()).parent_path(), fs::path(path).parent_path());
  }
  char buffer[300];
  // A missing file yields LZERROR_BADINHANDLE instead of TRUE.
  EXPECT_EQ(GetExpandedNameA(dataFile("MISSING.DL_").c_str(), buffer), LZERROR_BADINHANDLE);
}

}  // namespace
}  // namespace wf
