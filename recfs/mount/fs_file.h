// recfs/mount/fs_file.h -- file and directory-search objects over the mount
// table.
//
// CFSFile opens any path, a PC file or a recorder file under /mnt, through
// the operations of the mount that claims the path, and forwards reading,
// writing, seeking and the rest to them.  CFSFileFind does the same for
// directory searches.  Every operation on a closed object returns 0 (or
// false, or null) without calling the operations; failures are results,
// never exceptions.  An object belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "recfs/mount/file_ops.h"

class CFSFile {
 public:
  // Open flags: the low four bits give the access.
  enum : unsigned {
    modeRead = 0,
    modeWrite = 1,
    modeReadWrite = 2,
    modeAccessMask = 0x000F,
    modeCreate = 0x1000,      // create the file when missing
    modeNoTruncate = 0x2000,  // keep the contents of an existing file (append)
  };
  static constexpr size_t kMaxPath = 260;  // NUL included: at most 259 characters

  CFSFile();
  virtual ~CFSFile();  // closes an open file, frees the whole-file buffer
  CFSFile(const CFSFile&) = delete;
  CFSFile& operator=(const CFSFile&) = delete;

  // Opens the path with the operations of the mount that claims it.  A file
  // already open is closed first.  A path of 260 characters or more is
  // refused, as is an access value above 2.  True when a stream is open.
  virtual bool Open(const char* path, unsigned flags);
  virtual void Close();
  virtual uint32_t Read(void* buf, uint32_t n);         // bytes read
  // True when a Read since Open stopped short because reading failed, not
  // because the file ended: for a recorder file, a sector that cannot be
  // read before the recording's end (a disk cut short or failing); for a PC
  // file, the stream's error indicator.  Other mounts answer false.
  bool ReadFailed() const;
  virtual uint32_t Write(const void* data, uint32_t n); // bytes written
  virtual int Flush();                                  // the fflush result
  // origin 0 start, 1 current, 2 end (any other value counts as 0).  The
  // new position; 0 on failure, and also after a successful seek to 0.
  virtual uint32_t Seek(int32_t offset, int origin);
  virtual uint32_t GetPosition();  // 0 when the position is unknown
  // Length in bytes: the end found by a seek, the position left as it was;
  // 0 for an empty file.  For a recorder file, its data without the header.
  virtual uint32_t GetLength();
  virtual char* ReadString(char* buf, int size);  // fgets: buf, or null
  virtual int WriteString(const char* text);      // fputs result
  // Copies up to n bytes from the position on to `out`, a file open for
  // writing, moving both on as Read and Write would.  Where the bytes of a
  // recorder file lie in one run of its disk, or the source is a PC file,
  // and `out` is a PC file, the kernel copies them from the drive's
  // read-only descriptor (copy_file_range, else sendfile); everything else
  // (bytes the stream has buffered, a destination the kernel refuses, the
  // end of a recording) goes through Read and Write.  The bytes copied; on
  // a shorter count than n *write_failed (when given) tells a failed write
  // from the end of the file or a failed read.  Recorder files are copied
  // under the recorder-file lock, as they are read.
  uint32_t CopyTo(CFSFile& out, uint32_t n, bool* write_failed = nullptr);
  virtual bool IsOpen() const;
  virtual const char* GetFilePath() const;  // the path given to Open

  void FreeBuffer();
  // Reads the whole file into a buffer that the object keeps (until
  // FreeBuffer, the next Open or destruction); the file is closed again.
  // Null when the file does not open, is empty or cannot be read whole.
  // While the buffer is held, GetLength answers its length.
  const uint8_t* ReadAll(const char* path);

 private:
  void* m_stream = nullptr;
  char m_path[kMaxPath] = {};
  std::unique_ptr<uint8_t[]> m_buffer;
  uint32_t m_length = 0;
  FileOps m_ops;
  // CopyTo: the kernel calls found refused since the last Open, and the
  // buffer of the pieces that go through Read and Write.
  bool m_no_copy_range = false;
  bool m_no_sendfile = false;
  std::unique_ptr<uint8_t[]> m_copy_buffer;
};

class CFSFileFind {
 public:
  CFSFileFind();
  virtual ~CFSFileFind();  // closes a search still open
  CFSFileFind(const CFSFileFind&) = delete;
  CFSFileFind& operator=(const CFSFileFind&) = delete;

  // Starts a search ("folder/mask") with the operations of the mount that
  // claims the pattern; a search still open is closed first.  True when a
  // first entry was found.
  virtual bool FindFile(const char* pattern);
  virtual bool FindNextFile();  // true when a further entry was found
  virtual void Close();         // ends the search; nothing when none is open
  virtual uint64_t GetLengthKB() const;   // size of the entry / 1024
  virtual std::string GetFileName() const;  // the entry's bare name
  virtual std::string GetRoot() const;      // the pattern up to its last "/"
  virtual bool IsReadOnly() const;
  virtual bool IsDirectory() const;
  virtual bool IsHidden() const;
  virtual bool IsNormal() const;  // no attribute bit set

 private:
  intptr_t m_handle = -1;
  FsFindData m_entry = {};
  FileOps m_ops;
  std::string m_root;
};
