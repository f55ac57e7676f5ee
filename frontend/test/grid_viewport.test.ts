import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  MAX_ROWS_HEIGHT,
  ROW_HEIGHT,
  WINDOW_CELLS,
  WINDOW_COLUMNS,
  WINDOW_ROWS,
  columnView,
  offsetsOf,
  rowView,
  rowsHeight,
  windowToRequest
} from '../src/widgets/grid_viewport';

const HEADER = 40;
const VIEW = 420;

/** Where the last scroll position is for a frame of `rows` rows. */
const bottom = (rows: number): number => HEADER + rowsHeight(rows) - VIEW;

describe('rowView maps a scroll position to the rows on screen', () => {
  // [id, row count, scroll position, first row, stop]
  const cases: [string, number, (rows: number) => number, number, number][] = [
    ['top of a long frame', 336_776, () => 0, 0, 16],
    ['one row down', 336_776, () => ROW_HEIGHT, 1, 17],
    ['bottom of a long frame', 336_776, bottom, 336_760, 336_776],
    // Past the spacer's height, scrolling is proportional: the bottom
    // still shows the very last row.
    [
      'bottom of a frame taller than the spacer',
      5_000_000,
      bottom,
      4_999_984,
      5_000_000
    ],
    ['short frame', 3, () => 0, 0, 3],
    ['short frame scrolled anyway', 3, () => 500, 0, 3],
    ['empty frame', 0, () => 0, 0, 0]
  ];
  for (const [id, rows, scroll, first, stop] of cases) {
    it(id, () => {
      const view = rowView(scroll(rows), VIEW, HEADER, rows);
      assert.deepEqual([view.first, view.stop], [first, stop]);
    });
  }

  it('ends the last row at the bottom of the view', () => {
    for (const rows of [1_000, 336_776, 5_000_000]) {
      const top = bottom(rows);
      const view = rowView(top, VIEW, HEADER, rows);
      const tableTop = top - view.offset;
      const lastRowEnd = tableTop + HEADER + (rows - view.first) * ROW_HEIGHT;
      assert.ok(Math.abs(lastRowEnd - (top + VIEW)) < 1e-6, `${rows} rows`);
    }
  });

  it('keeps the spacer within what a browser lays out', () => {
    assert.equal(rowsHeight(5_000_000), MAX_ROWS_HEIGHT);
    assert.equal(rowsHeight(100), 100 * ROW_HEIGHT);
  });
});

describe('columnView finds the columns on screen', () => {
  const offsets = offsetsOf([50, 100, 50, 200]);
  // [id, scroll position, width, first, stop]
  const cases: [string, number, number, number, number][] = [
    ['all fit', 0, 1000, 0, 4],
    ['first two', 0, 120, 0, 2],
    ['scrolled into the second', 60, 100, 1, 3],
    ['exactly at a column start', 150, 10, 2, 3],
    ['the last one', 390, 100, 3, 4]
  ];
  for (const [id, left, width, first, stop] of cases) {
    it(id, () => {
      assert.deepEqual(columnView(offsets, left, width), { first, stop });
    });
  }

  it('has nothing to show without columns', () => {
    assert.deepEqual(columnView(offsetsOf([]), 0, 500), { first: 0, stop: 0 });
  });
});

describe('windowToRequest asks for the screen plus a margin, within bounds', () => {
  // [id, rows on screen, columns on screen, row count, column count]
  const cases: [string, [number, number], [number, number], number, number][] =
    [
      ['top left', [0, 16], [0, 10], 336_776, 20],
      ['last rows', [336_760, 336_776], [0, 10], 336_776, 20],
      ['middle of a wide frame', [1000, 1016], [5000, 5030], 100_000, 50_000],
      ['every column of a wide screen', [0, 16], [0, 300], 1000, 2000],
      ['tiny frame', [0, 3], [0, 2], 3, 2]
    ];
  for (const [id, rows, columns, rowCount, columnCount] of cases) {
    it(id, () => {
      const w = windowToRequest(
        { first: rows[0], stop: rows[1] },
        { first: columns[0], stop: columns[1] },
        rowCount,
        columnCount
      );
      const height = w.rowStop - w.rowStart;
      const width = w.columnStop - w.columnStart;
      assert.ok(w.rowStart >= 0 && w.rowStop <= rowCount);
      assert.ok(w.columnStart >= 0 && w.columnStop <= columnCount);
      assert.ok(height <= WINDOW_ROWS && width <= WINDOW_COLUMNS);
      assert.ok(height * width <= WINDOW_CELLS);
      // The rows on screen are all inside, and so are the first columns.
      assert.ok(w.rowStart <= rows[0] && w.rowStop >= rows[1]);
      assert.ok(w.columnStart <= columns[0] && w.columnStop > columns[0]);
      if (columns[1] - columns[0] <= WINDOW_COLUMNS) {
        assert.ok(w.columnStop >= columns[1]);
      }
    });
  }
});
