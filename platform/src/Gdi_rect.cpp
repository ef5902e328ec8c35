// Rectangles. Coordinates wrap as 32-bit numbers, as on the device.
#include <algorithm>
#include <cstdint>

#include "ceplat/Gdi.h"

namespace {

// Keeps the low 32 bits, so 2147483647 + 1 becomes -2147483648. Callers add in 64 bits first,
// because signed 32-bit overflow is undefined.
LONG Wrap(int64_t v) { return static_cast<LONG>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
  if (!rect) return FALSE;
  *rect = {left, top, right, bottom};
  return TRUE;
}

BOOL SetRectEmpty(RECT* rect) {
  if (!rect) return FALSE;
  *rect = {0, 0, 0, 0};
  return TRUE;
}

// A null rectangle counts as empty, and so does an inverted one.
BOOL IsRectEmpty(const RECT* rect) { return !rect || rect->right <= rect->left || rect->bottom <= rect->top; }

BOOL PtInRect(const RECT* rect, POINT pt) {
  // The right and bottom edges are outside: a rectangle from 0 to 10 holds 9 but not 10.
  return rect && pt.x >= rect->left && pt.x < rect->right && pt.y >= rect->top && pt.y < rect->bottom;
}

BOOL OffsetRect(RECT* rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left = Wrap(int64_t{rect->left} + dx);
  rect->right = Wrap(int64_t{rect->right} + dx);
  rect->top = Wrap(int64_t{rect->top} + dy);
  rect->bottom = Wrap(int64_t{rect->bottom} + dy);
  return TRUE;
}

BOOL InflateRect(RECT* rect, int dx, int dy) {
  if (!rect) return FALSE;
  // Negative amounts shrink, with no stop at zero size: edges 0 and 4 with dx = -3 become 3 and 1.
  rect->left = Wrap(int64_t{rect->left} - dx);
  rect->right = Wrap(int64_t{rect->right} + dx);
  rect->top = Wrap(int64_t{rect->top} - dy);
  rect->bottom = Wrap(int64_t{rect->bottom} + dy);
  return TRUE;
}

BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // Built in a local first, so out may be a or b. Rectangles that only touch, such as 0 to 5 and 5
  // to 10, give an empty result.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    *out = {0, 0, 0, 0};
    return FALSE;
  }
  *out = r;
  return TRUE;
}

BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
  if (ea && eb) {
    *out = {0, 0, 0, 0};
    return FALSE;
  }
  // An empty operand is ignored, so its coordinates cannot stretch the union.
  if (ea) {
    *out = *b;
  } else if (eb) {
    *out = *a;
  } else {
    *out = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
            std::max(a->bottom, b->bottom)};
  }
  return TRUE;
}

BOOL EqualRect(const RECT* a, const RECT* b) {
  // Compares coordinates only, so two empty rectangles can differ. Null equals nothing, not even
  // null.
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL CopyRect(RECT* dst, const RECT* src) {
  if (!dst || !src) return FALSE;
  *dst = *src;
  return TRUE;
}
