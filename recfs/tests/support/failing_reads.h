// recfs/tests/support/failing_reads.h -- recorder reads that fail midway.
//
// While a FailingReads lives, the reads of recorder paths (the operations
// registered under "/mnt/ide", such as a TestMount's) deliver at most
// `limit` bytes in all and then fail (0 bytes), as reads through a handle
// that a disk scan has invalidated do. Everything else the mount does stays
// as it was. Create it after the mount and destroy it before.
#pragma once

#include <cstdint>

#include "recfs/mount/file_ops.h"

class FailingReads {
 public:
  explicit FailingReads(uint64_t limit);
  ~FailingReads();
  FailingReads(const FailingReads&) = delete;
  FailingReads& operator=(const FailingReads&) = delete;

  // Bytes delivered so far.
  uint64_t delivered() const;

 private:
  FileOps m_saved;
};
