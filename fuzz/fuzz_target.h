// fuzz/fuzz_target.h -- what every fuzz target defines.
//
// A target is one source file that defines the libFuzzer entry point and
// its seed inputs, made by code:
//
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { ...; return 0; }
//   std::vector<std::vector<uint8_t>> orvane_fuzz_seeds() { return {...}; }
//
// It may define LLVMFuzzerInitialize as well.  The same file is linked twice:
// with libFuzzer in the fuzzing build (`make fuzz`, clang), and with the
// replay driver (replay_main.cpp) in the ordinary build, where ctest runs
// every kept finding of fuzz/regressions/<target>/ and the seeds through it.
// See fuzz/README.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The seed inputs of the target (small; written into the seed corpus by
// `make fuzz` and replayed by the regression test).
std::vector<std::vector<uint8_t>> orvane_fuzz_seeds();

namespace orvane_fuzz {

// Reads little-endian values from the fuzzer's bytes; past the end it
// gives zeros, so a target never reads out of its input.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  size_t left() const { return static_cast<size_t>(end_ - p_); }
  uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
  // Up to n bytes (fewer at the end of the input).
  const uint8_t* take(size_t n, size_t* got) {
    *got = n < left() ? n : left();
    const uint8_t* at = p_;
    p_ += *got;
    return at;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace orvane_fuzz
