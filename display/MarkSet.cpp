/*
 * Keeps two separate arrays of three map positions, with each accessor checking the index first so
 * that a bad one never touches memory outside them.
 */
#include "display/MarkSet.h"

void MarkSet::SetMark(int32_t index, int32_t x, int32_t y) {
  if (index < 0 || index > 2) return;
  marks_[index] = {x, y};
}

MapPoint MarkSet::GetMark(int32_t index) const {
  if (index < 0 || index > 2) return {0, 0};
  return marks_[index];
}

void MarkSet::SetSecondMark(int32_t index, int32_t x, int32_t y) {
  if (index < 0 || index > 2) return;
  second_[index] = {x, y};
}

MapPoint MarkSet::GetSecondMark(int32_t index) const {
  if (index < 0 || index > 2) return {0, 0};
  return second_[index];
}
