// G.711 A-law decoding.
#include "player/convert/convert.h"

// Segment 0 is linear in steps of 16 plus 8; higher segments add the implied 0x108 and double each
// time, e.g. 0xAA: x=0xFF, segment 7, (240+264)<<6 = 32256.
int16_t alaw_decode_sample(uint8_t alaw) {
  const int x = alaw ^ 0x55;
  const int mantissa = x & 0x0F;
  const int segment = (x >> 4) & 0x07;
  const int value = segment == 0 ? mantissa * 16 + 8 : (mantissa * 16 + 0x108) << (segment - 1);
  return int16_t((x & 0x80) ? value : -value);
}

int alaw_to_pcm16(int16_t* samples, const uint8_t* alaw, int n) {
  if (samples == nullptr || alaw == nullptr || n <= 0) return 0;
  for (int i = 0; i < n; ++i) samples[i] = alaw_decode_sample(alaw[i]);
  return 2 * n;
}
