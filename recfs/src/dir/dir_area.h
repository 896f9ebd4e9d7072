// recfs/src/dir/dir_area.h -- directory and index items of a mounted partition.
//
// Every cluster has a 32-byte directory item (first copy at dir_off; the
// second copy is touched only by formatting) and a one-byte index item at
// index_off.  Directory accesses refuse a cluster above total_clus with the
// "GET_DIR_ITEM" error line and 5, and return 4 when the sector cannot be
// read.  Setters take a write-through flag: non-zero writes the changed
// sector back at once (the result is then the write-back's), otherwise it
// stays dirty in the cache.
#pragma once

#include <cstdint>

#include "recfs/src/common/vyr_file_info.h"
#include "recfs/src/dir/vyr_items.h"
#include "recfs/src/common/vyr_slot.h"

int get_dir_item_info(VyrPdp* d, uint32_t c, VyrDirItem* out);
int get_dir_item_time(VyrPdp* d, uint32_t c, PackedDateTime* out);
// End time of the cluster: the next cluster's start when it is chained on,
// else its own end, one second after its start when both are equal (the
// item itself is left as it is).
int get_dir_item_time1(VyrPdp* d, uint32_t c, PackedDateTime* out);
int set_dir_item_info(VyrPdp* d, uint32_t c, const VyrDirItem* item, int write_through);
int set_dir_item_down_clus(VyrPdp* d, uint32_t c, uint32_t next, int write_through);
int set_dir_item_up_clus(VyrPdp* d, uint32_t c, uint32_t value, int write_through);
int set_dir_item_end_time(VyrPdp* d, uint32_t c, PackedDateTime t, int write_through);
int set_dir_last_item(VyrPdp* d, uint32_t c, uint16_t end_length, PackedDateTime t, int write_through);
int clear_dir_item_down_clus(VyrPdp* d, uint32_t c, int write_through);
int set_dir_first_item(VyrPdp* d, uint32_t c, uint16_t end_length, uint16_t item_num, PackedDateTime t,
                       int write_through);
// Fills the whole record (unused byte and word zeroed).
int get_file_info_of_cluster(VyrPdp* d, uint32_t c, VyrFileInfo* info);

// repeat_no of the next recording's first item; fill_new_dir_item counts it
// on, a clock jump of the work drivers resets it.
extern uint8_t g_repeat_counter;
int fill_new_dir_item(VyrDirItem* item, uint8_t channel, uint8_t av, uint8_t alarm, uint8_t stream_type,
                      uint8_t dir_flag, uint32_t up_cluster_no, uint32_t first_cluster_no, uint16_t item_num,
                      uint16_t header_sectors);
int init_dir_area(int disk, uint64_t first_copy, uint64_t second_copy, uint32_t reserved, uint32_t dir_size);
int init_index_area(int disk, uint64_t index_sector, uint32_t reserved, uint32_t index_size);

int get_index_item_info(VyrPdp* d, uint32_t c, uint8_t* out);
int set_index_item_info(VyrPdp* d, uint32_t c, uint8_t value, int write_through);
int make_index_item(uint8_t* out, uint8_t channel, int unused, uint8_t flag);
