// tests/support/scoped_zone.h -- the process's time zone, set for a scope.
//
//   orvane_test::ScopedZone zone(orvane_test::kBerlinZone);
//   ... mktime and localtime_r now work in that zone ...
//
// The zone is the environment's TZ, which every thread of the process
// shares: set it where no other thread converts times meanwhile.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace orvane_test {

// The rule of Europe/Berlin written out, so that no zone file is needed:
// one hour east of UTC, summer time from 02:00 on the last Sunday of March
// (the clock jumps to 03:00) to 03:00 on the last Sunday of October (it
// goes back to 02:00, and that hour comes twice).
inline constexpr const char* kBerlinZone = "CET-1CEST,M3.5.0,M10.5.0/3";

class ScopedZone {
 public:
  explicit ScopedZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedZone() {
    if (had_)
      ::setenv("TZ", old_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace orvane_test
