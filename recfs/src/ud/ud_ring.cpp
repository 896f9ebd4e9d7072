// The user-data ring: append, tidy, fetch, match and list.
#include "recfs/src/ud/ud_ring.h"

#include <cstring>

#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/cache/slot_io.h"
#include "recfs/src/dir/vyr_items.h"
#include "recfs/src/log/vyr_log.h"
#include "recfs/src/common/vyr_layout.h"

namespace {

// One item of the ring as read from its cached sector.
int read_item(VyrPdp* d, uint32_t i, VyrUdItem* out) {
  // Maps ring index i to its sector and byte offset, decodes the item from the cached sector and
  // releases the buffer before returning. It does not check i, so callers must pass an index that
  // ud_index_valid accepts.
  const VyrSectorPos pos = vyr_ud_item_pos(d, i);
  VyrBufferHead* b = bread(static_cast<int>(d->disk_no), pos.sector);
  if (!b) return VYR_ERR_IO;
  vyr_ud_item_decode(b->data + pos.offset, out);
  buf_release(b);
  return VYR_OK;
}

// Clears item i in its cached sector (dirty, not written back).
int clear_item(VyrPdp* d, uint32_t i) {
  // Zeroes the item's 16 bytes in the cache and only marks the buffer dirty. The bytes reach the
  // disk on a later write-back or sync, such as the buf_sync_disk at the end of ud_check_item.
  const VyrSectorPos pos = vyr_ud_item_pos(d, i);
  VyrBufferHead* b = bread(static_cast<int>(d->disk_no), pos.sector);
  if (!b) return VYR_ERR_IO;
  memset(b->data + pos.offset, 0, VYR_UD_ITEM_SIZE);
  b->dirty = 1;
  buf_release(b);
  return VYR_OK;
}

// Ring ends outside 1..capacity - 1 (a damaged descriptor) make the ring
// read as empty.  Returns 1 when the ends are usable as they are.
int ends_valid(const VyrPdp* d) { return ud_index_valid(d, d->ud_first_item) && ud_index_valid(d, d->ud_last_item); }

}  // namespace

int ud_ring_usable(const VyrPdp* d) {
  // Any mismatch in item size, sector size, capacity or ring offset makes every ring operation
  // treat the partition as having no user data.
  if (!d || d->ud_item_size != VYR_UD_ITEM_SIZE || d->ud_off == 0) return 0;
  if (d->bytes_per_sector != VYR_SECTOR_SIZE) return 0;
  if (d->ud_capacity < 2 || d->ud_capacity > VYR_UD_CAPACITY) return 0;
  // The ring must lie inside the partition.
  const uint64_t ring_end = static_cast<uint64_t>(d->ud_off) + (d->ud_capacity - 1) / VYR_UD_ITEMS_PER_SECTOR + 1;
  // Widened to 64 bits before multiplying, so a large cluster count cannot wrap. Example: with 32
  // items per sector and capacity 65, ring_end is ud_off + 64/32 + 1 = ud_off + 3, one past the
  // ring's last sector.
  const uint64_t part_end = static_cast<uint64_t>(d->data_off) + static_cast<uint64_t>(d->total_clus) * d->sec_per_clus;
  return ring_end <= part_end ? 1 : 0;
}

// Slot 0 and index ud_capacity are both refused, so a usable ring has capacity - 1 live slots.
int ud_index_valid(const VyrPdp* d, uint32_t i) { return ud_ring_usable(d) && i >= 1 && i < d->ud_capacity; }

// Walks from the head and clears each item whose recording starts below current_cluster and whose
// generation differs from wrap_count. It stops at the first item that fails this test, at the
// tail, after capacity steps, or on an I/O error.
int ud_check_item(VyrPdp* d) {
  if (!ud_ring_usable(d)) return VYR_OK;  // nothing to tidy
  if (!ends_valid(d)) {
    d->ud_first_item = d->ud_last_item = 1;
    return VYR_OK;
  }
  if (d->wrap_count == 0) return VYR_OK;  // never began a second lap: nothing overwritten
  uint32_t i = d->ud_first_item;
  int rc = VYR_OK;
  // The step bound ends the walk even if the tail is never reached.
  for (uint32_t steps = 0; i != d->ud_last_item && steps < d->ud_capacity; ++steps) {
    VyrUdItem it;
    rc = read_item(d, i, &it);
    if (rc) break;
    if (!(it.first_cluster < d->current_cluster && it.generation != d->wrap_count)) break;
    fs_warn("del ud fir_clus=%u\n", it.first_cluster);
    rc = clear_item(d, i);
    if (rc) break;
    i = vyr_ud_next_index(d, i);
  }
  // Syncs even after an error, so items already cleared are written. The head moves only when
  // every step succeeded.
  buf_sync_disk(static_cast<int>(d->disk_no));
  if (rc) return rc;
  d->ud_first_item = i;
  return VYR_OK;
}

// Stores the item in the tail slot, advances the tail, makes room when the ring is full, tidies
// the head and saves the descriptor.
int ud_add_item(VyrPdp* d, uint32_t first, const uint8_t record[VYR_UD_RECORD_SIZE], uint32_t* index) {
  if (!ud_ring_usable(d)) return VYR_ERR_IO;
  if (!ends_valid(d)) d->ud_first_item = d->ud_last_item = 1;

  const uint32_t slot = d->ud_last_item;
  const VyrSectorPos pos = vyr_ud_item_pos(d, slot);
  VyrBufferHead* b = bread(static_cast<int>(d->disk_no), pos.sector);
  if (!b) return VYR_ERR_IO;
  VyrUdItem it;
  memcpy(it.card, record, VYR_UD_CARD_BYTES);
  it.card_kind = record[VYR_UDI_CARD_KIND];
  // Byte VYR_UDI_GENERATION of the caller's record is ignored; the stored generation is always the
  // current wrap_count.
  it.generation = d->wrap_count;
  it.first_cluster = first;
  vyr_ud_item_encode(&it, b->data + pos.offset);
  if (index) *index = slot;
  fs_debug("ud_add_item() ud_first_item:%u, ud_last_item:%u, offset:%u\n", d->ud_first_item, d->ud_last_item,
           pos.offset / VYR_UD_ITEM_SIZE);
  b->dirty = 1;
  // A failed write-back is reported, but the ring ends still advance below.
  const int rc = buf_write(b) ? VYR_ERR_FAIL : VYR_OK;
  buf_release(b);

  d->ud_last_item = vyr_ud_next_index(d, d->ud_last_item);
  // Example with capacity 4 (slots 1..3): first = 1 and last = 3. Storing in slot 3 moves last to
  // 1, which equals first. Slot 1 is then cleared and first becomes 2.
  if (d->ud_last_item == d->ud_first_item) {
    // The ring is full: the oldest item makes room (it would otherwise look
    // like an empty ring).
    clear_item(d, d->ud_first_item);
    d->ud_first_item = vyr_ud_next_index(d, d->ud_first_item);
  }
  ud_check_item(d);
  // Persists the new ends, which both the full-ring step and ud_check_item may have moved.
  save_pdp(d);
  return rc;
}

int ud_get_item(VyrPdp* d, uint32_t i, uint32_t first, uint8_t out[VYR_UD_RECORD_SIZE]) {
  if (i == 0 || !ud_index_valid(d, i)) return VYR_ERR_NO_UD;
  VyrUdItem it;
  const int rc = read_item(d, i, &it);
  if (rc) return rc;
  // A first cluster of 0 never matches, so an empty slot cannot be returned as user data.
  if (it.first_cluster == first && first != 0) {
    memcpy(out, it.card, VYR_UD_CARD_BYTES);
    out[VYR_UDI_CARD_KIND] = it.card_kind;
    out[VYR_UDI_GENERATION] = it.generation;
    return VYR_OK;
  }
  // A mismatch may mean the item was overwritten, so the head is tidied before reporting no user
  // data.
  ud_check_item(d);
  return VYR_ERR_NO_UD;
}

int card_no_match(const uint8_t* f, const uint8_t* item) {
  // A filter kind of VYR_UD_KIND_ANY accepts every kind. Otherwise the kinds must be equal before
  // any digit is compared.
  if (f[VYR_UDI_CARD_KIND] != VYR_UD_KIND_ANY && f[VYR_UDI_CARD_KIND] != item[VYR_UDI_CARD_KIND]) return 1;
  for (unsigned k = 0; k < VYR_UD_CARD_DIGITS; ++k) {
    const unsigned fd = vyr_ud_card_digit(f, k);
    if (fd == VYR_UD_DIGIT_ANY) continue;
    const unsigned id = vyr_ud_card_digit(item, k);
    if (id == VYR_UD_DIGIT_ANY) continue;
    if (fd != id) return 1;
  }
  return 0;
}

// The first item read fixes the card kind; items of other kinds are skipped. Every same-kind item
// must belong to `first`. Same-kind items are taken in windows of n: the filter records must match
// them in order, and a window that fails is discarded. Example with n = 2: item A fails filter 0,
// so k stays 0 and m becomes 1. Item B is not tested because k != m, and m reaches 2, which resets
// both counters. The third item then starts a new window.
int ud_match_item(VyrPdp* d, const uint8_t* filter, unsigned n, uint32_t first, uint32_t i) {
  // A descriptor that is not clean is tidied first, and any error from that is returned unchanged.
  if (d && d->status != VYR_STATUS_CLEAN) {
    const int e = ud_check_item(d);
    if (e) {
      fs_print("Error %d : ud_check_item(pdp)\n", e);
      return e;
    }
  }
  if (i == 0 || n == 0 || !filter || !ud_index_valid(d, i) || !ends_valid(d)) return VYR_ERR_NO_UD;

  bool have_kind = false;
  uint8_t kind = 0;
  unsigned k = 0, m = 0;
  for (uint32_t steps = 0; i != d->ud_last_item && steps < d->ud_capacity; ++steps, i = vyr_ud_next_index(d, i)) {
    VyrUdItem it;
    const int rc = read_item(d, i, &it);
    if (rc) return rc;
    if (!have_kind) {
      kind = it.card_kind;
      have_kind = true;
    }
    if (it.card_kind != kind) continue;  // another kind: passed over, not counted
    if (it.first_cluster != first) return VYR_ERR_NO_UD;
    uint8_t bytes[VYR_UD_RECORD_SIZE];
    memcpy(bytes, it.card, VYR_UD_CARD_BYTES);
    bytes[VYR_UDI_CARD_KIND] = it.card_kind;
    bytes[VYR_UDI_GENERATION] = it.generation;
    if (k == m && card_no_match(filter + static_cast<size_t>(k) * VYR_UD_RECORD_SIZE, bytes) == 0) ++k;
    if (++m == n) {
      if (k == n) return VYR_OK;
      k = m = 0;
    }
  }
  return VYR_ERR_NO_UD;
}

void print_card_no(const uint8_t r[VYR_UD_RECORD_SIZE]) {
  // Prints the kind, then card bytes 9 down to 0.
  fs_print("CardNO: %02d %02x%02x%02x%02x%02x%02x%02x%02x%02x%02x\n", r[VYR_UDI_CARD_KIND], r[9], r[8], r[7], r[6],
           r[5], r[4], r[3], r[2], r[1], r[0]);
}

void restore_ud_area(VyrPdp* d) {
  if (!ud_ring_usable(d)) return;
  fs_debug("restore_ud_area add %u-->", d->ud_last_item);
  // The live items are the run of used slots that follows the head (after
  // any slots emptied since); the first empty slot after them is the end.
  const uint32_t head = ud_index_valid(d, d->ud_first_item) ? d->ud_first_item : 1;
  uint32_t i = head, steps = 0;
  VyrUdItem it;
  for (; steps < d->ud_capacity; ++steps, i = vyr_ud_next_index(d, i)) {
    // A read error leaves both ends as they were.
    if (read_item(d, i, &it)) return;
    if (it.first_cluster != 0) break;
  }
  if (steps >= d->ud_capacity) {  // no item at all: an empty ring at the head
    d->ud_first_item = d->ud_last_item = head;
    fs_print("%u\n", d->ud_first_item);
    return;
  }
  const uint32_t first_live = i;
  for (; steps < d->ud_capacity; ++steps, i = vyr_ud_next_index(d, i)) {
    if (read_item(d, i, &it)) return;
    if (it.first_cluster == 0) break;
  }
  // Every slot is used, so no empty slot can mark the tail; the ends are left unchanged.
  if (steps >= d->ud_capacity) {
    fs_print("ud area error!!!!\n");
    return;
  }
  d->ud_last_item = i;
  d->ud_first_item = first_live;
  fs_print("%u\n", d->ud_first_item);
}

int dump_ud_area(VyrPdp* d) {
  if (!d) return VYR_ERR_FAIL;
  fs_print("dev=%u:\n", d->disk_no);
  fs_print("first_item:%u,--last_item:%u\n", d->ud_first_item, d->ud_last_item);
  fs_print("|first_clus|         NO            |\n");
  // The header lines are printed even when the ring is unusable or its ends are invalid.
  if (!ud_ring_usable(d) || !ends_valid(d)) return VYR_OK;
  uint32_t i = d->ud_first_item;
  for (uint32_t steps = 0; i != d->ud_last_item && steps < d->ud_capacity; ++steps, i = vyr_ud_next_index(d, i)) {
    VyrUdItem it;
    if (read_item(d, i, &it)) return VYR_ERR_IO;
    fs_print("|%10u| %02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x|\n", it.first_cluster, it.card_kind, it.card[9],
             it.card[8], it.card[7], it.card[6], it.card[5], it.card[4], it.card[3], it.card[2], it.card[1],
             it.card[0]);
    vyr_sleep(10);
  }
  return VYR_OK;
}

void dump_all_ud_areas(void) {
  // Dumps the ring of every slot that vyr_slot_used reports in use.
  for (int s = 0; s < VYR_MAX_SLOTS; ++s) {
    VyrPdp* d = vyr_slot(s);
    if (vyr_slot_used(d)) dump_ud_area(d);
  }
}
