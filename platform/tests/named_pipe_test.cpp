/*
 * Exercises the named pipe layer end to end: parsing names, listening, opening by name, and
 * reading and writing in byte or message mode. A PipeListener listens on a name and creates a
 * socket file and a lock file in its server's directory. NamedPipe::open connects a client, and
 * accept hands the server its end; a PlatformChild can serve the far end from another process
 * through pipeEcho. Destroying a listener must remove both files, so tests check listenerFiles
 * once a scope closes. Blocking reads and accepts take a millisecond timeout and end early on
 * cancel, a stop token, or assignment over the pipe.
 */
#include "platform/named_pipe.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "platform_child.h"

namespace wf {
namespace {

// The byte-mode name is reused by most tests, so each test has to destroy its listener before the
// next one listens; a second listener on a live name gets ERROR_PIPE_BUSY.
const std::string kBytePipe = "\\\\SRV1\\PIPE\\Corvane\\Wrenfi.eld";
const std::string kMessagePipe = "\\\\SRV1\\PIPE\\CorLink\\TAMBOR";

// Throws instead of asserting because gtest's ASSERT macros cannot be used in a function that
// returns a value; the open error code goes into the message.
NamedPipe openPipe(const std::string& path) {
  DWORD error = 0;
  auto pipe = NamedPipe::open(path, &error);
  if (!pipe) throw std::runtime_error("open " + path + ": " + std::to_string(error));
  return std::move(*pipe);
}

// Like openPipe: a failed listen throws with its error code, so a test stops at once with the name
// and code in view.
PipeListener listenOn(const std::string& path, PipeMode mode) {
  DWORD error = 0;
  auto listener = PipeListener::listen(path, mode, &error);
  if (!listener) throw std::runtime_error("listen " + path + ": " + std::to_string(error));
  return std::move(*listener);
}

// No terminator is sent, only the string's bytes; the result is the pipe's error code,
// ERROR_SUCCESS when the write went through.
DWORD writePipeText(NamedPipe& pipe, const std::string& text) {
  return pipe.write(text.data(), text.size());
}

// Reads until `size` bytes came; what came.
std::string readExactly(NamedPipe& pipe, std::size_t size) {
  // Loops because one read may return fewer bytes than asked for. Each read asks only for what is
  // still missing, at most 256 bytes, and waits up to 10 seconds. Any error or timeout ends the
  // loop, and the shorter string goes back to the caller, whose comparison then shows the
  // shortfall.
  std::string out;
  char buffer[256];
  while (out.size() < size) {
    std::size_t got = 0;
    if (pipe.read(buffer, std::min(sizeof buffer, size - out.size()), &got, 10'000) != ERROR_SUCCESS) break;
    out.append(buffer, got);
  }
  return out;
}

}  // namespace

// Parsing uppercases both parts. The bad names cover an empty name, no server, an empty server, a
// single leading backslash, nothing after PIPE, and a namespace other than PIPE. Each one fails to
// parse, and open reports ERROR_BAD_PATHNAME for it.
TEST(NamedPipe, NamesAreParsedAndCheckedWithoutRegardToCase) {
  auto name = parsePipeName("\\\\srv1\\pipe\\CorLink\\Tambor");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->server, "SRV1");
  // The pipe part keeps its leading PIPE segment and is uppercased with the rest.
  EXPECT_EQ(name->pipe, "PIPE\\CORLINK\\TAMBOR");
  for (const char* bad : {"", "\\\\", "\\\\SRV1", "\\\\SRV1\\", "\\\\\\PIPE\\x", "\\SRV1\\PIPE\\x",
                          "\\\\SRV1\\PIPE\\", "\\\\SRV1\\MAILSLOT\\x"}) {
    EXPECT_FALSE(parsePipeName(bad)) << bad;
    DWORD error = 0;
    EXPECT_FALSE(NamedPipe::open(bad, &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_BAD_PATHNAME)) << bad;
  }
  // A name the socket path cannot hold is refused, never cut to another name.
  DWORD error = 0;
  EXPECT_FALSE(PipeListener::listen("\\\\SRV1\\PIPE\\" + std::string(200, 'x'), PipeMode::Byte, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_BAD_PATHNAME));
}

namespace {

// The files of a pipe's listener, in its server's directory.
std::vector<std::filesystem::path> listenerFiles(const std::string& pipe) {
  // Only file names are collected, so expectations do not depend on the server directory's
  // location. The list is empty when pipeSocketPath cannot map the name.
  std::vector<std::filesystem::path> files;
  const auto socket = pipeSocketPath(pipe);
  if (!socket) return files;
  // The lock file has the socket's stem with a .lock extension.
  for (const auto& file : {*socket, std::filesystem::path(*socket).replace_extension(".lock")})
    if (std::filesystem::exists(file)) files.push_back(file.filename());
  return files;
}

}  // namespace

// Two rounds show that a name can be listened on again once its first listener is gone, and that
// each teardown leaves no files behind.
TEST(NamedPipe, NobodyListeningAndStoppedListenerAnswerFileNotFoundAndLeaveNothing) {
  DWORD error = 0;
  EXPECT_FALSE(NamedPipe::open(kBytePipe, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  for (int round = 0; round < 2; ++round) {
    {
      auto listener = listenOn(kBytePipe, PipeMode::Byte);
      EXPECT_EQ(listenerFiles(kBytePipe).size(), 2u);
      EXPECT_FALSE(PipeListener::listen(kBytePipe, PipeMode::Byte, &error));
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_PIPE_BUSY));
      // Open succeeds before any accept is made; the temporary client is destroyed at once.
      EXPECT_TRUE(NamedPipe::open(kBytePipe, &error));
    }
    EXPECT_FALSE(NamedPipe::open(kBytePipe, &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(listenerFiles(kBytePipe), std::vector<std::filesystem::path>{}) << "round " << round;
  }
}

TEST(NamedPipe, ByteRoundTripWithAServerInAnotherProcessAndItsEndpointReclaimed) {
  // Killing the server with SIGKILL leaves its socket and lock behind. A new listener still takes
  // the name, and its destruction removes those files.
  testing::PlatformChild server;
  server.pipeEcho(kBytePipe, "byte");
  // Both ways of joining server and pipe name, in any case, reach the one pipe.
  auto pipe = openPipe("\\\\srv1" + std::string("\\pipe\\corvane\\WRENFI.ELD"));
  EXPECT_EQ(pipe.kind(), PipeMode::Byte);
  // A byte pipe refuses message read mode with ERROR_INVALID_PARAMETER but accepts its own mode.
  EXPECT_EQ(pipe.setReadMode(PipeMode::Message), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_EQ(pipe.setReadMode(PipeMode::Byte), static_cast<DWORD>(ERROR_SUCCESS));
  std::string big(20'000, 'q');
  // The letters cycle through the alphabet (index 27 holds 'b'), so a lost or reordered byte
  // breaks the comparison. At 20000 bytes the data takes many 256-byte reads.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(writePipeText(pipe, "hello"), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(writePipeText(pipe, big), static_cast<DWORD>(ERROR_SUCCESS));
  // The echo comes back as one stream of 20005 bytes with no boundary between the two writes.
  EXPECT_EQ(readExactly(pipe, 5 + big.size()), "hello" + big);

  server.process().kill(SIGKILL);
  char byte;
  std::size_t got = 0;
  EXPECT_EQ(pipe.read(&byte, 1, &got, 10'000), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  DWORD error = 0;
  // The socket file still exists (checked next), yet open reports ERROR_FILE_NOT_FOUND because
  // nobody is listening on it.
  EXPECT_FALSE(NamedPipe::open(kBytePipe, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(listenerFiles(kBytePipe).size(), 2u);  // socket and lock left behind by the killed server

  {
    auto listener = listenOn(kBytePipe, PipeMode::Byte);
    auto again = openPipe(kBytePipe);
    // The client opened before accept is called, so accept picks up a connection that is already
    // waiting.
    auto accepted = listener.accept(&error, 10'000);
    ASSERT_TRUE(accepted) << error;
    ASSERT_EQ(writePipeText(again, "x"), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(readExactly(*accepted, 1), "x");
  }
  EXPECT_EQ(listenerFiles(kBytePipe), std::vector<std::filesystem::path>{});
}

TEST(NamedPipe, MessagesKeepBoundariesAndTheRestOfALongOne) {
  testing::PlatformChild server;
  server.pipeEcho(kMessagePipe, "message");
  auto pipe = openPipe(kMessagePipe);
  EXPECT_EQ(pipe.kind(), PipeMode::Message);
  EXPECT_EQ(pipe.setReadMode(PipeMode::Byte), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_EQ(pipe.setReadMode(PipeMode::Message), static_cast<DWORD>(ERROR_SUCCESS));

  char reply[8];
  std::size_t got = 0;
  // The 4-byte payload contains a zero byte, so sizes are passed explicitly. transact writes one
  // message and reads one reply message in a single call.
  ASSERT_EQ(pipe.transact("\x00\x04\xCC\xFC", 4, reply, sizeof reply, &got, 10'000),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(std::string(reply, got), std::string("\x00\x04\xCC\xFC", 4));

  // A message longer than the buffer: its head with ERROR_MORE_DATA, the rest kept.
  EXPECT_EQ(pipe.transact("0123456789abcdefXYZ", 19, reply, sizeof reply, &got, 10'000),
            static_cast<DWORD>(ERROR_MORE_DATA));
  // Worked case: the message is 19 bytes and the buffer 8. The first 8 bytes arrive with
  // ERROR_MORE_DATA and peek reports 11 left. A read with timeout 0 gets the next 8, again with
  // ERROR_MORE_DATA, and the last read gets the final 3 with ERROR_SUCCESS.
  EXPECT_EQ(std::string(reply, got), "01234567");
  std::size_t waiting = 0;
  ASSERT_EQ(pipe.peek(&waiting), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(waiting, 11u);
  EXPECT_EQ(pipe.read(reply, sizeof reply, &got, 0), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(std::string(reply, got), "89abcdef");
  EXPECT_EQ(pipe.read(reply, sizeof reply, &got, 0), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(std::string(reply, got), "XYZ");

  // Two writes stay two messages, and each read returns exactly one of them; in byte mode they
  // could arrive merged.
  ASSERT_EQ(writePipeText(pipe, "one"), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(writePipeText(pipe, "two"), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(pipe.read(reply, sizeof reply, &got, 10'000), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(std::string(reply, got), "one");
  EXPECT_EQ(pipe.read(reply, sizeof reply, &got, 10'000), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(std::string(reply, got), "two");
}

TEST(NamedPipe, PeerGoneGivesBrokenPipeToReadsAndNoDataToWrites) {
  // Both modes use the same name; each iteration's listener is destroyed at the end of the
  // iteration, so the next iteration can listen again.
  for (PipeMode mode : {PipeMode::Byte, PipeMode::Message}) {
    auto listener = listenOn(kBytePipe, mode);
    auto client = openPipe(kBytePipe);
    auto server = listener.accept(nullptr, 10'000);
    ASSERT_TRUE(server);
    // Set to 7 first, so the check shows that peek writes 0 instead of leaving the value alone.
    std::size_t waiting = 7;
    EXPECT_EQ(client.peek(&waiting), static_cast<DWORD>(ERROR_SUCCESS));  // nothing yet, but alive
    EXPECT_EQ(waiting, 0u);
    ASSERT_EQ(writePipeText(*server, "last"), static_cast<DWORD>(ERROR_SUCCESS));
    // Resetting the accepted end closes the server side while the client is still open.
    server.reset();
    // What was sent before the close is still read; then the end shows.
    EXPECT_EQ(readExactly(client, 4), "last");
    EXPECT_EQ(client.peek(&waiting), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    char byte;
    std::size_t got = 0;
    EXPECT_EQ(client.read(&byte, 1, &got, 10'000), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_EQ(writePipeText(client, "x"),
              static_cast<DWORD>(ERROR_NO_DATA));  // and the test lives: no SIGPIPE
  }
}

TEST(NamedPipe, BlockingCallsTimeOutAndAreCancelled) {
  auto listener = listenOn(kBytePipe, PipeMode::Byte);
  auto client = openPipe(kBytePipe);
  char byte;
  std::size_t got = 0;
  // Timeouts are in milliseconds; with no data, a 50 ms read returns ERROR_TIMEOUT. The client is
  // already waiting, so the first accept succeeds, and the second finds none and times out.
  EXPECT_EQ(client.read(&byte, 1, &got, 50), static_cast<DWORD>(ERROR_TIMEOUT));
  DWORD error = 0;
  auto server = listener.accept(&error, 10'000);
  ASSERT_TRUE(server);
  EXPECT_FALSE(listener.accept(&error, 50));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_TIMEOUT));

  // Another thread's cancel, and the reading thread's own stop token.
  DWORD cancelled = 0;
  // With no timeout argument the read waits until it is cancelled. The 50 ms sleep lets it block
  // first, so cancel hits a read that is in progress.
  std::thread reader([&] { cancelled = client.read(&byte, 1, &got); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  client.cancel();
  reader.join();
  EXPECT_EQ(cancelled, static_cast<DWORD>(ERROR_OPERATION_ABORTED));

  DWORD stopped = 0;
  // The thread passes its stop token into read, and requestStop aborts the read. joinFor bounds
  // the wait, so a read that ignored the stop would fail the test instead of hanging it.
  Thread stoppable("pipe-stop",
                   [&](std::stop_token stop) { stopped = server->read(&byte, 1, &got, kInfinite, stop); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stoppable.requestStop();
  ASSERT_TRUE(stoppable.joinFor(10'000));
  EXPECT_EQ(stopped, static_cast<DWORD>(ERROR_OPERATION_ABORTED));

  DWORD acceptResult = 0;
  // accept writes its error into acceptResult itself; the lambda keeps that error on failure and
  // stores 0 on success.
  std::thread acceptor([&] { acceptResult = listener.accept(&acceptResult) ? 0 : acceptResult; });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  listener.cancel();
  acceptor.join();
  EXPECT_EQ(acceptResult, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
}

TEST(NamedPipe, PeekAnswersBesideAWaitingReader) {
  // peek from the main thread must return while another thread is blocked reading the same pipe.
  auto listener = listenOn(kBytePipe, PipeMode::Byte);
  auto client = openPipe(kBytePipe);
  auto server = listener.accept(nullptr, 10'000);
  ASSERT_TRUE(server);
  std::string received;
  std::thread reader([&] { received = readExactly(client, 3); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(client.peek(), static_cast<DWORD>(ERROR_SUCCESS));  // does not wait for the reader
  ASSERT_EQ(writePipeText(*server, "abc"), static_cast<DWORD>(ERROR_SUCCESS));
  reader.join();
  EXPECT_EQ(received, "abc");
}

TEST(NamedPipe, ClosingWaitsForAReaderToLeave) {
  auto listener = listenOn(kBytePipe, PipeMode::Byte);
  // Kept on the heap so the reader thread and the assignment below work on the same object through
  // one pointer.
  auto client = std::make_unique<NamedPipe>(openPipe(kBytePipe));
  DWORD result = 0;
  std::thread reader([&] {
    char byte;
    std::size_t got = 0;
    result = client->read(&byte, 1, &got);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  *client = openPipe(kBytePipe);  // the old end is cancelled and closed once its reader left
  reader.join();
  EXPECT_EQ(result, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
}

TEST(NamedPipe, TwoClientsAreServedApart) {
  // The two clients open the one pipe under different letter case. Accepts come in open order, and
  // each pair's data stays apart: after the reply to second, first still has nothing waiting.
  auto listener = listenOn(kBytePipe, PipeMode::Byte);
  auto first = openPipe(kBytePipe);
  auto second = openPipe("\\\\Srv1\\Pipe\\CORVANE\\wrenfi.eld");
  auto a = listener.accept(nullptr, 10'000);
  auto b = listener.accept(nullptr, 10'000);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(writePipeText(first, "from-first"), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(writePipeText(second, "from-second"), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(readExactly(*a, 10), "from-first");
  EXPECT_EQ(readExactly(*b, 11), "from-second");
  ASSERT_EQ(writePipeText(*b, "to-second"), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(readExactly(second, 9), "to-second");
  std::size_t waiting = 9;
  EXPECT_EQ(first.peek(&waiting), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(waiting, 0u);
}

}  // namespace wf
