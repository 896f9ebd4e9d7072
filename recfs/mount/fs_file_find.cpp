// recfs/mount/fs_file_find.cpp -- CFSFileFind.
#include <cstring>

#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"

CFSFileFind::CFSFileFind() : m_ops(default_fs_ops) {}

CFSFileFind::~CFSFileFind() { Close(); }

// FindFile closes any previous search first. It then keeps its own copy of the claiming mount's
// operations, so findnext and findclose later go to the same mount that ran findfirst.
bool CFSFileFind::FindFile(const char* pattern) {
  Close();
  m_ops = lookup_mount_ops_copy(pattern);
  const char* slash = std::strrchr(pattern, '/');
  m_root.assign(pattern, slash ? static_cast<size_t>(slash - pattern + 1) : 0);
  // The operations write the bare entry name over the root.
  fs_find_data_set_name(&m_entry, m_root.c_str());
  m_handle = m_ops.findfirst(pattern, &m_entry);
  // A failed findfirst leaves m_handle at -1, so FindNextFile and Close then do nothing.
  return m_handle != -1;
}

bool CFSFileFind::FindNextFile() {
  if (m_handle == -1) return false;
  // The root is written again before each findnext, because the previous entry's bare name
  // replaced it.
  fs_find_data_set_name(&m_entry, m_root.c_str());
  return m_ops.findnext(m_handle, &m_entry) != -1;
}

void CFSFileFind::Close() {
  if (m_handle == -1) return;
  m_ops.findclose(m_handle);
  m_handle = -1;
}

// Integer division, so an entry of 1023 bytes reports 0.
uint64_t CFSFileFind::GetLengthKB() const { return m_entry.size / 1024; }

std::string CFSFileFind::GetFileName() const { return m_entry.name; }

std::string CFSFileFind::GetRoot() const { return m_root; }

bool CFSFileFind::IsReadOnly() const { return m_entry.attrib & kFsAttribReadOnly; }

bool CFSFileFind::IsDirectory() const { return m_entry.attrib & kFsAttribDirectory; }

bool CFSFileFind::IsHidden() const { return m_entry.attrib & kFsAttribHidden; }

// Compares the whole attribute word, so any set bit makes this false, including bits that have no
// accessor.
bool CFSFileFind::IsNormal() const { return m_entry.attrib == 0; }
