import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { neededWidth, TITLE_ROOM } from '../src/widgets/toolbar_width';

describe('neededWidth: the room the toolbar needs with its labels', () => {
  // [id, children as [width, is the title], gap, needed]
  const cases: [string, [number, boolean][], number, number][] = [
    [
      'buttons and the gaps between them',
      [
        [80, false],
        [60, false]
      ],
      4,
      144
    ],
    [
      'a long title counts with the room it keeps',
      [
        [400, true],
        [80, false]
      ],
      4,
      TITLE_ROOM + 84
    ],
    [
      'a short title counts whole',
      [
        [50, true],
        [80, false]
      ],
      4,
      134
    ],
    ['one child has no gap', [[80, false]], 4, 80],
    ['nothing needs nothing', [], 4, 0]
  ];
  for (const [id, children, gap, needed] of cases) {
    it(id, () => {
      const widths = children.map(([width, title]) => ({ width, title }));
      assert.equal(neededWidth(widths, gap), needed);
    });
  }
});
