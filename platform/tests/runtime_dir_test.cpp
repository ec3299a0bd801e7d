/*
 * Tests how the runtime directory is chosen and checked, and how a full directory is reported.
 * runtimeDir creates the directory with mode 0700 on first use. It refuses a wrong mode, a
 * symbolic link, another owner, or a path that leaves too little room for socket names, and each
 * refusal explains itself in the error string. Without WRENFIELD_RUNTIME_DIR it falls back to
 * XDG_RUNTIME_DIR/wrenfield. On small or inode-less tmpfs mounts, shared memory, windows, IPX,
 * pipes and mailslots each report the directory as full. checkedRuntimeDir remembers a passed
 * check, but runs it again when the variable changes or the directory is removed.
 */
#include "platform/runtime_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "hostile_places.h"
#include "platform/ipx.h"
#include "platform/mailslot.h"
#include "platform/named_pipe.h"
#include "platform/shared_memory.h"
#include "platform/trace.h"
#include "platform/window_messages.h"
#include "platform/window_room.h"
#include "platform_child.h"
#include "test_dirs.h"

namespace wf {
namespace fs = std::filesystem;

TEST(RuntimeDir, CreatedPrivateOnFirstUse) {
  std::string error;
  // The first call creates the directory.
  auto dir = runtimeDir(&error);
  ASSERT_TRUE(dir) << error;
  EXPECT_EQ(*dir, testing::testRuntimeDir());
  struct stat st {};
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  // Only the permission bits are compared, and they must be owner-only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(RuntimeDir, WrongModeRefusedWithClearMessage) {
  fs::path dir = testing::testRuntimeDir();
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 0755);
  std::string error;
  // The refusal message must give both the mode and the path.
  EXPECT_FALSE(runtimeDir(&error));
  EXPECT_NE(error.find("mode 755"), std::string::npos) << error;
  EXPECT_NE(error.find(dir.string()), std::string::npos) << error;
}

TEST(RuntimeDir, SymlinkRefused) {
  fs::path target = testing::testDataRoot();
  fs::create_directories(target);
  ::chmod(target.c_str(), 0700);
  // The target already has mode 0700, so only the link itself can cause the refusal.
  fs::create_directory_symlink(target, testing::testRuntimeDir());
  // A trailing "/" or "/." would make the check look through the link.
  for (const char* suffix : {"", "/", "/.", "//./"}) {
    ::setenv("WRENFIELD_RUNTIME_DIR", (testing::testRuntimeDir().string() + suffix).c_str(), 1);
    std::string error;
    // Each spelling of the linked path, with or without a trailing separator or ".", must be
    // refused as a link.
    EXPECT_FALSE(runtimeDir(&error)) << suffix;
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << suffix << ": " << error;
  }
}

TEST(RuntimeDir, PathLeavingNoRoomForTheSocketNamesRefused) {
  const fs::path base = testing::testDataRoot();
  fs::create_directories(base);
  // The first length is one more than the fitting length computed below, and the other two lie
  // further past it.
  for (std::size_t length :
       {kMaxSocketPath - 1 - kLongestRuntimeName + 1, std::size_t{79}, std::size_t{107}}) {
    // The name is sized so that base, a slash and the name add up to exactly length, which the
    // assertion confirms.
    const fs::path dir = base / std::string(length - base.native().size() - 1, 'r');
    ASSERT_EQ(dir.native().size(), length);
    ::setenv("WRENFIELD_RUNTIME_DIR", dir.c_str(), 1);
    std::string error;
    EXPECT_FALSE(runtimeDir(&error)) << length;
    EXPECT_NE(error.find("too little room"), std::string::npos) << error;
  }
  // This is the longest directory that still leaves room, and a mailslot socket path built under
  // it must succeed.
  const fs::path fits =
      base / std::string(kMaxSocketPath - 1 - kLongestRuntimeName - base.native().size() - 1, 'r');
  ::setenv("WRENFIELD_RUNTIME_DIR", fits.c_str(), 1);
  std::string error;
  EXPECT_TRUE(runtimePath("mailslot/wrenfield%5Cselfcheck.sock", &error)) << error;
}

TEST(RuntimeDir, WrongOwnerRefused) {
  // Handing a directory to another uid needs root, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a directory to another user";
  fs::path dir = testing::testRuntimeDir();
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 0700);
  // The directory is handed to uid 65534, and the message must name that uid.
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  std::string error;
  EXPECT_FALSE(runtimeDir(&error));
  EXPECT_NE(error.find("owned by uid 65534"), std::string::npos) << error;
}

TEST(RuntimeDir, AFullOneIsRefusedBeforeAnythingIsMapped) {
  std::string why;
  const auto full = testing::mountFullTmpfs(testing::testDataRoot() / "full", &why);
  if (!full) GTEST_SKIP() << "no tmpfs of our own: " << why;
  ::setenv("WRENFIELD_RUNTIME_DIR", full->c_str(), 1);
  std::string error;
  // Shared memory is refused with a reason naming its path under shm/.
  EXPECT_FALSE(SharedMemory::open("bcemem_apphandles", 8192, &error));
  EXPECT_TRUE(error.starts_with("runtime directory full: " + full->string() + "/shm/")) << error;

  std::vector<std::string> traces;
  // The window failure goes to the trace sink exactly once, and the sink is cleared before traces
  // leaves scope.
  setPlatformTraceSink([&](std::string_view line) { traces.emplace_back(line); });
  const Hwnd window = createWindow("Full", [](Hwnd, std::uint32_t, WParam, LParam) { return LResult{0}; });
  setPlatformTraceSink({});
  EXPECT_EQ(window, Hwnd{0});
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_TRUE(
      traces[0].starts_with("cannot create window: runtime directory full: " + full->string() + "/win/"))
      << traces[0];
  // windowCreationFailure returns the same reason the trace carried.
  EXPECT_EQ("cannot create window: " + windowCreationFailure(), traces[0]);

  IpxSocket socket;
  // The IPX bind fails with WSAENETDOWN and a reason naming its path under ipx/.
  EXPECT_EQ(socket.bind(IpxAddress{}.toSockaddr(), &why), WSAENETDOWN);
  EXPECT_TRUE(why.starts_with("runtime directory full: " + full->string() + "/ipx/")) << why;
}

// A process's windows take 129 pages of the runtime directory (the slot
// file): room for them is none at 128 pages left, enough at 129.
TEST(RuntimeDir, RoomForAnotherProcesssWindowsIsToldAtItsBound) {
  // The tmpfs holds exactly 129 × 4096 = 528384 bytes, which is 516 KiB.
  constexpr std::size_t kPage = 4096, kSlotPages = 129;
  std::string why;
  const auto room = testing::mountTmpfs(testing::testDataRoot() / "room",
                                        "size=" + std::to_string(kSlotPages * kPage), &why);
  if (!room) GTEST_SKIP() << "no tmpfs of our own: " << why;
  ::setenv("WRENFIELD_RUNTIME_DIR", room->c_str(), 1);
  // The empty mount has the full 129 pages free, so there is no shortage.
  EXPECT_EQ(windowRoomShortage(), std::nullopt);
  {
    std::ofstream filler(*room / "filler");
    // The one-page filler is closed at the end of this scope, leaving 128 pages, which the message
    // shows as 512 KiB free against 516 KiB needed.
    filler << std::string(kPage, 'f');
  }
  EXPECT_EQ(windowRoomShortage(), "runtime directory full: " + room->string() + ": " +
                                      std::to_string((kSlotPages - 1) * kPage / 1024) +
                                      " KiB free, a process's windows need " +
                                      std::to_string(kSlotPages * kPage / 1024) + " KiB");
  fs::remove(*room / "filler");
  // Removing the filler brings back the room.
  EXPECT_EQ(windowRoomShortage(), std::nullopt);
}

// With no inode left not even a directory can be made: each call says that
// the directory is full, none that the name was bad.
TEST(RuntimeDir, OneWithoutRoomForAFileIsToldAsFullByEveryCall) {
  std::string why;
  const auto full = testing::mountTmpfsWithoutInodes(testing::testDataRoot() / "full", &why);
  if (!full) GTEST_SKIP() << "no tmpfs of our own: " << why;
  ::setenv("WRENFIELD_RUNTIME_DIR", full->c_str(), 1);
  // Messages carry the strerror text of ENOSPC.
  const std::string noSpace = std::strerror(ENOSPC);

  DWORD error = 0;
  // Both ends of a pipe report ERROR_DISK_FULL, not a bad name.
  EXPECT_FALSE(PipeListener::listen("\\\\.\\PIPE\\WF\\FULL", PipeMode::Message, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_DISK_FULL));
  error = 0;
  EXPECT_FALSE(NamedPipe::open("\\\\.\\PIPE\\WF\\FULL", &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_DISK_FULL));

  // The statuses start as Ok, so RuntimeDirFull must come from the calls.
  MailslotStatus created = MailslotStatus::Ok, opened = MailslotStatus::Ok;
  EXPECT_FALSE(Mailslot::create("\\\\.\\mailslot\\wf\\full", &created));
  EXPECT_FALSE(MailslotWriter::open("\\\\.\\mailslot\\wf\\full", &opened));
  EXPECT_EQ(created, MailslotStatus::RuntimeDirFull);
  EXPECT_EQ(opened, MailslotStatus::RuntimeDirFull);

  std::string error2;
  EXPECT_FALSE(SharedMemory::open("bcemem_apphandles", 8192, &error2));
  // The shm subdirectory itself cannot be made, so the message names that directory.
  EXPECT_EQ(error2, "cannot create directory " + full->string() + "/shm: " + noSpace);

  EXPECT_EQ(createWindow("Full", [](Hwnd, std::uint32_t, WParam, LParam) { return LResult{0}; }), Hwnd{0});
  EXPECT_EQ(windowCreationFailure(), "cannot create directory " + full->string() + "/win: " + noSpace);

  IpxSocket socket;
  EXPECT_EQ(socket.bind(IpxAddress{}.toSockaddr(), &why), WSAENETDOWN);
  EXPECT_EQ(why, "cannot create directory " + full->string() + "/ipx: " + noSpace);
}

TEST(RuntimeDir, FallsBackToXdgRuntimeDir) {
  ::unsetenv("WRENFIELD_RUNTIME_DIR");
  fs::path xdg = testing::testDataRoot() / "xdg";
  fs::create_directories(xdg);
  ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
  auto dir = runtimeDir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, xdg / "wrenfield");
}

TEST(RuntimeDir, NameTooLongForSocketRefused) {
  std::string error;
  EXPECT_TRUE(runtimePath("short", &error)) << error;
  // A 200-character name cannot fit in a socket path and is refused as too long.
  EXPECT_FALSE(runtimePath(std::string(200, 'x'), &error));
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
}

TEST(RuntimeDir, ChildProcessSeesSameDirectory) {
  // The harness passes the test's directories on to the processes it starts.
  testing::PlatformChild child;
  // The child must report the test's runtime directory as its own.
  EXPECT_EQ(child.runtimeDir(), testing::testRuntimeDir().string());
}

// The hot paths trust a directory verified once; anything that could mean it
// changed must bring the full check back.
TEST(RuntimeDir, CheckedOnceYetVerifiedAgainWhenRenamedOrRemoved) {
  std::string error;
  // A passing check is remembered for later calls.
  ASSERT_TRUE(checkedRuntimeDir(&error)) << error;

  const fs::path other = testing::testDataRoot() / "other";
  fs::create_directories(other);
  ::chmod(other.c_str(), 0755);
  ::setenv("WRENFIELD_RUNTIME_DIR", other.c_str(), 1);
  // Changing the variable to another directory brings back the full check, which catches mode 755.
  EXPECT_FALSE(checkedRuntimeDir(&error));
  EXPECT_NE(error.find("mode 755"), std::string::npos) << error;

  ::setenv("WRENFIELD_RUNTIME_DIR", testing::testRuntimeDir().c_str(), 1);
  ASSERT_TRUE(checkedRuntimeDir(&error)) << error;
  // After the remembered directory is removed, opening shared memory must check again and recreate
  // it with mode 0700.
  fs::remove_all(testing::testRuntimeDir());
  EXPECT_TRUE(SharedMemory::open("bcemem_recheck", 4096, &error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(testing::testRuntimeDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace wf
