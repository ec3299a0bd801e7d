/*
 * Fills a FileSignature from stat; when stat fails only exists is set, and it is false just for
 * ENOENT.
 */
#include "file_signature.h"

#include <cerrno>

namespace wf {

FileSignature signatureOf(const std::filesystem::path& file) {
  FileSignature s;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    s.exists = errno != ENOENT;
    return s;
  }
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime = st.st_mtim;
  s.ctime = st.st_ctim;
  return s;
}

}  // namespace wf
