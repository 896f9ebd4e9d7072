// The sembra_* functions, the installed instance, and the ordinal table.
#include <atomic>

#include "base/singleton.h"
#include "platform/sembra/library.h"
#include "platform/sembra/sembra.h"

namespace {

// The instance put in by sembra_install; while it is null, every call goes to the library
// singleton instead. Nothing in this file deletes what is stored here.
std::atomic<Sembra*> g_installed{nullptr};

// Made on first use; ended by sembra_shutdown.
Sembra& own_library() { return *base::Singleton<SembraLibrary>::instance(); }

}  // namespace

// The instance is looked up afresh on every call, so an install takes effect from the next
// sembra_* call, while a call already inside the old instance keeps running on it. The singleton
// is only created when nothing is installed at the time of the call.
Sembra& sembra_instance() {
  Sembra* s = g_installed.load();
  return s != nullptr ? *s : own_library();
}

// Returns the instance installed before (null if none), so a caller can put it back later;
// installing nullptr sends every call back to the library singleton.
Sembra* sembra_install(Sembra* instance) { return g_installed.exchange(instance); }

// Destroys only the library singleton; an installed instance stays in g_installed and keeps
// receiving calls.
void sembra_shutdown() { base::Singleton<SembraLibrary>::destroy(); }

// Each row gives an ordinal, the name of the sembra_* function that serves it and a text of its
// arguments. The ordinals are not consecutive (11, 12, 14 and others have no row), and some
// wrappers below, such as sembra_forget_picture and the conversion wait and cancel, have no row
// either.
const SembraOrdinal kSembraOrdinals[] = {
    {1, "sembra_open_file", "port, path"},
    {2, "sembra_close_file", "port"},
    {3, "sembra_play", "port, window (a VideoSurface)"},
    {4, "sembra_stop", "port"},
    {5, "sembra_pause", "port, on/off"},
    {6, "sembra_fast", "port"},
    {7, "sembra_slow", "port"},
    {8, "sembra_next_frame", "port"},
    {9, "sembra_prev_frame", "port"},
    {10, "sembra_set_play_position", "port, fraction 0-1"},
    {13, "sembra_set_file_end_callback", "port, callback(port, user), user"},
    {17, "sembra_open_stream", "port, header, 1, 2048000"},
    {18, "sembra_input_data", "port, data, length"},
    {19, "sembra_release", "port"},
    {24, "sembra_toggle_reverse", "port"},
    {33, "sembra_set_display_buffers", "port, 1"},
    {36, "sembra_refresh", "port"},
    {40, "sembra_sound_on", "port"},
    {41, "sembra_sound_off", "port"},
    {46, "sembra_buffered_bytes", "port"},
    {47, "sembra_reset_source_buffer", "port"},
    {49, "sembra_reset_decoder", "port"},
    {50, "sembra_set_stream_mode", "port, 2"},
    {52, "sembra_set_picture_callback", "port, callback, user"},
    {56, "sembra_init_library", "none"},
    {61, "sembra_set_display_region", "port, 0, rectangle or none, 0, on/off"},
    {70, "sembra_reset_buffer", "port, 3 or 1"},
    {71, "sembra_buffered_count", "port, 3"},
    {82, "sembra_snapshot_bmp", "port, descriptor of the new file, 0"},
    {83, "sembra_start_local_record", "port, descriptor of the new file, 0"},
    {84, "sembra_stop_local_record", "port"},
    {91, "sembra_cleanup_port", "port"},
    {95, "sembra_picture_time", "port"},
    {98, "sembra_convert_to_avi", "source, destination, 2, progress(position, total, user), user"},
    {102, "sembra_set_high_speed", "port, on/off"},
};
// Derived from the array's size, so adding or removing a row keeps the count right without another
// edit.
const int kSembraOrdinalCount = int(sizeof kSembraOrdinals / sizeof kSembraOrdinals[0]);

// A linear scan that returns the first matching row's name; for example 17 gives
// "sembra_open_stream", while 11, which has no row, gives nullptr.
const char* sembra_ordinal_name(int ordinal) {
  for (const SembraOrdinal& o : kSembraOrdinals) {
    if (o.ordinal == ordinal) return o.name;
  }
  return nullptr;
}

// Every wrapper from here on forwards its arguments unchanged to the same-named method of
// sembra_instance() and returns its result as is; the instance is chosen at each call.
int sembra_set_stream_mode(int port, int mode) { return sembra_instance().set_stream_mode(port, mode); }
int sembra_init_library() { return sembra_instance().init_library(); }
int sembra_set_picture_callback(int port, SembraPictureCallback cb, void* user) {
  return sembra_instance().set_picture_callback(port, cb, user);
}
int sembra_open_stream(int port, const uint8_t* header, int header_size, int buffer_size) {
  return sembra_instance().open_stream(port, header, header_size, buffer_size);
}
int sembra_set_display_buffers(int port, int count) { return sembra_instance().set_display_buffers(port, count); }
int sembra_open_file(int port, const char* path) { return sembra_instance().open_file(port, path); }
int sembra_set_file_end_callback(int port, SembraFileEndCallback cb, void* user) {
  return sembra_instance().set_file_end_callback(port, cb, user);
}
int sembra_play(int port, VideoSurface* surface) { return sembra_instance().play(port, surface); }
int sembra_input_data(int port, const uint8_t* data, int length) {
  return sembra_instance().input_data(port, data, length);
}
int sembra_buffered_bytes(int port) { return sembra_instance().buffered_bytes(port); }
int sembra_buffered_count(int port, int kind) { return sembra_instance().buffered_count(port, kind); }
int sembra_reset_buffer(int port, int kind) { return sembra_instance().reset_buffer(port, kind); }
int sembra_reset_source_buffer(int port) { return sembra_instance().reset_source_buffer(port); }
int sembra_reset_decoder(int port) { return sembra_instance().reset_decoder(port); }
int sembra_toggle_reverse(int port) { return sembra_instance().toggle_reverse(port); }
int sembra_pause(int port, int on) { return sembra_instance().pause(port, on); }
int sembra_fast(int port) { return sembra_instance().fast(port); }
int sembra_slow(int port) { return sembra_instance().slow(port); }
int sembra_set_high_speed(int port, int on) { return sembra_instance().set_high_speed(port, on); }
int sembra_next_frame(int port) { return sembra_instance().next_frame(port); }
int sembra_prev_frame(int port) { return sembra_instance().prev_frame(port); }
// The table gives the position as a fraction from 0 to 1; the value is passed on here without a
// range check.
int sembra_set_play_position(int port, float fraction) {
  return sembra_instance().set_play_position(port, fraction);
}
uint32_t sembra_picture_time(int port) { return sembra_instance().picture_time(port); }
int sembra_refresh(int port) { return sembra_instance().refresh(port); }
// Has no row in kSembraOrdinals, so sembra_ordinal_name knows no ordinal for it.
int sembra_forget_picture(int port, int clear) { return sembra_instance().forget_picture(port, clear); }
int sembra_sound_on(int port) { return sembra_instance().sound_on(port); }
int sembra_sound_off(int port) { return sembra_instance().sound_off(port); }
int sembra_set_display_region(int port, int region, const SembraRect* rect, void* window, int on) {
  return sembra_instance().set_display_region(port, region, rect, window, on);
}
int sembra_snapshot_bmp(int port, int fd, int format) { return sembra_instance().snapshot_bmp(port, fd, format); }
int sembra_start_local_record(int port, int fd, int flag) {
  return sembra_instance().start_local_record(port, fd, flag);
}
int sembra_stop_local_record(int port) { return sembra_instance().stop_local_record(port); }
// Takes two paths instead of a port; the table gives the progress callback's arguments as
// position, total and user.
int sembra_convert_to_avi(const char* source, const char* destination, int kind,
                          SembraProgressCallback progress, void* user) {
  return sembra_instance().convert_to_avi(source, destination, kind, progress, user);
}
// These two take an id rather than a port and, like sembra_forget_picture, have no row in the
// ordinal table.
bool sembra_wait_conversion(int id) { return sembra_instance().wait_conversion(id); }
void sembra_cancel_conversion(int id) { sembra_instance().cancel_conversion(id); }
int sembra_stop(int port) { return sembra_instance().stop(port); }
int sembra_close_file(int port) { return sembra_instance().close_file(port); }
int sembra_release(int port) { return sembra_instance().release(port); }
int sembra_cleanup_port(int port) { return sembra_instance().cleanup_port(port); }
