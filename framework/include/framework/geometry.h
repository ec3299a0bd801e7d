/*
 * Value types for coordinates. CRect adds arithmetic and tests over RECT's four edges without new
 * fields, so it converts to a RECT pointer.
 */
#pragma once
// Points, sizes and rectangles laid out as stored records and callers expect. A
// rectangle's right and bottom edges lie just outside it.
#include "framework/framework_export.h"
#include "platform/win_types.h"

struct WF_FRAMEWORK_EXPORT CPoint {
  int x = 0;
  int y = 0;
};
using POINT = CPoint;
using LPPOINT = CPoint*;

struct WF_FRAMEWORK_EXPORT CSize {
  int cx = 0;
  int cy = 0;
};
using SIZE = CSize;

struct WF_FRAMEWORK_EXPORT RECT {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

class WF_FRAMEWORK_EXPORT CRect : public RECT {
 public:
  CRect() = default;
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT& r) : RECT(r) {}  // NOLINT: callers pass a RECT where a CRect is wanted
  // The far edges are origin plus extent: origin {2,3} with size {4,5} gives 2,3,6,8.
  CRect(CPoint topLeft, CSize size) : RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return {Width(), Height()}; }
  CPoint TopLeft() const { return {left, top}; }
  CPoint BottomRight() const { return {right, bottom}; }
  // Inverted rectangles, such as left 5 and right 3, are empty too.
  BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
  // Half-open: in 0,0,4,4 the point (4,0) lies outside.
  BOOL PtInRect(CPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void SetRect(int l, int t, int r, int b) { *this = CRect(l, t, r, b); }
  void OffsetRect(int dx, int dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  // Each side moves by dx or dy, so width grows by 2*dx; negatives shrink it, as DeflateRect uses.
  void InflateRect(int dx, int dy) {
    left -= dx;
    right += dx;
    top -= dy;
    bottom += dy;
  }
  void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
  bool operator==(const CRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  // The pointer is valid only while this CRect lives.
  operator LPRECT() { return this; }
  operator LPCRECT() const { return this; }
};
