// recfs/src/adapt/fs_adapter.h -- the recorder mount: the eighteen file
// operations that make the recordings of the mounted partitions look like
// files under "/mnt" (recording paths: recfs/src/adapt/recording_path.h).
//
// A stream is an open-file handle of the library (a VyrHandle token carried
// as a void*), a search handle is one carried as an intptr_t; both become
// invalid when the library starts up again (a disk scan), after which every
// operation fails and fs_fclose still answers 0.
//
// A recording's byte stream hides its header block: it starts header_len
// bytes into the recording's data area, and ftell / fseek count from there.
// Video recordings are read through a 32 KB buffer (pictures 4 KB), except
// that a run of whole sectors of more than half a buffer within a request
// is read straight into the caller's memory: only the partial sectors at
// either end of such a request go through the buffer.  A read delivers only
// the recording's own bytes: where a sector cannot be read, or the chain of
// clusters ends before the recording's length (a damaged directory item),
// it stops with the bytes before (a short count, fs_ferror true), and a
// read from there returns 0.  A seek takes any position up to the length.
// "WorkDirectory" of a partition folder reads, once, as the partition's
// VyrMonthCalendar (3,328 bytes, recfs/src/adapt/month_calendar.h).
//
// A search ("/mnt/idea0/2014-05-19/001/*") lists, in ascending start time,
// the recordings of that channel that start on that day on that disk and
// partition, by the date each one's first directory item carries (wherever
// it lies: recording_starts.h); each entry is a bare recording name with
// the recording's data size (without the header block, once a reader has
// met it) and its start as a calendar time.  A recording that began the day
// before is listed on that day only.  A search takes its day's recordings
// when it starts, and then hands them out one by one, so opening and reading
// recordings and other searches may run between its steps.
//
// Opening a recording path for reading finds the recording by the path's
// first cluster, or without one ("[@0]") among the recordings of the path's
// partition that start at its date and start time (recording_starts.h): the
// first, in repeat-number and cluster order, whose channel, end time and
// repeat number the path carries.  Either way it opens only the recording
// the path names (recording_path_names: partition, channel, date, times,
// repeat number), else fails with "No file PATH!".
//
// Opening a recording path in any mode other than "rb" starts a new
// recording on that partition (channel and file type from the path) that
// each write appends to; seeking it fails.
//
// Failures answer the slot's failure value (null, 0 or -1) after a line of
// the library's plain log output.  Nothing is locked here: callers hold the
// program's recorder-file lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recfs/src/adapt/fs_find_data.h"

extern const FileOps vyr_fs_ops;

void* fs_fopen(const char* path, const char* mode);
int fs_fclose(void* stream);
size_t fs_fread(void* buf, size_t size, size_t count, void* stream);
size_t fs_fwrite(const void* data, size_t size, size_t count, void* stream);
int fs_fflush(void* stream);
int fs_fseek(void* stream, int32_t offset, int origin);
int32_t fs_ftell(void* stream);
int fs_rename(const char* old_path, const char* new_path);
intptr_t fs_findfirst(const char* pattern, FsFindData* entry);
int fs_findnext(intptr_t handle, FsFindData* entry);
int fs_findclose(intptr_t handle);
int fs_diskfree(const char* path, uint64_t* free_avail, uint64_t* total, uint64_t* total_free);

// True when a read of a recording stream opened for reading stopped before
// the recording's end: a sector could not be read (a disk cut short or
// failing), its length could not be learned, or its partition failed.  A
// short count from fs_fread at the end of a recording leaves it false.
// Each such read also writes an error line.
bool fs_ferror(void* stream);

// For a copy that the kernel makes from the drive: where the next bytes of
// a recording stream opened for reading lie.  True with the drive's
// read-only descriptor, the byte offset on the drive and the count (1 to
// n) of the bytes from the stream position that lie in one run of
// consecutive sectors; the position does not move.  False when the bytes
// are to be read with fs_fread: another kind of stream, bytes the stream
// has buffered, the end of the recording within n (it may be growing), or
// sectors that would not be read from the drive as it is (the host's
// overlay holds some, another read function is installed).
bool fs_fextent(void* stream, uint32_t n, int* fd, uint64_t* offset, uint32_t* bytes);
// Moves the stream on by `bytes` of what fs_fextent gave, as reading them
// would: 0, or -1 (the stream is left as it was).
int fs_fskip(void* stream, uint32_t bytes);


// Bytes reserved for the header block at the start of a recording written
// through the mount.
constexpr uint32_t kFsWriteHeaderBytes = 262144;
