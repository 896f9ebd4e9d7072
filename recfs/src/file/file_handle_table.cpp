// Handle tokens over the 256-record table; taking, opening and closing.
#include <cstdlib>
#include <cstring>

#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/file/file_read.h"
#include "recfs/src/file/write_path.h"
#include "recfs/src/log/vyr_log.h"
#include "recfs/src/part/drivers.h"

namespace {

// Token layout: bits 0-8 index + 1, bits 9-31 the record's open count,
// bits 32-62 g_fs_change at the open.  Bit 63 stays clear.
constexpr uint64_t kIndexMask = 0x1FF;
constexpr unsigned kSerialShift = 9;
constexpr uint32_t kSerialMask = 0x7FFFFF;
constexpr unsigned kGenShift = 32;
constexpr uint32_t kGenMask = 0x7FFFFFFF;

// Opens of each record so far (23 bits, wrapping); never reset, so a token
// of an earlier open of the same record never matches again within one
// generation (short of 8 million re-opens of that record).
uint32_t s_open_count[VYR_FILE_HANDLES];

uint32_t current_generation() { return static_cast<uint32_t>(g_fs_change); }

VyrHandle make_token(int index) {
  return static_cast<uint64_t>(index + 1) | (static_cast<uint64_t>(s_open_count[index] & kSerialMask) << kSerialShift) |
         (static_cast<uint64_t>(g_file_handles[index].generation & kGenMask) << kGenShift);
}

int token_index(VyrHandle h) {
  const uint64_t i = h & kIndexMask;
  if (i == 0 || i > VYR_FILE_HANDLES) return -1;
  return static_cast<int>(i - 1);
}

// The record is marked in use at once (reading unless asked for writing),
// so its token is valid from the start and no second take can get it.
VyrHandle take_record(uint8_t flag) {
  for (int i = 0; i < VYR_FILE_HANDLES; ++i) {
    FILEHANDLE* r = &g_file_handles[i];
    if (r->file_flag != VYR_FILE_FREE) continue;
    static_cast<VyrFileState&>(*r) = VyrFileState{};
    r->buffer.reset();
    r->file_flag = flag;
    r->generation = current_generation();
    s_open_count[i] = (s_open_count[i] + 1) & kSerialMask;
    return make_token(i);
  }
  return VYR_NO_HANDLE;
}

}  // namespace

int vyr_record_index(const FILEHANDLE* r) {
  if (!r || r < g_file_handles || r >= g_file_handles + VYR_FILE_HANDLES) return -1;
  return static_cast<int>(r - g_file_handles);
}

FILEHANDLE* vyr_handle_record(VyrHandle h) {
  const int i = token_index(h);
  if (i < 0) return nullptr;
  FILEHANDLE* r = &g_file_handles[i];
  const uint32_t gen = current_generation();
  if (r->file_flag == VYR_FILE_FREE || r->generation != gen) return nullptr;
  if (((h >> kGenShift) & kGenMask) != (gen & kGenMask)) return nullptr;
  if (((h >> kSerialShift) & kSerialMask) != s_open_count[i]) return nullptr;
  return r;
}

VyrHandle vyr_record_handle(const FILEHANDLE* r) {
  const int i = vyr_record_index(r);
  if (i < 0 || r->file_flag == VYR_FILE_FREE) return VYR_NO_HANDLE;
  return make_token(i);
}

FILEHANDLE* check_file_handle(VyrHandle h, const char* source, int line) {
  FILEHANDLE* r = vyr_handle_record(h);
  if (r) return r;
  const int i = token_index(h);
  const long long gen = i < 0 ? -1 : static_cast<long long>(g_file_handles[i].generation);
  fs_print("INVALID HANDLE: %s,%d %lld %d\n", source, line, gen, g_fs_change);
  return nullptr;
}

VyrHandle alloc_file_handle(int kind, int driver_type) {
  if (kind == VYR_FILE_WRITING) {
    if (driver_type < 0 || driver_type >= VYR_WORK_DRIVER_TYPES || !g_work_driver[driver_type]) return VYR_NO_HANDLE;
  }
  return take_record(kind == VYR_FILE_WRITING ? VYR_FILE_WRITING : VYR_FILE_READING);
}

VyrHandle vyr_take_file_record(void) { return take_record(VYR_FILE_READING); }

void vyr_release_file_buffer(FILEHANDLE* r) {
  if (r) r->buffer.reset();
}

void vyr_free_file_record(FILEHANDLE* r) {
  if (vyr_record_index(r) < 0) return;
  vyr_release_file_buffer(r);
  r->file_flag = VYR_FILE_FREE;
  r->companion = nullptr;
  r->pdp = nullptr;
}

int vyr_file_open(VyrHandle* out) {
  if (out) *out = VYR_NO_HANDLE;
  const VyrHandle h = alloc_file_handle(VYR_FILE_READING, 0);
  FILEHANDLE* r = vyr_handle_record(h);
  if (!r) {
    fs_warn("vyr_file_open() Get the Handle error!\n");
    return VYR_ERR_FAIL;
  }
  r->file_flag = VYR_FILE_READING;
  for (int s = 0; s < VYR_MAX_SLOTS && !r->pdp; ++s) {
    VyrPdp* d = vyr_slot(s);
    if (vyr_slot_used(d)) r->pdp = d;
  }
  if (!r->pdp) {
    vyr_free_file_record(r);
    return VYR_ERR_FAIL;
  }
  r->last_cluster = 0;
  r->end_length = 0;
  r->open_kind = 0;
  if (out) *out = h;
  return VYR_OK;
}

int vyr_file_close_record(FILEHANDLE* r) {
  if (vyr_record_index(r) < 0) return VYR_ERR_HANDLE;
  if (r->file_flag != VYR_FILE_READING && r->file_flag != VYR_FILE_WRITING) {
    fs_warn("Not a active file handle!!!!!\n");
    return VYR_ERR_HANDLE;
  }
  // A recording being written is finished at the current time, written through.
  if (r->file_flag == VYR_FILE_WRITING && r->open_kind == 0) close_dir_item(r, vyr_now(), 1);
  FILEHANDLE* companion = r->companion;
  r->companion = nullptr;
  vyr_free_file_record(r);
  if (companion && companion != r) vyr_file_close_record(companion);
  return VYR_OK;
}

int vyr_file_close(VyrHandle h) {
  FILEHANDLE* r = check_file_handle(h, ".\\Src\\file", __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  return vyr_file_close_record(r);
}

int vyr_file_close_all(void) {
  for (int i = 0; i < VYR_FILE_HANDLES; ++i) vyr_file_close(vyr_record_handle(&g_file_handles[i]));
  buf_sync_all();
  return VYR_OK;
}
