#pragma once
// wf-printers as a user at a terminal runs it: standard error on a terminal,
// where the walk counts the printers and ends its line once it is over, and
// standard output in a pipe the test reads. A pipe with room for the first
// line only stops the program at its next one, the listing's head after the
// walk, until the test reads on: what happens meanwhile happens between the
// walk and the first question, whatever the machine's pace.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace prtobje2e {

class ToolOnTerminal {
 public:
  // `roomFor`: the only line that fits in the pipe before the test reads.
  explicit ToolOnTerminal(std::vector<std::string> args, std::optional<std::string> roomFor = std::nullopt);
  ~ToolOnTerminal();  // kills the program if it still runs
  ToolOnTerminal(const ToolOnTerminal&) = delete;
  ToolOnTerminal& operator=(const ToolOnTerminal&) = delete;

  // Reads the terminal until the walk's line has ended; false when the
  // program ended first or two minutes passed.
  bool walkEnded();
  // Reads the terminal until the walk's line counts `count` printers found
  // while the walk still runs; false when it ended first, the program ended
  // or two minutes passed.
  bool walkFound(std::size_t count);
  // Standard output's next line, without its newline; empty once the
  // program has ended or two minutes passed.
  std::string readLine();
  // Sends the program `signal`, as a terminal's Ctrl-C (SIGINT) or hang-up does.
  void interrupt(int signal);
  // Reads both until the program ends; its exit status, as from waitpid.
  int finish();

  // Standard output read so far (the pipe's filler left out), and the terminal's.
  const std::string& out() const { return out_; }
  const std::string& terminal() const { return terminal_; }

 private:
  // Takes what either has within `realMs`; false once both are at their end.
  bool readSome(int realMs);

  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  wf::UniqueFd outRead_, outWrite_, terminalFd_;
  std::size_t filler_ = 0;  // bytes of the pipe's filler still ahead of the program's output
  std::size_t lineStart_ = 0;
  std::string out_, terminal_;
};

}  // namespace prtobje2e
