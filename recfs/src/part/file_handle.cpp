// recfs/src/part/file_handle.cpp -- the open-file table.
#include "recfs/src/part/file_handle.h"

#include "recfs/src/dir/dir_area.h"

FILEHANDLE g_file_handles[VYR_FILE_HANDLES];
uint32_t g_pack_interval_ms = VYR_DEFAULT_PACK_INTERVAL_MS;

// Only file_flag 0 marks a record free, so the other state fields are left as they were; dropping
// the buffer and clearing pdp and companion is all the reset needs.
int reset_file_handles(void) {
  for (FILEHANDLE& h : g_file_handles) {
    h.file_flag = VYR_FILE_FREE;
    h.buffer.reset();  // a dropped record's byte buffer goes with it
    h.pdp = nullptr;
    h.companion = nullptr;
  }
  g_pack_interval_ms = VYR_DEFAULT_PACK_INTERVAL_MS;
  return 0;
}

bool AlignedBuffer::allocate(uint32_t size) {
  reset();
  // The request is rounded up to whole sectors, as aligned_alloc expects a multiple of its
  // alignment; a size of 0 still allocates one sector. size_ keeps the unrounded size.
  const size_t bytes = (size_t(size) + VYR_SECTOR_SIZE - 1) / VYR_SECTOR_SIZE * VYR_SECTOR_SIZE;
  block_.reset(static_cast<uint8_t*>(std::aligned_alloc(VYR_SECTOR_SIZE, bytes == 0 ? size_t{VYR_SECTOR_SIZE} : bytes)));
  if (!block_) return false;
  size_ = size;
  return true;
}

int load_cur_dir_item(FILEHANDLE* h) {
  if (h && h->pdp) get_dir_item_info(h->pdp, h->cur_cluster, &h->cur_dir_info);
  return 0;
}

int load_first_dir_item(FILEHANDLE* h) {
  if (h && h->pdp) get_dir_item_info(h->pdp, h->first_cluster, &h->cur_dir_info);
  return 0;
}
