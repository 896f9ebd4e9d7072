// recfs/mount/fs_file.cpp -- CFSFile.
#include "recfs/mount/fs_file.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "recfs/mount/mount_table.h"
#include "recfs/src/adapt/fs_adapter.h"

namespace {

// The stdio mode that matches the open flags.
const char* stream_mode(unsigned access, unsigned flags) {
  bool create = flags & CFSFile::modeCreate;
  bool keep = flags & CFSFile::modeNoTruncate;
  switch (access) {
    case CFSFile::modeRead: return "rb";
    case CFSFile::modeWrite: return keep ? "ab" : "wb";
    default: return !create ? "rb+" : keep ? "ab+" : "wb+";
  }
}

// A PC file: open(2) with the flags' access, creation and truncation (new
// files get the user's usual mode, 0666 less the umask, as any program's
// saved files do), then a stdio stream on the descriptor.
FILE* open_pc_file(const char* path, unsigned access, unsigned flags, const char* mode) {
  int oflag = O_CLOEXEC;
  oflag |= access == CFSFile::modeRead ? O_RDONLY
           : access == CFSFile::modeWrite ? O_WRONLY
                                          : O_RDWR;
  if (flags & CFSFile::modeCreate) {
    oflag |= O_CREAT;
    // Never truncate on a read-only open.
    if (!(flags & CFSFile::modeNoTruncate) && access != CFSFile::modeRead) oflag |= O_TRUNC;
  }
  int fd = ::open(path, oflag, 0666);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, mode);
  if (!f) ::close(fd);
  return f;
}

// The piece CopyTo moves through memory at a time.
constexpr uint32_t kCopyPiece = 0x8000;

// Errors that say the kernel call cannot copy between these two files at
// all (rather than that this copy failed): the call is not tried again.
bool call_refused(int err) {
  return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF || err == EPERM;
}

// One kernel copy of up to `len` bytes from `in_fd` at `offset` (its file
// position untouched) to `out_fd` at its position: the bytes copied, 0 at
// the source's end, -1 when neither call copied anything.
ssize_t kernel_copy(int in_fd, uint64_t offset, int out_fd, uint32_t len, bool* no_range, bool* no_sendfile) {
  if (offset > static_cast<uint64_t>(INT64_MAX - len)) return -1;
  if (!*no_range) {
    loff_t at = static_cast<loff_t>(offset);
    const ssize_t k = ::copy_file_range(in_fd, &at, out_fd, nullptr, len, 0);
    if (k >= 0) return k;
    if (call_refused(errno)) *no_range = true;
  }
  if (!*no_sendfile) {
    off_t at = static_cast<off_t>(offset);
    const ssize_t k = ::sendfile(out_fd, in_fd, &at, len);
    if (k >= 0) return k;
    if (call_refused(errno)) *no_sendfile = true;
  }
  return -1;
}

}  // namespace

CFSFile::CFSFile() : m_ops(default_fs_ops) {}

CFSFile::~CFSFile() { Close(); }

bool CFSFile::Open(const char* path, unsigned flags) {
  Close();
  FreeBuffer();
  m_length = 0;
  m_path[0] = '\0';
  m_no_copy_range = m_no_sendfile = false;
  unsigned access = flags & modeAccessMask;
  if (!path || access > modeReadWrite) return false;
  size_t len = std::strlen(path);
  if (len >= kMaxPath) return false;
  std::memcpy(m_path, path, len + 1);
  m_ops = lookup_mount_ops_copy(path);
  const char* mode = stream_mode(access, flags);
  if (m_ops.fopen == default_fs_ops.fopen)
    m_stream = open_pc_file(path, access, flags, mode);
  else
    m_stream = m_ops.fopen(path, mode);
  return m_stream != nullptr;
}

void CFSFile::Close() {
  if (!m_stream) return;
  m_ops.fclose(m_stream);
  m_stream = nullptr;
}

uint32_t CFSFile::Read(void* buf, uint32_t n) {
  if (!m_stream) return 0;
  return static_cast<uint32_t>(m_ops.fread(buf, 1, n, m_stream));
}

uint32_t CFSFile::Write(const void* data, uint32_t n) {
  if (!m_stream) return 0;
  return static_cast<uint32_t>(m_ops.fwrite(data, 1, n, m_stream));
}

bool CFSFile::ReadFailed() const {
  if (!m_stream) return false;
  if (m_ops.fread == fs_fread) return fs_ferror(m_stream);
  if (m_ops.fread == default_fs_ops.fread) return std::ferror(static_cast<FILE*>(m_stream)) != 0;
  return false;
}

int CFSFile::Flush() { return m_stream ? m_ops.fflush(m_stream) : 0; }

uint32_t CFSFile::Seek(int32_t offset, int origin) {
  if (!m_stream) return 0;
  if (origin < 0 || origin > 2) origin = 0;
  return m_ops.fseek(m_stream, offset, origin) == 0 ? GetPosition() : 0;
}

uint32_t CFSFile::GetPosition() {
  if (!m_stream) return 0;
  int32_t pos = m_ops.ftell(m_stream);
  return pos < 0 ? 0 : static_cast<uint32_t>(pos);
}

uint32_t CFSFile::GetLength() {
  if (m_buffer) return m_length;
  uint32_t pos = GetPosition();
  uint32_t end = Seek(0, 2);
  if (end != 0) m_length = end;
  Seek(static_cast<int32_t>(pos), 0);
  return m_length;
}

char* CFSFile::ReadString(char* buf, int size) {
  return m_stream ? m_ops.fgets(buf, size, m_stream) : nullptr;
}

int CFSFile::WriteString(const char* text) { return m_stream ? m_ops.fputs(text, m_stream) : 0; }

uint32_t CFSFile::CopyTo(CFSFile& out, uint32_t n, bool* write_failed) {
  if (write_failed) *write_failed = false;
  if (!m_stream || !out.m_stream) return 0;
  const bool recorder = m_ops.fread == fs_fread;
  const bool pc_source = m_ops.fread == default_fs_ops.fread;
  const int out_fd = out.m_ops.fwrite == default_fs_ops.fwrite ? ::fileno(static_cast<FILE*>(out.m_stream)) : -1;
  uint32_t done = 0;
  while (done < n) {
    const uint32_t want = n - done;
    if (out_fd >= 0 && !(m_no_copy_range && m_no_sendfile)) {
      int in_fd = -1;
      uint64_t offset = 0;
      uint32_t len = 0;
      if (recorder) {
        if (!fs_fextent(m_stream, want, &in_fd, &offset, &len)) in_fd = -1;
      } else if (pc_source) {
        FILE* f = static_cast<FILE*>(m_stream);
        const off_t at = ::ftello(f);
        if (at >= 0 && std::fflush(f) == 0) {
          in_fd = ::fileno(f);
          offset = static_cast<uint64_t>(at);
          len = want;
        }
      }
      if (in_fd >= 0) {
        if (out.Flush() != 0) {
          if (write_failed) *write_failed = true;
          return done;
        }
        const ssize_t k = kernel_copy(in_fd, offset, out_fd, len, &m_no_copy_range, &m_no_sendfile);
        if (k > 0) {
          const uint32_t copied = static_cast<uint32_t>(k);
          // The bytes are in `out` already: a stream that cannot follow them
          // is a failed read.
          const bool moved = recorder ? fs_fskip(m_stream, copied) == 0
                                      : ::fseeko(static_cast<FILE*>(m_stream), static_cast<off_t>(offset + copied),
                                                 SEEK_SET) == 0;
          if (!moved) return done;
          done += copied;
          continue;
        }
      }
    }
    // Through memory: bytes buffered, the end of the file, or no kernel copy.
    if (!m_copy_buffer) m_copy_buffer.reset(new (std::nothrow) uint8_t[kCopyPiece]);
    if (!m_copy_buffer) return done;
    const uint32_t piece = std::min(want, kCopyPiece);
    const uint32_t got = Read(m_copy_buffer.get(), piece);
    if (got > 0 && out.Write(m_copy_buffer.get(), got) != got) {
      if (write_failed) *write_failed = true;
      return done;
    }
    done += got;
    if (got < piece) break;
  }
  return done;
}

bool CFSFile::IsOpen() const { return m_stream != nullptr; }

const char* CFSFile::GetFilePath() const { return m_path; }

void CFSFile::FreeBuffer() { m_buffer.reset(); }

const uint8_t* CFSFile::ReadAll(const char* path) {
  if (!Open(path, modeRead)) return nullptr;
  uint32_t length = GetLength();
  if (length != 0) {
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[length]);
    if (buf) {
      Seek(0, 0);
      if (Read(buf.get(), length) == length) m_buffer = std::move(buf);
    }
  }
  Close();
  return m_buffer.get();
}
