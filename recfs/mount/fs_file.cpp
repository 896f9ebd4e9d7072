// recfs/mount/fs_file.cpp -- CFSFile.
#include "recfs/mount/fs_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "recfs/mount/mount_table.h"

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
// files get mode 0600), then a stdio stream on the descriptor.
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
  int fd = ::open(path, oflag, 0600);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, mode);
  if (!f) ::close(fd);
  return f;
}

}  // namespace

CFSFile::CFSFile() : m_ops(default_fs_ops) {}

CFSFile::~CFSFile() { Close(); }

bool CFSFile::Open(const char* path, unsigned flags) {
  Close();
  FreeBuffer();
  m_length = 0;
  m_path[0] = '\0';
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
