import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { visibleRows } from '../src/widgets/glimpse_window';

describe('visibleRows draws the rows in view and a margin', () => {
  // [id, scrollTop, view height, row height, rows, overscan, [first, last)]
  const cases: [
    string,
    number,
    number,
    number,
    number,
    number,
    [number, number]
  ][] = [
    ['top of a long list', 0, 100, 25, 2000, 2, [0, 7]],
    ['scrolled to the middle', 1000, 100, 25, 2000, 2, [38, 47]],
    ['part of a row scrolled off', 1010, 100, 25, 2000, 2, [38, 47]],
    ['bottom: nothing past the end', 49900, 100, 25, 2000, 2, [1994, 2000]],
    [
      'scrolled past the end after the list shrank',
      49900,
      100,
      25,
      10,
      2,
      [10, 10]
    ],
    ['a list shorter than the view', 0, 400, 25, 3, 8, [0, 3]],
    ['no rows', 0, 400, 25, 0, 8, [0, 0]],
    ['a view not laid out yet', 0, 0, 25, 2000, 0, [0, 1]],
    ['a negative scroll (overscroll bounce)', -30, 100, 25, 2000, 0, [0, 5]]
  ];
  for (const [
    id,
    scrollTop,
    height,
    rowHeight,
    count,
    overscan,
    range
  ] of cases) {
    it(id, () => {
      assert.deepEqual(
        visibleRows(scrollTop, height, rowHeight, count, overscan),
        range
      );
    });
  }
});
