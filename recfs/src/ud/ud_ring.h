// recfs/src/ud/ud_ring.h -- appending, fetching and matching user data.
//
// A recording's user data (card numbers) lives in its partition's ring of
// 16-byte items (recfs/src/dir/vyr_items.h, VyrUdItem); the recording's
// first directory item points at its first ring item through up_cluster_no.
// The live items run from ud_first_item up to, not including, ud_last_item;
// the index after ud_capacity - 1 is 1 (slot 0 is never used).
//
// The ring's geometry and ends come from the descriptor on disk and are
// checked before use: a ring whose item size is not 16, whose capacity is
// below 2 or above the formatted capacity, or which would reach past the
// partition has no user data; an end outside 1..ud_capacity - 1 makes the
// ring read as empty; a ring index outside that range means "no user data".
// Every walk is bounded by the capacity.
//
// The caller's user-data record is 12 bytes: card number (bytes 0-9), card
// kind (byte 10) and a byte that the ring replaces by the generation
// (wrap_count) when the item is stored.
#pragma once

#include <cstdint>

#include "recfs/src/common/vyr_slot.h"

enum { VYR_UD_RECORD_SIZE = 12 };

// 1 when the descriptor describes a ring this code can walk.
int ud_ring_usable(const VyrPdp* d);
// 1 when i is an index of a usable ring (1..ud_capacity - 1).
int ud_index_valid(const VyrPdp* d, uint32_t i);

// Appends an item for the recording starting at `first`; *index gets its
// ring index.  A full ring drops its oldest item first.  0; 1 when the
// write-back failed; 4 when the sector cannot be read (or the ring is
// unusable).
int ud_add_item(VyrPdp* d, uint32_t first, const uint8_t record[VYR_UD_RECORD_SIZE], uint32_t* index);
// Drops the items of overwritten recordings from the head of the ring; 0 or 4.
int ud_check_item(VyrPdp* d);
// The record of ring item i when it belongs to the recording at `first`: 0;
// 10 no user data (index 0 / out of range, or the item belongs to another
// recording); 4.
int ud_get_item(VyrPdp* d, uint32_t i, uint32_t first, uint8_t out[VYR_UD_RECORD_SIZE]);
// Matches the recording's items from ring index i against n filter records
// in order: 0 match; 10 no match or no user data (also n = 0); 4; or the
// error of ud_check_item.
int ud_match_item(VyrPdp* d, const uint8_t* filter, unsigned n, uint32_t first, uint32_t i);
// 0 when the filter record (12 bytes) matches the ring item (16 bytes, or a
// 12-byte record), 1 when not.  Digit 0xF on either side and filter kind
// 0xFF match anything.
int card_no_match(const uint8_t* filter, const uint8_t* item);
// One plain log line "CardNO: kk <20 hex digits>".
void print_card_no(const uint8_t record[VYR_UD_RECORD_SIZE]);
// Re-finds the ring ends after a repair.
void restore_ud_area(VyrPdp* d);
// Lists the live items; 0 or 4.
int dump_ud_area(VyrPdp* d);
void dump_all_ud_areas(void);
