// recfs/src/common/vyr_slot.cpp -- the descriptor slots and the disk table copy.
#include "recfs/src/common/vyr_slot.h"

VyrIdeInfoCopy g_ide_info;
VyrDiskErrors g_disk_errors;

namespace {

VyrPdp s_slots[VYR_MAX_SLOTS];
uint32_t s_collisions[VYR_MAX_SLOTS][VYR_COLLISION_MAX];
VyrTimeSection s_sections[VYR_MAX_SLOTS][VYR_TIME_SECTION_COUNT];
bool s_slots_ready = false;

// Every accessor except vyr_free_slot calls this first, so the slots are set up lazily on first
// use. Each slot is bound once to its own row of s_collisions and s_sections, and those pointers
// are never changed later.
void ensure_slots() {
  if (s_slots_ready) return;
  s_slots_ready = true;
  for (int i = 0; i < VYR_MAX_SLOTS; ++i) {
    vyr_pd_clear(&s_slots[i]);
    s_slots[i].driver_type = VYR_DRIVER_TYPE_FREE;
    s_slots[i].ring_prev = s_slots[i].ring_next = nullptr;
    s_slots[i].collisions = s_collisions[i];
    s_slots[i].sections = s_sections[i];
  }
}

}  // namespace

VyrPdp* vyr_slot(int i) {
  ensure_slots();
  return (i >= 0 && i < VYR_MAX_SLOTS) ? &s_slots[i] : nullptr;
}

VyrPdp* get_pdp(int disk, int part) {
  ensure_slots();
  // A linear scan over all slots that returns the first used slot matching both disk and part.
  for (VyrPdp& d : s_slots)
    if (vyr_slot_used(&d) && d.disk_no == static_cast<uint32_t>(disk) && d.part == static_cast<uint32_t>(part))
      return &d;
  return nullptr;
}

// Only the type and the ring links are reset; the descriptor fields and the owned tables keep
// their contents.
void vyr_free_slot(VyrPdp* d) {
  d->driver_type = VYR_DRIVER_TYPE_FREE;
  d->ring_prev = d->ring_next = nullptr;
}

void vyr_free_all_slots(void) {
  ensure_slots();
  for (VyrPdp& d : s_slots) vyr_free_slot(&d);
}
