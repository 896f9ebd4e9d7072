// recfs/tests/support/failing_reads.cpp
#include "recfs/tests/support/failing_reads.h"

#include <atomic>

#include "recfs/mount/mount_table.h"

namespace {

// Only operations registered under this prefix are replaced, so reads of other paths keep their
// own fread.
const char kPrefix[] = "/mnt/ide";
std::atomic<uint64_t> g_limit{0};
std::atomic<uint64_t> g_delivered{0};
FileOps g_inner;

// The budget counts bytes but fread counts items, so the request is cut to whole items that still
// fit. Example: limit 1000, 600 delivered, size 512 gives room 0, so the inner fread is asked for
// 0 items and returns 0.
size_t failing_fread(void* buf, size_t size, size_t count, void* stream) {
  if (size == 0) return 0;
  const uint64_t done = g_delivered.load();
  const uint64_t limit = g_limit.load();
  if (done >= limit) return 0;
  const uint64_t room = (limit - done) / size;
  const size_t n = g_inner.fread(buf, size, count < room ? count : size_t(room), stream);
  g_delivered.fetch_add(uint64_t(n) * size);
  return n;
}

}  // namespace

// The copy keeps every saved operation but fread, so only reads are limited. The counter restarts
// at 0 for each new instance.
FailingReads::FailingReads(uint64_t limit) {
  m_saved = lookup_mount_ops_copy("/mnt/idea0/2000-01-01/001/00.00.00-00.00.01[R][@1][0].h264");
  g_inner = m_saved;
  g_limit.store(limit);
  g_delivered.store(0);
  FileOps ops = m_saved;
  ops.fread = failing_fread;
  mount_ops(kPrefix, nullptr);
  mount_ops(kPrefix, &ops);
}

// Puts back the operations saved at construction.
FailingReads::~FailingReads() {
  mount_ops(kPrefix, nullptr);
  mount_ops(kPrefix, &m_saved);
}

uint64_t FailingReads::delivered() const { return g_delivered.load(); }
