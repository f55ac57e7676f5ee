// Which rows of a long list a scrolled view draws: only those in view, and a
// few beyond each edge so that short scrolls show drawn rows at once.

/** The rows `[first, last)` to draw. */
export function visibleRows(
  scrollTop: number,
  viewHeight: number,
  rowHeight: number,
  count: number,
  overscan = 8
): [number, number] {
  if (count <= 0 || rowHeight <= 0) {
    return [0, 0];
  }
  const topRow = Math.floor(Math.max(0, scrollTop) / rowHeight);
  const shown = Math.ceil(Math.max(0, viewHeight) / rowHeight) + 1;
  const first = Math.min(Math.max(0, topRow - overscan), count);
  const last = Math.min(count, topRow + shown + overscan);
  return [first, Math.max(first, last)];
}
