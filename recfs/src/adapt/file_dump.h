// recfs/src/adapt/file_dump.h -- diagnostic listings (plain log lines).
//
// The open handles, one handle, one recording in the library's path form,
// the recordings of a partition, clusters whose index byte names another
// channel than their directory item, and one cluster (optionally copied to
// a local file).
#pragma once

#include <cstdint>

#include "recfs/src/common/vyr_file_info.h"
#include "recfs/src/file/file_read.h"

void dump_file_handles(void);
void dump_file_handle(VyrHandle h);
void dump_driver_files(int disk, int part);
void dump_all_driver_files(void);
uint32_t dump_files_from(int disk, int part, uint32_t cluster, uint32_t n);
void dump_index_mismatch(int disk, int part, uint32_t n);
void dump_cluster(int disk, int part, uint32_t cluster);
int dump_cluster_to_file(int disk, int part, uint32_t cluster, const char* path);

// "/mnt/ide<disk letter><part>/YYYY-MM-DD/CCC/hh.mm.ss-hh.mm.ss[T][@cluster][0].ext,       <KB> KB"
void print_file_info(const VyrFileInfo* f);
