// panel-long-day-image: writes a recorder disk image whose day 2014-05-19
// holds COUNT recordings of each channel in turn (long_day_image.h), to look
// at what the recordings panel shows past its cap in the program:
//
//   panel-long-day-image IMAGE [COUNT...]     (default: 12005 12000)
//   RECFS_DISKS=IMAGE Orvane
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "player/panel/tests/long_day_image.h"

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: panel-long-day-image IMAGE [COUNT...]   (default: 12005 12000)\n");
    return 2;
  }
  std::vector<uint32_t> counts;
  for (int i = 2; i < argc; ++i) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(argv[i], &end, 10);
    if (end == argv[i] || *end != '\0' || n > 100000) {
      std::fprintf(stderr, "panel-long-day-image: bad count '%s'\n", argv[i]);
      return 2;
    }
    counts.push_back(uint32_t(n));
  }
  if (counts.empty()) counts = {12005, 12000};
  bool written = false;
  try {
    written = panel_test::write_long_day_image(argv[1], counts);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "panel-long-day-image: %s\n", e.what());
    return 1;
  }
  if (!written) {
    std::fprintf(stderr, "panel-long-day-image: a day holds at most %d recordings of a channel\n",
                 (86400 - panel_test::kLongDaySeconds) / panel_test::kLongDayStep);
    return 1;
  }
  std::printf("%s\n", argv[1]);
  return 0;
}
