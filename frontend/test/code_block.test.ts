import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  blockSize,
  INaming,
  mergeCode,
  userCode,
  writeCell
} from '../src/widgets/code_block';

const BEGIN = '# frondwise: begin';
const END = '# frondwise: end';

/** A cell's text from its lines. */
const cell = (...lines: string[]): string => lines.join('\n');

/** The block that `code` becomes, as the lines of a cell. */
const block = (...code: string[]): string[] => [BEGIN, ...code, END];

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
      assert.equal(mergeCode(source, code, adopt, size), expected);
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
      const once = mergeCode(user, first, false);
      assert.ok(once !== null);
      assert.equal(userCode(once, size), user);
      assert.equal(
        mergeCode(once, 'second', false, size),
        cell(user, ...block('second'))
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
      assert.equal(userCode(source), expected);
    });
  }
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
      assert.deepEqual(writeCell(source, code, adopt, size, names), {
        text,
        code: written
      });
    });
  }

  it('a step and its undo give the user back the exact cell', () => {
    const first = writeCell(USER, STEP, true, undefined, naming);
    assert.ok(first.text !== null);
    const undone = writeCell(first.text, '', false, blockSize(STEP), naming);
    assert.equal(undone.text, USER);
  });
});
