#pragma once
// Which printer each handle names, kept in the shared memory
// "bcemem_printerhandles" that every process of the broker maps: a process
// that takes an ended primary's place reads it and gives each printer the
// handle the other processes already hold. Only the primary writes it.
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
  // Maps the table; false with *error set when it cannot be had.
  bool open(std::string* error);
  void close();

  // Writes the handle's record (a record that did not change is not
  // written again, so a primary killed meanwhile leaves it whole).
  void publish(const HandleRecord& record);
  void withdraw(std::uint16_t handle);
  // Every record published and not withdrawn, by handle.
  std::vector<HandleRecord> records() const;

 private:
  std::optional<SharedMemory> memory_;
};

}  // namespace wf::bce
