// Look-ups in sorted arrays of numbers.

/** The index of the first value of `sorted` (ascending) at or after `value`; `sorted.length` when there is none. */
export function firstAtOrAfter(sorted, value) {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (sorted[mid] < value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
