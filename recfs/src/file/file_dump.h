// recfs/src/file/file_dump.h -- diagnostic listings (plain log lines).
//
// The open handles, one handle, one recording in the library's path form,
// the recordings of a partition, clusters whose index byte names another
// channel than their directory item, and one cluster (optionally copied to
// a local file).  The handle and
// cluster listings are declared in recfs/src/file/file_read.h.
#pragma once

#include "recfs/src/common/vyr_file_info.h"

// "/mnt/ide<disk letter><part>/YYYY-MM-DD/CCC/hh.mm.ss-hh.mm.ss[T][@cluster][0].ext,       <KB> KB"
void print_file_info(const VyrFileInfo* f);
