// The live code export in a notebook cell: a block between two marker lines,
// written below the user's own code. Pure text functions, free of JupyterLab,
// so that node's own test runner can check them.

export const BLOCK_BEGIN = '# frondwise: begin';
export const BLOCK_END = '# frondwise: end';

/** A cell's lines around its marked block (`block` is null without one). */
export interface ICellParts {
  before: string[];
  block: string[] | null;
  after: string[];
}

/** How many lines `code` takes in a block: what `splitCell` takes as `size`. */
export function blockSize(code: string): number {
  return code.split('\n').length;
}

/** The line numbers of the block's begin and end markers, or -1s. */
function findBlock(lines: string[], size?: number): [number, number] {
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
 * A cell's lines, split around the marked block: the last end marker that
 * follows a begin marker, with the closest begin marker above it. A marker
 * line left alone by an edit of the user is plain text.
 *
 * `size`, when known, is the `blockSize` of the code last written into the
 * cell. The last begin marker with an end marker exactly that far below it
 * is then taken first: code with a line of its own that reads like a marker
 * (a comment or a line of a multi-line string in a formula) stays inside its
 * block.
 */
export function splitCell(source: string, size?: number): ICellParts {
  const lines = source.split('\n');
  const [begin, end] = findBlock(lines, size);
  if (begin < 0) {
    return { before: lines, block: null, after: [] };
  }
  return {
    before: lines.slice(0, begin),
    block: lines.slice(begin + 1, end),
    after: lines.slice(end + 1)
  };
}

function withoutTrailingBlankLines(lines: string[]): string[] {
  const out = lines.slice();
  while (out.length > 0 && out[out.length - 1].trim() === '') {
    out.pop();
  }
  return out;
}

/**
 * The user's own code in a cell: everything outside the marked block
 * (`size` as for `splitCell`).
 */
export function userCode(source: string, size?: number): string {
  const parts = splitCell(source, size);
  return withoutTrailingBlankLines([...parts.before, ...parts.after]).join(
    '\n'
  );
}

/**
 * The cell's new text for `code`, or null when the cell stays as it is.
 *
 * With `adopt`, a block already in the cell was written by an earlier
 * interface (the cell was run again): its lines become plain code of the
 * cell, so that what they did stays reproducible, and the new block follows.
 * `size` is as for `splitCell`.
 */
export function mergeCode(
  source: string,
  code: string,
  adopt: boolean,
  size?: number
): string | null {
  const parts = splitCell(source, size);
  const ownBlock = parts.block !== null && !adopt;
  let lines: string[];
  if (code === '') {
    if (!ownBlock) {
      return null;
    }
    lines = [...withoutTrailingBlankLines(parts.before), ...parts.after];
  } else {
    const block = [BLOCK_BEGIN, ...code.split('\n'), BLOCK_END];
    if (ownBlock) {
      lines = [...parts.before, ...block, ...parts.after];
    } else {
      const all =
        parts.block === null
          ? parts.before
          : [...parts.before, ...parts.block, ...parts.after];
      lines = [...withoutTrailingBlankLines(all), ...block];
    }
  }
  const result = lines.join('\n');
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

/** The cell's lines outside its own block, by their line numbers. */
function userLineNumbers(
  lines: string[],
  adopt: boolean,
  size?: number
): number[] {
  const [begin, end] = adopt ? [-1, -1] : findBlock(lines, size);
  const numbers: number[] = [];
  for (let i = 0; i < lines.length; i++) {
    if (begin < 0 || i < begin || i > end) {
      numbers.push(i);
    }
  }
  return numbers;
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
  adopt: boolean,
  size?: number,
  naming?: INaming
): { text: string | null; code: string } {
  let named = source;
  if (naming && naming.user !== '' && naming.named !== '') {
    const [from, to] =
      code === '' ? [naming.named, naming.user] : [naming.user, naming.named];
    const lines = source.split('\n');
    const numbers = userLineNumbers(lines, adopt, size);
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
  const merged = mergeCode(named, code, adopt, size);
  const text = merged ?? (named !== source ? named : null);
  return { text, code };
}
