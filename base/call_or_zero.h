// base/call_or_zero.h -- the answer of a table that hands calls on to its
// entries (players, decoding ports): what the entry answers, or 0 when the
// index names no entry.
#pragma once

namespace base {

// call(*p), or a zero of the same type (0, false, 0u) when p is null.
template <class T, class Call>
auto call_or_zero(T* p, Call&& call) -> decltype(call(*p)) {
  return p != nullptr ? call(*p) : decltype(call(*p))(0);
}

}  // namespace base
