// The arithmetic of the recorder mount's byte stream: header clamp, sizes,
// item counts, seek targets and flush lengths.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "recfs/src/adapt/stream_math.h"

namespace {

void TqenSector(uint8_t* sector, uint32_t length) {
  std::memset(sector, 0, 512);
  std::memcpy(sector, "TQEN", 4);
  sector[4] = static_cast<uint8_t>(length);
  sector[5] = static_cast<uint8_t>(length >> 8);
  sector[6] = static_cast<uint8_t>(length >> 16);
  sector[7] = static_cast<uint8_t>(length >> 24);
}

VyrDirItem FirstItem(uint16_t item_num, uint16_t end_length, uint16_t header_sectors) {
  VyrDirItem d = {};
  d.item_num = item_num;
  d.end_length = end_length;
  d.header_sectors = header_sectors;
  return d;
}

}  // namespace

TEST(StreamMath, TqenHeaderInWholeSectors) {
  uint8_t sector[512];
  TqenSector(sector, 1536);
  EXPECT_EQ(tqen_header_sectors(sector, 100), 3);
  TqenSector(sector, 1600);
  EXPECT_EQ(tqen_header_sectors(sector, 100), 3);
  TqenSector(sector, 511);
  EXPECT_EQ(tqen_header_sectors(sector, 100), 0);
  std::memset(sector, 0, sizeof sector);
  EXPECT_EQ(tqen_header_sectors(sector, 100), 0);
  std::memcpy(sector, "TQEM", 4);
  EXPECT_EQ(tqen_header_sectors(sector, 100), 0);
}

TEST(StreamMath, TqenHeaderIsClampedToTheRecording) {
  uint8_t sector[512];
  TqenSector(sector, 0xFFFFFFFFu);
  EXPECT_EQ(tqen_header_sectors(sector, 40), 40);
  EXPECT_EQ(tqen_header_sectors(sector, 0), 0);
  // Never more than the 16 bits of the directory item, nor wrapped into them.
  EXPECT_EQ(tqen_header_sectors(sector, 1u << 20), 0xFFFF);
  TqenSector(sector, 0x10000u * 512);  // would wrap to 0 if cut to 16 bits
  EXPECT_EQ(tqen_header_sectors(sector, 1u << 20), 0xFFFF);
}

TEST(StreamMath, RecordingSizes) {
  EXPECT_EQ(recording_sectors(FirstItem(3, 10, 0), 2048), 3u * 2048 + 10);
  EXPECT_EQ(recording_data_bytes(FirstItem(3, 10, 0), 2048), (3u * 2048 + 10) * 512);
  EXPECT_EQ(recording_data_bytes(FirstItem(3, 10, 4), 2048), (3u * 2048 + 6) * 512);
  // A header as long as the recording or longer lists as 0, never wraps.
  EXPECT_EQ(recording_data_bytes(FirstItem(0, 4, 4), 2048), 0u);
  EXPECT_EQ(recording_data_bytes(FirstItem(0, 4, 9), 2048), 0u);
  // 65535 clusters of 4096 sectors: no 32-bit overflow.
  EXPECT_EQ(recording_data_bytes(FirstItem(65535, 4096, 0), 4096),
            (65535ull * 4096 + 4096) * 512);
}

TEST(StreamMath, StreamBoundsClampTheHeaderToTheLength) {
  StreamBounds b = recording_stream_bounds(100, 3);
  EXPECT_EQ(b.file_size, 102400u);
  EXPECT_EQ(b.header_len, 1536u);
  b = recording_stream_bounds(1, 3);  // 1 KB of data, a 3-sector header
  EXPECT_EQ(b.file_size, 1024u);
  EXPECT_EQ(b.header_len, 1024u);
  b = recording_stream_bounds(0, 0xFFFF);
  EXPECT_EQ(b.file_size, 0u);
  EXPECT_EQ(b.header_len, 0u);
  b = recording_stream_bounds(uint64_t{1} << 40, 0);  // far beyond 2 GiB
  EXPECT_EQ(b.file_size, kMaxStreamBytes);
  EXPECT_LE(b.file_size, static_cast<uint32_t>(INT32_MAX));
}

TEST(StreamMath, RequestBytesAndItems) {
  uint32_t n = 7;
  EXPECT_TRUE(fs_request_bytes(10, 3, &n));
  EXPECT_EQ(n, 30u);
  EXPECT_TRUE(fs_request_bytes(0, 1000, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(fs_request_bytes(0x10000, 0x10000, &n));
  EXPECT_EQ(fs_items_read(30, 10), 3u);
  EXPECT_EQ(fs_items_read(9, 10), 0u);  // fewer bytes than one item
  EXPECT_EQ(fs_items_read(100, 0), 0u);  // item size 0
  EXPECT_EQ(fs_items_read(0, 0), 0u);
}

TEST(StreamMath, SeekTargets) {
  StreamBounds b{102400, 1536};
  uint32_t t = 0;
  ASSERT_EQ(fs_seek_target(1536, b, 0, 0, &t), 0);  // fseek(0, start) = byte 1536
  EXPECT_EQ(t, 1536u);
  ASSERT_EQ(fs_seek_target(1536, b, 100, 0, &t), 0);
  EXPECT_EQ(t, 1636u);
  ASSERT_EQ(fs_seek_target(2000, b, -10, 1, &t), 0);
  EXPECT_EQ(t, 1990u);
  ASSERT_EQ(fs_seek_target(2000, b, 0, 2, &t), 0);
  EXPECT_EQ(t, 102400u);
  ASSERT_EQ(fs_seek_target(2000, b, -400, 2, &t), 0);
  EXPECT_EQ(t, 102000u);
  t = 5;
  EXPECT_EQ(fs_seek_target(2000, b, -1, 0, &t), -1);  // before the data
  EXPECT_EQ(fs_seek_target(2000, b, 1, 2, &t), -1);   // beyond the length
  EXPECT_EQ(fs_seek_target(2000, b, INT32_MIN, 1, &t), -1);
  EXPECT_EQ(fs_seek_target(2000, b, INT32_MAX, 1, &t), -1);
  EXPECT_EQ(fs_seek_target(2000, b, 0, 3, &t), -1);
  EXPECT_EQ(t, 5u);
  // A target equal to the position always succeeds, even out of bounds.
  ASSERT_EQ(fs_seek_target(5, b, 0, 1, &t), 0);
  EXPECT_EQ(t, 5u);
  // The calendar pseudo-file: no header.
  StreamBounds cal{3328, 0};
  ASSERT_EQ(fs_seek_target(3328, cal, 0, 0, &t), 0);
  EXPECT_EQ(t, 0u);
}

TEST(StreamMath, FlushSectors) {
  EXPECT_EQ(fs_flush_sectors(32768, 0, 100000), 64u);  // the whole buffer
  EXPECT_EQ(fs_flush_sectors(32768, 0, 32768), 64u);
  EXPECT_EQ(fs_flush_sectors(32768, 0, 1), 2u);        // 1 byte: 2 sectors
  EXPECT_EQ(fs_flush_sectors(32768, 0, 512), 2u);
  EXPECT_EQ(fs_flush_sectors(32768, 0, 513), 2u);
  EXPECT_EQ(fs_flush_sectors(32768, 0, 1024), 2u);
  EXPECT_EQ(fs_flush_sectors(32768, 0, 1025), 4u);
  EXPECT_EQ(fs_flush_sectors(32768, 32768, 32768 + 1536), 4u);
  EXPECT_EQ(fs_flush_sectors(32768, 32768, 32768), 0u);
  EXPECT_EQ(fs_flush_sectors(32768, 0xFFFF8000u, 0xFFFFFFFFu), 64u);
}
