// Where the minimized window draws its icon: centred in the client area,
// rounding as the division of signed integers does (toward zero).
#pragma once

constexpr int MinimizedIconOffset(int nClientExtent, int nIconExtent) {
  return (nClientExtent - nIconExtent + 1) / 2;
}
