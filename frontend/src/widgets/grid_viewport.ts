// Where the grid is scrolled to, in rows and columns: pure arithmetic, free
// of the DOM, so that node's own test runner can check it.

/** The height of one grid row, in pixels. */
export const ROW_HEIGHT = 24;

/**
 * The tallest spacer the grid makes. Browsers lay out at most about 33
 * million pixels; a frame taller than this scrolls proportionally, each
 * pixel of scroll then moving more than one row's height.
 */
export const MAX_ROWS_HEIGHT = 10_000_000;

/** The bounds the kernel keeps a window to (mirrored, so requests fit). */
export const WINDOW_ROWS = 500;
export const WINDOW_COLUMNS = 200;
export const WINDOW_CELLS = 20_000;

/** The rows shown at a scroll position. */
export interface IRowView {
  /** The first row drawn (partly under the header when `offset` > 0). */
  first: number;
  /** One past the last row drawn. */
  stop: number;
  /** How far the table sits above the scroll position, in pixels. */
  offset: number;
}

/** The height of the rows' part of the grid's spacer. */
export function rowsHeight(rowCount: number): number {
  return Math.min(rowCount * ROW_HEIGHT, MAX_ROWS_HEIGHT);
}

/**
 * The rows on screen when the scroller of height `clientHeight`, whose
 * header is `headerHeight` tall, is scrolled to `scrollTop`. At the bottom
 * of the scroll range the last row ends at the bottom of the view.
 */
export function rowView(
  scrollTop: number,
  clientHeight: number,
  headerHeight: number,
  rowCount: number
): IRowView {
  const visible = Math.max(1, (clientHeight - headerHeight) / ROW_HEIGHT);
  const range = headerHeight + rowsHeight(rowCount) - clientHeight;
  const hidden = Math.max(0, rowCount - visible);
  const top =
    range > 0 ? (Math.min(Math.max(scrollTop, 0), range) / range) * hidden : 0;
  const first = Math.min(Math.floor(top), Math.max(0, rowCount - 1));
  const stop = Math.min(rowCount, Math.ceil(top + visible));
  return {
    first,
    stop: Math.max(first, stop),
    offset: (top - first) * ROW_HEIGHT
  };
}

/** Running sums of `widths`: where each column starts, and the total last. */
export function offsetsOf(widths: number[]): number[] {
  const offsets = [0];
  for (const w of widths) {
    offsets.push(offsets[offsets.length - 1] + w);
  }
  return offsets;
}

/** The column under position `x` of the data part (the last one past it). */
export function columnAt(offsets: number[], x: number): number {
  let lo = 0;
  let hi = offsets.length - 1;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid] <= x) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

/** The columns [first, stop) that show in `width` pixels from `scrollLeft`. */
export function columnView(
  offsets: number[],
  scrollLeft: number,
  width: number
): { first: number; stop: number } {
  const count = offsets.length - 1;
  if (count <= 0) {
    return { first: 0, stop: 0 };
  }
  const first = columnAt(offsets, Math.max(0, scrollLeft));
  const stop = Math.min(
    count,
    columnAt(offsets, scrollLeft + Math.max(width, 1)) + 1
  );
  return { first, stop: Math.max(first + 1, stop) };
}

/** A window of cells: rows [rowStart, rowStop) of columns [columnStart, columnStop). */
export interface IWindowRange {
  rowStart: number;
  rowStop: number;
  columnStart: number;
  columnStop: number;
}

/**
 * The window to ask for when rows [rows.first, rows.stop) and columns
 * [columns.first, columns.stop) are on screen: that area plus a margin of a
 * screen's height above and below and a few columns either side, within the
 * frame and within the kernel's bounds, the area on screen always inside.
 */
export function windowToRequest(
  rows: { first: number; stop: number },
  columns: { first: number; stop: number },
  rowCount: number,
  columnCount: number
): IWindowRange {
  const columnMargin = 8;
  const columnStart = Math.max(0, columns.first - columnMargin);
  const columnStop = Math.min(
    columnCount,
    columnStart + WINDOW_COLUMNS,
    columns.stop + columnMargin
  );
  const width = Math.max(1, columnStop - columnStart);
  const maxRows = Math.max(
    1,
    Math.min(WINDOW_ROWS, Math.floor(WINDOW_CELLS / width))
  );
  const shown = rows.stop - rows.first;
  const margin = Math.max(
    0,
    Math.min(shown, Math.floor((maxRows - shown) / 2))
  );
  const rowStart = Math.max(0, rows.first - margin);
  const rowStop = Math.min(rowCount, rowStart + maxRows, rows.stop + margin);
  return { rowStart, rowStop, columnStart, columnStop };
}
