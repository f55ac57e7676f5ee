// The live code export in a notebook cell: each interface that writes into
// the cell (each frame manager) owns one block between two marker lines that
// carry its key, below the user's own code. Pure text functions, free of
// JupyterLab, so that node's own test runner can check them.

export const BLOCK_BEGIN = '# frondwise: begin';
export const BLOCK_END = '# frondwise: end';

/** The marker lines of the block with `key` ('' for markers without a key). */
export function beginMarker(key: string): string {
  return key === '' ? BLOCK_BEGIN : `${BLOCK_BEGIN} ${key}`;
}
export function endMarker(key: string): string {
  return key === '' ? BLOCK_END : `${BLOCK_END} ${key}`;
}

/** A marker line's kind and key ('' without one), or null for other lines. */
function markerOf(line: string): { begin: boolean; key: string } | null {
  const match = /^# frondwise: (begin|end)(?:\s+(\S+))?$/.exec(line.trim());
  return match ? { begin: match[1] === 'begin', key: match[2] ?? '' } : null;
}

/** A block of a cell: its key and the line numbers of its two markers. */
export interface IBlock {
  key: string;
  begin: number;
  end: number;
}

/** How many lines `code` takes in a block: what `findBlocks` takes as `size`. */
export function blockSize(code: string): number {
  return code.split('\n').length;
}

/**
 * The line numbers of the block without a key, or -1s: the last end marker
 * that follows a begin marker, with the closest begin marker above it. With
 * `size`, the last begin marker with an end marker exactly that far below it
 * is taken first.
 */
function findUnkeyedBlock(lines: string[], size?: number): [number, number] {
  const isBegin = (i: number): boolean => lines[i].trim() === BLOCK_BEGIN;
  const isEnd = (i: number): boolean => lines[i].trim() === BLOCK_END;
  if (size !== undefined) {
    for (let i = lines.length - size - 2; i >= 0; i--) {
      if (isBegin(i) && isEnd(i + size + 1)) {
        return [i, i + size + 1];
      }
    }
  }
  let open = -1;
  let found: [number, number] = [-1, -1];
  for (let i = 0; i < lines.length; i++) {
    if (isBegin(i)) {
      open = i;
    } else if (isEnd(i) && open >= 0) {
      found = [open, i];
      open = -1;
    }
  }
  return found;
}

/**
 * The marked blocks of a cell's lines, top to bottom. A block with a key
 * runs from its begin marker to the next end marker with the same key; a
 * marker line left alone by an edit of the user is plain text, and so is a
 * line inside a block that reads like a marker of another key.
 *
 * Cells written before blocks had keys hold at most one block without a key,
 * found among the lines outside keyed blocks as it was then: `size`, when
 * known, is the `blockSize` of the code last written into it, which keeps a
 * line of its code that reads like a marker (a comment or a line of a
 * multi-line string in a formula) inside the block.
 */
export function findBlocks(lines: string[], size?: number): IBlock[] {
  const blocks: IBlock[] = [];
  const outside = lines.slice();
  for (let i = 0; i < lines.length; i++) {
    const begin = markerOf(lines[i]);
    if (!begin || !begin.begin || begin.key === '') {
      continue;
    }
    for (let j = i + 1; j < lines.length; j++) {
      const end = markerOf(lines[j]);
      if (end && !end.begin && end.key === begin.key) {
        blocks.push({ key: begin.key, begin: i, end: j });
        outside.fill('', i, j + 1);
        i = j;
        break;
      }
    }
  }
  const [begin, end] = findUnkeyedBlock(outside, size);
  if (begin >= 0) {
    blocks.push({ key: '', begin, end });
  }
  return blocks.sort((a, b) => a.begin - b.begin);
}

function withoutTrailingBlankLines(lines: string[]): string[] {
  const out = lines.slice();
  while (out.length > 0 && out[out.length - 1].trim() === '') {
    out.pop();
  }
  return out;
}

/**
 * Which block of a cell is written, and which stay.
 *
 * `key` is the written block's key. The blocks whose keys are in `live`
 * (those of the same interface and of any other interface the cell shows
 * now) stay as they are; every other block was written by an earlier run of
 * the cell: its lines become plain code of the cell, so that what they did
 * stays reproducible. A block with a key is always its writer's own; the
 * block without a key ('') is the writer's only while `live` holds ''.
 *
 * `order` lists the interface's keys in the order their blocks stand: a new
 * block goes right above the first block of a key that follows its own
 * there, else below everything.
 */
export interface IPlace {
  key: string;
  live: string[];
  order?: string[];
}

function isLive(place: IPlace, key: string): boolean {
  return place.live.includes(key) || (key !== '' && key === place.key);
}

/** The cell's lines outside the blocks that stay, by their line numbers. */
function userLineNumbers(
  lines: string[],
  place: IPlace,
  size?: number
): number[] {
  const kept = findBlocks(lines, size).filter(b => isLive(place, b.key));
  const numbers: number[] = [];
  for (let i = 0; i < lines.length; i++) {
    if (!kept.some(b => i >= b.begin && i <= b.end)) {
      numbers.push(i);
    }
  }
  return numbers;
}

/**
 * The user's own code in a cell: everything outside the blocks that stay
 * (`place` and `size` as for `mergeCode`).
 */
export function userCode(source: string, place: IPlace, size?: number): string {
  const lines = source.split('\n');
  return withoutTrailingBlankLines(
    userLineNumbers(lines, place, size).map(i => lines[i])
  ).join('\n');
}

/**
 * The cell's new text with `code` as the block of `place.key`, or null when
 * the cell stays as it is. The block is written where it stands, or placed
 * as `IPlace` says; empty code takes the block out, with the blank lines
 * above it, and never empties the cell. `size` is as for `findBlocks`.
 */
export function mergeCode(
  source: string,
  code: string,
  place: IPlace,
  size?: number
): string | null {
  const lines = source.split('\n');
  const blocks = findBlocks(lines, size);
  const own = blocks.find(b => b.key === place.key && isLive(place, b.key));
  if (code === '' && !own) {
    return null;
  }
  const written =
    code === ''
      ? []
      : [beginMarker(place.key), ...code.split('\n'), endMarker(place.key)];
  const order = place.order ?? [];
  const rank = order.indexOf(place.key);
  const above =
    own || rank < 0
      ? undefined
      : blocks.find(b => isLive(place, b.key) && order.indexOf(b.key) > rank);
  let out: string[] = [];
  let next = 0;
  for (const block of blocks) {
    out.push(...lines.slice(next, block.begin));
    next = block.end + 1;
    if (block === own) {
      out = code === '' ? withoutTrailingBlankLines(out) : out;
      out.push(...written);
    } else if (isLive(place, block.key)) {
      out.push(...(block === above ? written : []));
      out.push(...lines.slice(block.begin, next));
    } else {
      out.push(...lines.slice(block.begin + 1, block.end));
    }
  }
  out.push(...lines.slice(next));
  if (!own && !above) {
    out = [...withoutTrailingBlankLines(out), ...written];
  }
  const result = out.join('\n');
  if (result.trim() === '' || result === source) {
    return null;
  }
  return result;
}

/**
 * What the kernel sends for a frame that the cell displayed as its value,
 * held by no variable: the cell's code as the kernel knows it (`user`), that
 * code with its last expression bound to the frame's name (`named`), and the
 * binding alone (`definition`). All three are empty for any other frame.
 */
export interface INaming {
  user: string;
  named: string;
  definition: string;
}

/** Whether `lines`, without their trailing blank lines, read as `text`. */
function readAs(lines: string[], text: string): boolean {
  const want = withoutTrailingBlankLines(text.split('\n'));
  const have = withoutTrailingBlankLines(lines);
  return want.length === have.length && want.every((l, i) => l === have[i]);
}

/** The first line of `named` that differs from `user`: the bound line. */
function boundLine(naming: INaming): string | undefined {
  const user = naming.user.split('\n');
  return naming.named.split('\n').find((line, i) => line !== user[i]);
}

/**
 * The cell's new text for `code` (null when the cell stays as it is), and
 * the code that its block then holds, as `mergeCode` writes it.
 *
 * With `naming`, the frame's name is bound by the cell's own code, so that
 * the cell runs on a fresh kernel: while the user's lines are still those
 * the kernel knows, their last expression becomes the binding in place
 * (`load()` turns into `df_2 = load()`) and runs once. Where the user has
 * since changed those lines and they hold no binding, the block starts with
 * the binding instead. When the block goes (no code), bound lines that the
 * user left alone go back to what the user wrote.
 */
export function writeCell(
  source: string,
  code: string,
  place: IPlace,
  size?: number,
  naming?: INaming
): { text: string | null; code: string } {
  let named = source;
  if (naming && naming.user !== '' && naming.named !== '') {
    const [from, to] =
      code === '' ? [naming.named, naming.user] : [naming.user, naming.named];
    const lines = source.split('\n');
    const numbers = userLineNumbers(lines, place, size);
    const replacement = to.split('\n');
    const kept = withoutTrailingBlankLines(from.split('\n')).length;
    if (
      readAs(
        numbers.map(i => lines[i]),
        from
      ) &&
      replacement.length === from.split('\n').length
    ) {
      // The two texts differ in one line, never in their trailing blank
      // lines, which the cell may lack.
      replacement.slice(0, kept).forEach((line, k) => {
        lines[numbers[k]] = line;
      });
      named = lines.join('\n');
    } else if (
      code !== '' &&
      !numbers.some(i => lines[i] === boundLine(naming))
    ) {
      code = `${naming.definition}\n${code}`;
    }
  }
  const merged = mergeCode(named, code, place, size);
  const text = merged ?? (named !== source ? named : null);
  return { text, code };
}
