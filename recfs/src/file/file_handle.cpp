// recfs/src/file/file_handle.cpp -- the open-file table.
#include "recfs/src/file/file_handle.h"

#include <cstdlib>

#include "recfs/src/dir/dir_area.h"

FILEHANDLE g_file_handles[VYR_FILE_HANDLES];
uint32_t g_pack_interval_ms = VYR_DEFAULT_PACK_INTERVAL_MS;

int reset_file_handles(void) {
  for (FILEHANDLE& h : g_file_handles) {
    h.file_flag = VYR_FILE_FREE;
    // free(nullptr) does nothing for a record that never had a buffer, and the pointers are
    // cleared afterwards so a second reset cannot free the same block again.
    free(h.buf_base);  // a dropped record's byte buffer goes with it
    h.buf_base = nullptr;
    h.buf = nullptr;
    h.buf_size = 0;
    h.pdp = nullptr;
    h.companion = nullptr;
  }
  g_pack_interval_ms = VYR_DEFAULT_PACK_INTERVAL_MS;
  return 0;
}

int load_cur_dir_item(FILEHANDLE* h) {
  // Any error from get_dir_item_info is dropped: the result is always 0, and without a pdp nothing
  // is loaded.
  if (h && h->pdp) get_dir_item_info(h->pdp, h->cur_cluster, &h->cur_dir_info);
  return 0;
}

int load_first_dir_item(FILEHANDLE* h) {
  if (h && h->pdp) get_dir_item_info(h->pdp, h->first_cluster, &h->cur_dir_info);
  return 0;
}
