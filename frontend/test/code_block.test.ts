import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  blockSize,
  findBlocks,
  INaming,
  IPlace,
  mergeCode,
  userCode,
  writeCell
} from '../src/widgets/code_block';

const BEGIN = '# frondwise: begin';
const END = '# frondwise: end';

/** A cell's text from its lines. */
const cell = (...lines: string[]): string => lines.join('\n');

/** The block without a key that `code` becomes, as the lines of a cell. */
const block = (...code: string[]): string[] => [BEGIN, ...code, END];

/** The block of `key`. */
const keyed = (key: string, ...code: string[]): string[] => [
  `${BEGIN} ${key}`,
  ...code,
  `${END} ${key}`
];

/**
 * The block without a key, as cells hold it from before blocks had keys:
 * the writer's own (`adopt` false) or an earlier run's (`adopt` true).
 */
const unkeyed = (adopt: boolean): IPlace => ({
  key: '',
  live: adopt ? [] : ['']
});

describe('mergeCode writes the code block into a cell', () => {
  // [id, cell source, code, adopt, the cell's new text (null: unchanged),
  //  the size of the block last written when the cell's metadata has it]
  const cases: [string, string, string, boolean, string | null, number?][] = [
    ['empty cell', '', 'df', false, cell(...block('df'))],
    [
      'user code only: the block goes below it',
      cell('df'),
      'a = 1\ndf',
      false,
      cell('df', ...block('a = 1', 'df'))
    ],
    [
      'blank lines below the user code are dropped',
      cell('df', '', '   ', ''),
      'df',
      false,
      cell('df', ...block('df'))
    ],
    [
      'its own block is replaced',
      cell('df', ...block('old')),
      'new',
      false,
      cell('df', ...block('new'))
    ],
    [
      'user lines before and after the block stay where they are',
      cell('a = 1', '', ...block('old', 'older'), '', 'print(a)'),
      'new',
      false,
      cell('a = 1', '', ...block('new'), '', 'print(a)')
    ],
    [
      'markers with spaces around them are markers',
      cell('df', `  ${BEGIN}  `, 'old', `${END}\t`),
      'new',
      false,
      cell('df', ...block('new'))
    ],
    [
      'CRLF lines: the block is found and the user lines kept as they were',
      ['df', BEGIN, 'old', END, ''].join('\r\n'),
      'new',
      false,
      cell('df\r', ...block('new'), '')
    ],
    [
      'two blocks: only the last is the block',
      cell(...block('first'), 'x = 1', ...block('old')),
      'new',
      false,
      cell(...block('first'), 'x = 1', ...block('new'))
    ],
    [
      'a begin marker left alone above the block is plain text',
      cell(BEGIN, 'x = 1', ...block('old')),
      'new',
      false,
      cell(BEGIN, 'x = 1', ...block('new'))
    ],
    [
      'a begin marker without its end is no block',
      cell('df', BEGIN, 'old'),
      'new',
      false,
      cell('df', BEGIN, 'old', ...block('new'))
    ],
    [
      'an end marker without a begin above it is no block',
      cell(END, 'df'),
      'new',
      false,
      cell(END, 'df', ...block('new'))
    ],
    [
      'marker text inside a string is no marker',
      cell(`s = '${BEGIN}'`, ...block('old'), `t = "${END}"`),
      'new',
      false,
      cell(`s = '${BEGIN}'`, ...block('new'), `t = "${END}"`)
    ],
    [
      'adopt: an earlier block becomes plain code, the new block goes last',
      cell("older = 'kept'", ...block('old'), 'df'),
      'new',
      true,
      cell("older = 'kept'", 'old', 'df', ...block('new'))
    ],
    [
      'no code: its own block goes with the blank lines above it',
      cell('df', '', ...block('old'), 'print(1)'),
      '',
      false,
      cell('df', 'print(1)')
    ],
    ['no code and no block: unchanged', cell('df'), '', false, null],
    [
      'no code: an adopted block is left alone',
      cell('df', ...block('old')),
      '',
      true,
      null
    ],
    [
      'no code: a cell that holds only its block is never emptied',
      cell(...block('old')),
      '',
      false,
      null
    ],
    [
      'the same code again: unchanged',
      cell('df', ...block('a', 'b')),
      'a\nb',
      false,
      null
    ],
    [
      'known size: a marker line inside the code stays in the block',
      cell('df', ...block('(', '1', END, ')')),
      'new',
      false,
      cell('df', ...block('new')),
      4
    ],
    [
      'known size: adopting keeps a marker line inside the old code',
      cell(...block('s = , BEGIN, '), 'df'),
      'new',
      true,
      cell('s = , BEGIN, ', 'df', ...block('new')),
      3
    ],
    [
      'known size, block edited by the user: the markers decide',
      cell('df', ...block('old', 'added by hand')),
      'new',
      false,
      cell('df', ...block('new')),
      1
    ]
  ];
  for (const [id, source, code, adopt, expected, size] of cases) {
    it(id, () => {
      assert.equal(mergeCode(source, code, unkeyed(adopt), size), expected);
    });
  }

  // Writing twice, as the grid does (it keeps the size of what it wrote),
  // must leave one block with the second code, whatever the first code held.
  const codes: [string, string][] = [
    ['plain lines', 'a = 1\ndf'],
    ['marker text in a string', `x = '${END}'\ny = "${BEGIN}"\ndf`],
    ['blank lines inside', 'a = 1\n\n\ndf'],
    ['a trailing newline', 'df\n'],
    ['an end marker as a comment', `df['x'] = (\n1\n${END}\n)\ndf`],
    ['a begin marker as a comment', `df['x'] = (\n${BEGIN}\n1\n)\ndf`],
    ['a multi-line string of markers', `s = '''\n${END}\n${BEGIN}\n'''`]
  ];
  const user = cell('x = 0', '', 'print(x)');
  for (const [id, first] of codes) {
    it(`writing again replaces the block: ${id}`, () => {
      const size = blockSize(first);
      const once = mergeCode(user, first, unkeyed(false));
      assert.ok(once !== null);
      assert.equal(userCode(once, unkeyed(false), size), user);
      assert.equal(
        mergeCode(once, 'second', unkeyed(false), size),
        cell(user, ...block('second'))
      );
    });
    it(`a keyed block is found whatever its code holds: ${id}`, () => {
      const place = { key: 'k1', live: ['k1'] };
      const once = mergeCode(user, first, place);
      assert.ok(once !== null);
      assert.equal(userCode(once, place), user);
      assert.equal(
        mergeCode(once, 'second', place),
        cell(user, ...keyed('k1', 'second'))
      );
    });
  }
});

describe('userCode is the cell without its block', () => {
  const cases: [string, string, string][] = [
    ['empty cell', '', ''],
    ['no block', cell('a = 1', 'df', '', ''), cell('a = 1', 'df')],
    ['only the block', cell(...block('x')), ''],
    [
      'lines around the block',
      cell('a = 1', ...block('x'), 'print(a)'),
      cell('a = 1', 'print(a)')
    ],
    [
      'a stray begin marker stays',
      cell(BEGIN, 'a = 1', ...block('x')),
      cell(BEGIN, 'a = 1')
    ]
  ];
  for (const [id, source, expected] of cases) {
    it(id, () => {
      assert.equal(userCode(source, unkeyed(false)), expected);
    });
  }
  it('without the blocks that stay, with those of earlier runs', () => {
    const source = cell(
      'a = 1',
      ...block('old'),
      ...keyed('k0', 'older'),
      ...keyed('k1', 'x'),
      ...keyed('k2', 'y')
    );
    assert.equal(
      userCode(source, { key: 'k2', live: ['k1'] }),
      cell('a = 1', ...block('old'), ...keyed('k0', 'older'))
    );
  });
});

describe('writeCell binds a frame the cell displayed to its name', () => {
  const USER = cell('x = 1', 'load()', '# below');
  const NAMED = cell('x = 1', 'df_2 = load()', '# below');
  const naming: INaming = {
    user: USER,
    named: NAMED,
    definition: 'df_2 = load()'
  };
  const STEP = 'df_2 = df_2[1:]\ndf_2';
  // [id, cell source, code, adopt, naming, size, the cell's new text (null:
  //  unchanged), the code its block then holds]
  const cases: [
    string,
    string,
    string,
    boolean,
    INaming | undefined,
    number | undefined,
    string | null,
    string
  ][] = [
    [
      'first step: the last expression is bound in place, lines above and below stay',
      USER,
      STEP,
      true,
      naming,
      undefined,
      cell(NAMED, ...block('df_2 = df_2[1:]', 'df_2')),
      STEP
    ],
    [
      'blank lines below the user code go, as without a binding',
      cell(USER, '', ''),
      STEP,
      true,
      naming,
      undefined,
      cell(NAMED, ...block('df_2 = df_2[1:]', 'df_2')),
      STEP
    ],
    [
      'a later step: the bound line stays, only the block changes',
      cell(NAMED, ...block('old')),
      STEP,
      false,
      naming,
      1,
      cell(NAMED, ...block('df_2 = df_2[1:]', 'df_2')),
      STEP
    ],
    [
      'the cell code reached the kernel after the first block: bound then',
      cell(USER, ...block('old')),
      STEP,
      false,
      naming,
      1,
      cell(NAMED, ...block('df_2 = df_2[1:]', 'df_2')),
      STEP
    ],
    [
      'the user changed the cell before the step: the block starts with the binding',
      cell('x = 2', 'load()', '# below'),
      STEP,
      true,
      naming,
      undefined,
      cell(
        'x = 2',
        'load()',
        '# below',
        ...block('df_2 = load()', 'df_2 = df_2[1:]', 'df_2')
      ),
      'df_2 = load()\n' + STEP
    ],
    [
      'a line added after the binding: the expression is not bound twice',
      cell(NAMED, 'print(x)', ...block('old')),
      STEP,
      false,
      naming,
      1,
      cell(NAMED, 'print(x)', ...block('df_2 = df_2[1:]', 'df_2')),
      STEP
    ],
    [
      'no step left: the block goes and the user gets back what they wrote',
      cell(NAMED, ...block('old')),
      '',
      false,
      naming,
      1,
      USER,
      ''
    ],
    [
      'no step left after the user edited the bound line: the lines stay',
      cell('x = 1', 'df_2 = load() # mine', ...block('old')),
      '',
      false,
      naming,
      1,
      cell('x = 1', 'df_2 = load() # mine'),
      ''
    ],
    [
      'an earlier block in the cell becomes code, the expression below it is bound',
      cell(...block('older'), 'load()'),
      STEP,
      true,
      {
        user: cell(...block('older'), 'load()'),
        named: cell(...block('older'), 'df_2 = load()'),
        definition: 'df_2 = load()'
      },
      undefined,
      cell('older', 'df_2 = load()', ...block('df_2 = df_2[1:]', 'df_2')),
      STEP
    ],
    [
      'CRLF lines: bound, their line ends kept',
      'x = 1\r\nload()',
      STEP,
      true,
      {
        user: 'x = 1\r\nload()',
        named: 'x = 1\r\ndf_2 = load()',
        definition: 'df_2 = load()'
      },
      undefined,
      cell('x = 1\r', 'df_2 = load()', ...block('df_2 = df_2[1:]', 'df_2')),
      STEP
    ],
    [
      'a frame held by a variable: no binding, as mergeCode writes it',
      cell('df'),
      'df = df[1:]\ndf',
      true,
      { user: 'df', named: '', definition: '' },
      undefined,
      cell('df', ...block('df = df[1:]', 'df')),
      'df = df[1:]\ndf'
    ],
    [
      'no naming at all: as mergeCode writes it',
      cell('df', ...block('old')),
      'new',
      false,
      undefined,
      1,
      cell('df', ...block('new')),
      'new'
    ]
  ];
  for (const [id, source, code, adopt, names, size, text, written] of cases) {
    it(id, () => {
      assert.deepEqual(writeCell(source, code, unkeyed(adopt), size, names), {
        text,
        code: written
      });
    });
  }

  it('a step and its undo give the user back the exact cell', () => {
    const first = writeCell(USER, STEP, unkeyed(true), undefined, naming);
    assert.ok(first.text !== null);
    const undone = writeCell(
      first.text,
      '',
      unkeyed(false),
      blockSize(STEP),
      naming
    );
    assert.equal(undone.text, USER);
  });
});

describe('each interface writes its own block, found by its key', () => {
  // The displayed frame D and the frames L1, L2 that "Load data" opened in
  // its interface: their blocks stand in this order, D's last.
  const order = ['L1', 'L2', 'D'];
  const of = (key: string, live = order): IPlace => ({ key, live, order });
  // [id, cell source, code, place, the cell's new text (null: unchanged)]
  const cases: [string, string, string, IPlace, string | null][] = [
    [
      'its own block is replaced where it stands, the others stay',
      cell('df', ...keyed('L1', 'a'), ...keyed('D', 'old', 'df'), 'print(1)'),
      'new\ndf',
      of('D'),
      cell('df', ...keyed('L1', 'a'), ...keyed('D', 'new', 'df'), 'print(1)')
    ],
    [
      "a loaded frame's first block goes above the displayed frame's",
      cell('df', ...keyed('D', 's', 'df')),
      'data = load()',
      of('L1'),
      cell('df', ...keyed('L1', 'data = load()'), ...keyed('D', 's', 'df'))
    ],
    [
      'a later loaded frame goes below the earlier one',
      cell('df', ...keyed('L1', 'a'), ...keyed('D', 'df')),
      'b',
      of('L2'),
      cell('df', ...keyed('L1', 'a'), ...keyed('L2', 'b'), ...keyed('D', 'df'))
    ],
    [
      'without a block of a later key the block goes last',
      cell('df', '', ''),
      'a',
      of('L1'),
      cell('df', ...keyed('L1', 'a'))
    ],
    [
      "the displayed frame's block goes below the loaded frame's",
      cell('df', ...keyed('L1', 'a')),
      'df',
      of('D'),
      cell('df', ...keyed('L1', 'a'), ...keyed('D', 'df'))
    ],
    [
      'no code: only its own block goes, with the blank lines above it',
      cell('df', ...keyed('L1', 'a'), '', ...keyed('D', 's', 'df')),
      '',
      of('D'),
      cell('df', ...keyed('L1', 'a'))
    ],
    [
      'no code and no block of its own: unchanged',
      cell('df', ...keyed('L1', 'a')),
      '',
      of('D'),
      null
    ],
    [
      "an earlier run's blocks become plain code, with and without a key",
      cell('df', ...keyed('old', 'x = 1', 'df'), ...block('y = 2'), 'df'),
      'new',
      of('D'),
      cell('df', 'x = 1', 'df', 'y = 2', 'df', ...keyed('D', 'new'))
    ],
    [
      'the block of another interface the cell shows stays',
      cell('display(a)', ...keyed('A', 'x'), 'display(b)'),
      'y',
      { key: 'B', live: ['A', 'B'], order: ['B'] },
      cell('display(a)', ...keyed('A', 'x'), 'display(b)', ...keyed('B', 'y'))
    ],
    [
      'a line that reads like the marker of another key is code',
      cell('df', ...keyed('D', `${END} L1`, `${BEGIN} L1`, 'df')),
      'a',
      of('L1'),
      cell(
        'df',
        ...keyed('L1', 'a'),
        ...keyed('D', `${END} L1`, `${BEGIN} L1`, 'df')
      )
    ],
    [
      'a begin marker without its end is no block',
      cell('df', `${BEGIN} D`, 'x'),
      'new',
      of('D'),
      cell('df', `${BEGIN} D`, 'x', ...keyed('D', 'new'))
    ]
  ];
  for (const [id, source, code, place, expected] of cases) {
    it(id, () => {
      assert.equal(mergeCode(source, code, place), expected);
    });
  }

  it('finds keyed blocks and the block without a key outside them', () => {
    const lines = cell(
      ...block('old'),
      ...keyed('a', BEGIN, 'x', END),
      `${BEGIN} b`
    ).split('\n');
    assert.deepEqual(findBlocks(lines), [
      { key: '', begin: 0, end: 2 },
      { key: 'a', begin: 3, end: 7 }
    ]);
  });

  it('steps, undo and redo in two tabs each rewrite their own block', () => {
    // A step in the displayed frame, a loaded frame with a step, then Undo
    // and Redo in the first tab. Each block holds its own code once; the
    // cell ends with the displayed frame.
    const user = cell('import pandas as pd', 'df = pd.read_csv("p.csv")', 'df');
    const write = (source: string, key: string, code: string): string =>
      mergeCode(source, code, { key, live: ['L1', 'D'], order: ['L1', 'D'] }) ??
      source;
    let text = write(user, 'D', 'df = df.dropna()\ndf');
    text = write(text, 'L1', 'data = load()\ndata = data[1:]');
    text = write(text, 'D', '');
    text = write(text, 'D', 'df = df.dropna()\ndf');
    assert.equal(
      text,
      cell(
        user,
        ...keyed('L1', 'data = load()', 'data = data[1:]'),
        ...keyed('D', 'df = df.dropna()', 'df')
      )
    );
  });
});
