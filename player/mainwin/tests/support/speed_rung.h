// Which speed a measured play rate shows. The strip's speeds lie a factor
// of two apart (Slow1/8 ... Play ... Fastx16), so a rate names the speed it
// lies nearer to than to either neighbour: within a factor of the square
// root of two. A machine busy with other work slows a measure (the picture
// falls behind the clock it is read against); a wrong speed is a whole step
// off in every measure.
#pragma once

#include <cmath>

namespace e2e_speed {

inline bool rate_shows_speed(double rate, double speed) {
  return speed > 0 && rate > speed / std::sqrt(2.0) && rate < speed * std::sqrt(2.0);
}

}  // namespace e2e_speed
