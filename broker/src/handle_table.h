#pragma once
// Which printer each handle names, kept in the shared memory
// "bcemem_printerhandles" that every process of the broker maps: a process
// that takes an ended primary's place reads it and gives each printer the
// handle the other processes already hold. Only the primary writes it.
//
// A primary may be killed in the middle of a write and another process may
// damage the file: a record is never read as half of two printers, and a
// table that is cut or fails its checks is not used.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "broker/corbce.h"
#include "platform/shared_memory.h"

namespace wf::bce {

// How the printer list tells a printer when a report comes: its address,
// and for a peer or local printer its name.
struct HandleRecord {
  std::uint16_t handle = 0;
  std::uint32_t networks = 0;  // the printer's network bits (0xFFF), never 0
  std::uint8_t node[6] = {};
  std::uint16_t adapterClass = 0;
  std::uint16_t portKind = 0;
  char name[BCE_NAME_LENGTH] = {};

  friend bool operator==(const HandleRecord&, const HandleRecord&) = default;
};

class HandleTable {
 public:
  // Maps the table; false with *error set when it cannot be had. One that
  // is not this build's (another build's, or damaged) is said and not
  // used: the broker goes on without it.
  bool open(std::string* error);
  void close();

  // Writes the handle's record (a record that did not change is not
  // written again, so a primary killed meanwhile leaves it whole).
  void publish(const HandleRecord& record);
  void withdraw(std::uint16_t handle);

  struct Contents {
    // Every record published and not withdrawn, by handle. One caught in the
    // middle of a rewrite, or whose check fails, names no printer (networks
    // 0): its handle stays taken.
    std::vector<HandleRecord> records;
    // Every handle ever published is at most this: word 0, or the highest
    // record when damage left one above it (said).
    std::uint16_t highest = 0;
    std::string damage;         // why the table cannot be read; empty: it was
  };
  // A table found cut or damaged is said and not used from then on.
  Contents read();

 private:
  // Stops using a table found cut or failing its header, saying why once.
  bool usable();
  std::optional<SharedMemory> memory_;
};

// Says in the trace and on standard error why the table is not used.
void sayHandleTableUnused(const std::string& why);

}  // namespace wf::bce
