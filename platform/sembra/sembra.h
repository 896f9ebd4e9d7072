// Sembra: the decoding and playback library of both programs. Each port
// takes a recorder stream (pushed by the caller, or read from a file),
// decodes it, shows its pictures on a surface at the stream's own pace and
// plays its sound; it also takes snapshots, records locally and converts to
// AVI.
//
// Every operation has a name after what the programs call it for, as a
// virtual member of the interface `Sembra` and as a free function
// sembra_<name>() that calls the installed instance; each also has a fixed
// number, its ordinal (the table kSembraOrdinals: number, name and the
// arguments the programs pass), by which a trace or a test can name it.
// The real instance is SembraLibrary (platform/sembra/library.h); tests
// install a FakeSembra (platform/sembra/tests/support/fake_sembra.h) or a
// SembraLibrary of their own on a fake clock with sembra_install().
//
// Ports: 0 .. kSembraPortCount - 1. The disk player uses the pane index 0..63,
// the remote-control program port 0. Every operation on another port number
// fails (0) and touches nothing.
//
// Results: as the callers rely on them, non-zero is success ("ok").
#pragma once

#include <cstdint>

class VideoSurface;

constexpr int kSembraPortCount = 64;

// The stream buffer the programs ask for (ordinal 17).
constexpr int kSembraStreamBufferSize = 2048000;

// High speed (ordinal 102) shows key frames only, each for the stream time
// of its group at 2^kSembraHighSpeedLevels times the speed level's pace:
// x16 from normal speed.
constexpr int kSembraHighSpeedLevels = 4;

// Called on the port's thread after each picture shown (ordinal 52).
using SembraPictureCallback = void (*)(int port, void* user);
// Called once at the end of a file opened by open_file (ordinal 13), on a
// thread of the library that the callback may stop, close and release the
// port from.
using SembraFileEndCallback = void (*)(int port, void* user);
// AVI conversion progress (ordinal 98): (0, total) first, then positions
// below total, and (total, total) exactly once, only when the conversion
// succeeded. Called on the conversion's own thread.
using SembraProgressCallback = void (*)(uint32_t position, uint32_t total, void* user);

// A region of the picture in the zoom space 0..8192 on both axes (ordinal 61).
struct SembraRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// Kinds for buffered_count (71) and reset_buffer (70).
enum SembraBufferKind : int {
  kSembraBufferVideoSource = 1,  // pushed bytes not yet decoded
  kSembraBufferAudioSource = 2,  // (audio travels with the video source; always 0)
  kSembraBufferPictures = 3,     // pictures decoded or being decoded, not yet shown;
                                 // emptying them empties a stream's source too
  kSembraBufferAudioOut = 4,     // audio blocks waiting for their turn
};

// Stream open modes (ordinal 50). Both take pushed data whole or refuse it
// while the buffer is full and show pictures one frame interval apart. A
// realtime stream (the default: live view) also catches up, showing pictures
// at once while more than a quarter of its buffer waits; a file stream (the
// disk player) keeps the pace strictly.
enum SembraStreamMode : int {
  kSembraStreamRealtime = 1,
  kSembraStreamFile = 2,
};

class Sembra {
 public:
  virtual ~Sembra() = default;

  // --- set-up (stream play: 50, 56, 52, 17, 33, 3; file play: 52, 1, 13, 3)
  virtual int set_stream_mode(int port, int mode) = 0;                                   // 50
  virtual int init_library() = 0;                                                        // 56
  virtual int set_picture_callback(int port, SembraPictureCallback cb, void* user) = 0;  // 52
  // Opens stream mode with a buffer of buffer_size bytes. The header is the
  // one-byte stream header (0) of the programs; it is not interpreted.
  virtual int open_stream(int port, const uint8_t* header, int header_size, int buffer_size) = 0;  // 17
  // Pictures decoded ahead of display (1..25).
  virtual int set_display_buffers(int port, int count) = 0;                              // 33
  // Opens a recorder-stream file that the port reads itself.
  virtual int open_file(int port, const char* path) = 0;                                 // 1
  virtual int set_file_end_callback(int port, SembraFileEndCallback cb, void* user) = 0; // 13
  // Plays into the surface at normal speed; also leaves fast, slow, pause and
  // single-frame stepping. A null surface plays without showing.
  virtual int play(int port, VideoSurface* surface) = 0;                                 // 3

  // --- stream data
  // Takes length bytes whole, or nothing (0) while they do not fit; the
  // caller retries. A push larger than the whole buffer is taken when the
  // buffer is empty, so that no push can be refused for ever.
  virtual int input_data(int port, const uint8_t* data, int length) = 0;                 // 18
  // Bytes pushed and not yet decoded; 0 once the stream has drained.
  virtual int buffered_bytes(int port) = 0;                                               // 46
  // See SembraBufferKind; kind 3 reaches 0 only once the last picture was shown.
  virtual int buffered_count(int port, int kind) = 0;                                     // 71
  virtual int reset_buffer(int port, int kind) = 0;                                       // 70
  virtual int reset_source_buffer(int port) = 0;                                          // 47
  // Forgets the decoder's state (and the codec): decoding restarts at the
  // next key frame.
  virtual int reset_decoder(int port) = 0;                                                // 49

  // --- play control
  // Toggles backward play: each pushed key-frame group is shown last
  // picture first.
  virtual int toggle_reverse(int port) = 0;                                               // 24
  virtual int pause(int port, int on) = 0;                                                // 5
  // One speed step faster or slower: speed = 2^level, level -6..+5.
  virtual int fast(int port) = 0;                                                         // 6
  virtual int slow(int port) = 0;                                                         // 7
  // Key frames only, kSembraHighSpeedLevels powers of two faster.
  virtual int set_high_speed(int port, int on) = 0;                                       // 102
  // Single-frame stepping: shows the next picture (the next one decoded when
  // none is ready yet).
  virtual int next_frame(int port) = 0;                                                   // 8
  // Shows the picture before the one shown (from the few kept), stepping.
  virtual int prev_frame(int port) = 0;                                                   // 9
  // File mode: continues at this share 0..1 of the file (next key frame).
  virtual int set_play_position(int port, float fraction) = 0;                            // 10
  // Time of the shown picture in seconds since 1970: the recorder's time
  // without a zone (vyr_time_from_epoch reads it back); 0 before the first.
  virtual uint32_t picture_time(int port) = 0;                                            // 95
  // Shows the current picture again.
  virtual int refresh(int port) = 0;                                                      // 36
  // Not an ordinal: forgets the shown picture until the next one is shown
  // (no time, nothing to show again or to save); with clear non-zero the
  // surface is cleared too (a pane shows its idle picture). What waits to
  // be shown stays.
  virtual int forget_picture(int port, int clear) = 0;

  // --- sound (only one port is heard at a time)
  virtual int sound_on(int port) = 0;                                                     // 40
  virtual int sound_off(int port) = 0;                                                    // 41

  // --- picture
  // Region 0 only; a rectangle in 0..8192 with on = 1 zooms to it, none or
  // on = 0 shows the whole picture. The window argument is not used.
  virtual int set_display_region(int port, int region, const SembraRect* rect, void* window, int on) = 0;  // 61
  // The two writers below write only through the open file `fd` the caller
  // made (a regular file, its contents replaced), never through a name, so
  // no name swapped in meanwhile can lead them elsewhere. The caller keeps
  // and closes its descriptor; the library writes through a copy of it.
  // 24-bit BMP of the last shown picture at its own size.
  virtual int snapshot_bmp(int port, int fd, int format) = 0;                             // 82
  // Raw local recording of the pushed frames from the next key frame on.
  virtual int start_local_record(int port, int fd, int flag) = 0;                         // 83
  virtual int stop_local_record(int port) = 0;                                            // 84

  // --- conversion
  // Converts a recorder-stream file to AVI on a background worker. Returns
  // an id (> 0) when the conversion has started, 0 when it could not start.
  virtual int convert_to_avi(const char* source, const char* destination, int kind,
                             SembraProgressCallback progress, void* user) = 0;            // 98
  // Not ordinals: waits for a conversion started by convert_to_avi (true on
  // success); cancels one and waits for it. After either returns, its
  // progress callback is never called again.
  virtual bool wait_conversion(int id) = 0;
  virtual void cancel_conversion(int id) = 0;

  // --- ending (stream: 19, 4; file: 4, 2, 19; live view: 4, 19, 91)
  virtual int stop(int port) = 0;                                                         // 4
  virtual int close_file(int port) = 0;                                                   // 2
  virtual int release(int port) = 0;                                                      // 19
  // Forgets everything set on the port (callbacks, zoom, buffers, sound).
  virtual int cleanup_port(int port) = 0;                                                 // 91
};

// The instance that the sembra_* functions call. The first call creates the
// process's SembraLibrary (on the steady clock, with the system's audio
// output or a null sink).
Sembra& sembra_instance();
// Installs another instance (a fake, or a library on a fake clock); null
// restores the process's own library. Returns the one installed before.
// Not for use while another thread calls sembra_* functions.
Sembra* sembra_install(Sembra* instance);
// Ends the process's own library (joins its threads); call it before the
// QApplication ends. Later calls create a new one.
void sembra_shutdown();

// One operation's number (its ordinal) and its name.
struct SembraOrdinal {
  int ordinal;
  const char* name;       // the sembra_* function
  const char* arguments;  // as the programs pass them
};
extern const SembraOrdinal kSembraOrdinals[];
extern const int kSembraOrdinalCount;
// The name for an ordinal, or null for one the programs never call.
const char* sembra_ordinal_name(int ordinal);

// The free functions, one per ordinal (see the members above).
int sembra_set_stream_mode(int port, int mode);
int sembra_init_library();
int sembra_set_picture_callback(int port, SembraPictureCallback cb, void* user);
int sembra_open_stream(int port, const uint8_t* header, int header_size, int buffer_size);
int sembra_set_display_buffers(int port, int count);
int sembra_open_file(int port, const char* path);
int sembra_set_file_end_callback(int port, SembraFileEndCallback cb, void* user);
int sembra_play(int port, VideoSurface* surface);
int sembra_input_data(int port, const uint8_t* data, int length);
int sembra_buffered_bytes(int port);
int sembra_buffered_count(int port, int kind);
int sembra_reset_buffer(int port, int kind);
int sembra_reset_source_buffer(int port);
int sembra_reset_decoder(int port);
int sembra_toggle_reverse(int port);
int sembra_pause(int port, int on);
int sembra_fast(int port);
int sembra_slow(int port);
int sembra_set_high_speed(int port, int on);
int sembra_next_frame(int port);
int sembra_prev_frame(int port);
int sembra_set_play_position(int port, float fraction);
uint32_t sembra_picture_time(int port);
int sembra_refresh(int port);
int sembra_forget_picture(int port, int clear);
int sembra_sound_on(int port);
int sembra_sound_off(int port);
int sembra_set_display_region(int port, int region, const SembraRect* rect, void* window, int on);
int sembra_snapshot_bmp(int port, int fd, int format);
int sembra_start_local_record(int port, int fd, int flag);
int sembra_stop_local_record(int port);
int sembra_convert_to_avi(const char* source, const char* destination, int kind,
                          SembraProgressCallback progress, void* user);
bool sembra_wait_conversion(int id);
void sembra_cancel_conversion(int id);
int sembra_stop(int port);
int sembra_close_file(int port);
int sembra_release(int port);
int sembra_cleanup_port(int port);
