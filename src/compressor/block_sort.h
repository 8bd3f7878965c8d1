// The block sort: a median-of-three quicksort over fixed-width elements with
// an explicit stack of pending ranges and a selection sort for ranges of up
// to 8 elements.
//
// The sort is a template over the comparison so that each caller's
// comparison is inlined; any callable taking two element addresses and
// returning a signed three-way result will do. The sort only asks whether a
// result is > 0, <= 0 or == 0, and never passes one element as both
// arguments. A comparison may also offer the pivot-key interface
// (HoldsPivotKey below): the sort then makes the same comparisons, but reads
// the pivot's value once per partition.
//
// The sort can report how many elements are in their final places through
// a ProgressHook: it counts the bytes of every range it finishes (a small
// range sorted, the pivot's equals and the one-element parts a partition
// leaves) and calls the hook each time kProgressStep more elements are
// done, so the count costs an addition and a test per range.
//
// The program keeps this sort, comparison for comparison, although the
// library's radix sort (block_radix_sort.h) is faster: the program's report
// times its sort ("Sort took"), and the figures it prints, which users set
// side by side across runs and releases, stay figures of one algorithm.
// The bytes written do not depend on it: keys are the blocks' own values,
// so every correct sort gives the same sequence and the same pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/progress_hook.h"

namespace tesserine {

namespace block_sort_detail {

// Exchanges two distinct elements; pointer-wide elements in one move.
inline void SwapElements(unsigned char* a, unsigned char* b, std::uint64_t width) {
  if (a == b) return;
  if (width == 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    std::memcpy(a, &y, 8);
    std::memcpy(b, &x, 8);
    return;
  }
  for (std::uint64_t i = 0; i < width; ++i) {
    const unsigned char t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

// Room for pending ranges: only the larger part of a split waits, so each
// push at least halves what is left and 62 levels cover any 64-bit count.
inline constexpr int kStackDepth = 62;

}  // namespace block_sort_detail

// Sorts first..last (both included) by moving the maximum to the end, again
// and again; among equal maxima the first keeps the place.
template <typename Compare>
void SmallRangeSort(unsigned char* first, unsigned char* last, std::uint64_t width,
                    Compare& compare) {
  while (last > first) {
    unsigned char* max = first;
    for (unsigned char* x = first + width; x <= last; x += width)
      if (compare(x, max) > 0) max = x;
    block_sort_detail::SwapElements(max, last, width);
    last -= width;
  }
}

namespace block_sort_detail {

// Puts the smallest of lo, pivot and hi first and the largest last.
template <typename Compare>
void OrderMedianOfThree(unsigned char* lo, unsigned char* pivot, unsigned char* hi,
                        std::uint64_t width, Compare& compare) {
  if (compare(lo, pivot) > 0) SwapElements(lo, pivot, width);
  if (compare(lo, hi) > 0) SwapElements(lo, hi, width);
  if (compare(pivot, hi) > 0) SwapElements(pivot, hi, width);
}

// A comparison that can hold the pivot's value while a partition runs:
// KeyOf reads an element's value once, CompareWithKey compares an element
// with a value so read (the same sign as the comparison itself).
template <typename Compare>
concept HoldsPivotKey = requires(Compare& compare, const unsigned char* element) {
  compare.CompareWithKey(element, compare.KeyOf(element));
};

// The partition itself, over `against_pivot(x, pivot)`, the comparison of an
// element with the pivot. The cursors where it ends: lo..*right holds what
// sorts at or before the pivot, the elements strictly between *right and
// *left equal the pivot and are in their final places, *left..hi - 1 sorts
// after it, and hi is not smaller. Each cursor moves one element first and
// tests afterwards.
template <typename AgainstPivot>
void PartitionWith(unsigned char* lo, unsigned char* hi, unsigned char* pivot, std::uint64_t width,
                   AgainstPivot& against_pivot, unsigned char** left_out,
                   unsigned char** right_out) {
  unsigned char* left = lo;
  unsigned char* right = hi;
  for (;;) {
    if (left < pivot) {
      do left += width;
      while (left < pivot && against_pivot(left, pivot) <= 0);
    }
    if (left >= pivot) {
      do left += width;
      while (left <= hi && against_pivot(left, pivot) <= 0);
    }
    do right -= width;
    while (right > pivot && against_pivot(right, pivot) > 0);
    if (right < left) break;
    SwapElements(left, right, width);
    if (pivot == right) pivot = left;  // the pivot moved with the exchange
  }
  // Take the pivot's equals off the end of the left part: they are placed.
  right += width;
  if (right > pivot) {
    do right -= width;
    while (right > pivot && against_pivot(right, pivot) == 0);
  }
  if (right <= pivot) {
    do right -= width;
    while (right > lo && against_pivot(right, pivot) == 0);
  }
  *left_out = left;
  *right_out = right;
}

// Partitions lo..hi around the element at `pivot` (see PartitionWith). A
// comparison that holds the pivot's key reads the pivot's value once: the
// pivot element may move with an exchange, but its value stays the same.
template <typename Compare>
void Partition(unsigned char* lo, unsigned char* hi, unsigned char* pivot, std::uint64_t width,
               Compare& compare, unsigned char** left_out, unsigned char** right_out) {
  if constexpr (HoldsPivotKey<Compare>) {
    const auto key = compare.KeyOf(pivot);
    auto against_key = [&compare, key](const unsigned char* x, const unsigned char*) {
      return compare.CompareWithKey(x, key);
    };
    PartitionWith(lo, hi, pivot, width, against_key, left_out, right_out);
  } else {
    auto against_pivot = [&compare](const unsigned char* x, const unsigned char* p) {
      return compare(x, p);
    };
    PartitionWith(lo, hi, pivot, width, against_pivot, left_out, right_out);
  }
}

}  // namespace block_sort_detail

// Sorts `count` elements of `width` bytes from `base` into ascending order of
// `compare`, in place, without recursion or allocation. Not stable.
// `progress` hears, every kProgressStep elements or so, how many elements
// are in their final places out of `count`.
template <typename Compare>
void Quicksort(void* base, std::uint64_t count, std::uint64_t width, Compare compare,
               ProgressHook progress = {}) {
  using namespace block_sort_detail;
  if (count < 2 || width == 0) return;
  unsigned char* lo_stack[kStackDepth];
  unsigned char* hi_stack[kStackDepth];
  int pending = 0;
  unsigned char* lo = static_cast<unsigned char*>(base);
  unsigned char* hi = lo + (count - 1) * width;
  // Counted in bytes, so that a range's share is a pointer difference and
  // no division: the hook alone divides by the width.
  const std::uint64_t report_step = kProgressStep * width;
  std::uint64_t placed_bytes = 0;
  std::uint64_t next_report = report_step;
  for (;;) {
    const std::uint64_t size = static_cast<std::uint64_t>(hi - lo) / width + 1;
    bool range_done = true;
    std::uint64_t range_bytes = static_cast<std::uint64_t>(hi - lo) + width;
    if (size <= 8) {
      SmallRangeSort(lo, hi, width, compare);
    } else {
      unsigned char* pivot = lo + (size / 2) * width;
      OrderMedianOfThree(lo, pivot, hi, width, compare);
      unsigned char* left;
      unsigned char* right;
      Partition(lo, hi, pivot, width, compare, &left, &right);
      // The parts still to sort are not done yet; the rest of the range is.
      const std::uint64_t left_part = static_cast<std::uint64_t>(right - lo) + width;
      const std::uint64_t right_part = static_cast<std::uint64_t>(hi - left) + width;
      // The larger part waits on the stack; the smaller one goes next.
      if (right - lo >= hi - left) {
        if (lo < right) {
          lo_stack[pending] = lo;
          hi_stack[pending++] = right;
          range_bytes -= left_part;
        }
        if (left < hi) {
          lo = left;
          range_done = false;
          range_bytes -= right_part;
        }
      } else {
        if (left < hi) {
          lo_stack[pending] = left;
          hi_stack[pending++] = hi;
          range_bytes -= right_part;
        }
        if (lo < right) {
          hi = right;
          range_done = false;
          range_bytes -= left_part;
        }
      }
    }
    placed_bytes += range_bytes;
    if (placed_bytes >= next_report) {
      next_report = placed_bytes + report_step;
      ReportProgress(progress, placed_bytes / width, count);
    }
    if (!range_done) continue;
    if (pending == 0) return;
    --pending;
    lo = lo_stack[pending];
    hi = hi_stack[pending];
  }
}

}  // namespace tesserine
