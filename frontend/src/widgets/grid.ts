import { DOMWidgetModel, DOMWidgetView } from '@jupyter-widgets/base';

import { getApplication } from '../application';
import { blockSize, IPlace, userCode, writeCell } from './code_block';
import { frondwiseDefaults } from './common';
import {
  columnView,
  offsetsOf,
  rowsHeight,
  rowView,
  windowToRequest
} from './grid_viewport';
import { IGridWindow, isKernelMessage, sendToKernel } from './messages';

/**
 * The grid of a frame's interface: a table that scrolls through every row
 * and column of the frame, and the carrier of the live code export.
 *
 * The kernel sends `{type: 'frw_live_code_export', code_export, block_key,
 * cell_keys, ...}` after every change of a frame's history, and for a frame
 * that "Load data" opened in a tab as soon as it loads; the blocks of such
 * frames come through the grid of the frame the cell displayed. The model
 * writes the code into the notebook cell whose output shows the grid, as the
 * block between two marker lines that carry `block_key`. Only that block is
 * ever replaced: the user's own lines and the blocks of the other frames of
 * the interface (`cell_keys`) or of other interfaces in the cell stay, the
 * cell is never left empty and never executed.
 */

/** The parts of a JupyterLab cell the grid uses. */
interface ICellLike {
  node: HTMLElement;
  model: {
    sharedModel: { getSource(): string; setSource(source: string): void };
    getMetadata?(key: string): any;
    setMetadata?(key: string, value: any): void;
  };
}

/** The notebook cell whose DOM holds `element`, if any. */
function findCell(element: HTMLElement): ICellLike | null {
  const application = getApplication();
  if (!application || !element.isConnected) {
    return null;
  }
  for (const widget of application.shell.widgets('main')) {
    const notebook = (widget as any).content;
    const cells = notebook && notebook.widgets;
    if (!cells || !widget.node.contains(element)) {
      continue;
    }
    for (const cell of cells as ICellLike[]) {
      if (cell.node.contains(element) && cell.model && cell.model.sharedModel) {
        return cell;
      }
    }
  }
  return null;
}

/**
 * The cell writes of all grids, one after the other: each reads the cell as
 * the one before left it. Blocks of one cell often arrive back to back (a
 * loaded frame's block, then the displayed frame's, which keeps the cell
 * ending with its frame), and a cell may show the grids of several
 * interfaces.
 */
let cellWrites: Promise<void> = Promise.resolve();

/** The grids that have written a block, with their keys, while they live. */
const writers = new Map<FrwGridModel, string[]>();

/** Whether a view of `model` is in `cell`. */
async function isShownIn(
  model: DOMWidgetModel,
  cell: ICellLike
): Promise<boolean> {
  for (const promise of Object.values(model.views ?? {})) {
    const view = await promise;
    if (cell.node.contains(view.el)) {
      return true;
    }
  }
  return false;
}

/** The block keys of the interfaces that `cell` shows now. */
async function liveKeys(cell: ICellLike): Promise<string[]> {
  const keys: string[] = [];
  for (const [model, own] of writers) {
    if (await isShownIn(model, cell)) {
      keys.push(...own);
    }
  }
  return keys;
}

export class FrwGridModel extends DOMWidgetModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...frondwiseDefaults('FrwGridModel', 'FrwGridView'),
      columns: [],
      dtypes: [],
      numbers: [],
      row_count: 0,
      frame: 0,
      first_window_json: '{}'
    };
  }

  initialize(attributes: Backbone.ObjectHash, options: any): void {
    super.initialize(attributes, options);
    this.on('msg:custom', (content: unknown) => {
      cellWrites = cellWrites
        .then(() => this.handleMessage(content))
        .catch(error =>
          console.error('frondwise: the cell was not written', error)
        );
    });
    this.once('destroy', () => writers.delete(this));
  }

  private async cell(): Promise<ICellLike | null> {
    for (const promise of Object.values(this.views ?? {})) {
      const view = await promise;
      const cell = findCell(view.el);
      if (cell) {
        return cell;
      }
    }
    return null;
  }

  private async handleMessage(content: unknown): Promise<void> {
    if (!isKernelMessage(content, 'frw_live_code_export')) {
      return;
    }
    const cell = await this.cell();
    if (!cell) {
      return;
    }
    const key = String(content.block_key ?? '');
    const order = Array.isArray(content.cell_keys)
      ? content.cell_keys.map(String)
      : [key];
    if (key !== '') {
      writers.set(this, order);
    }
    const meta = cell.model.getMetadata
      ? cell.model.getMetadata('frondwise')
      : undefined;
    const live = [...order, ...(await liveKeys(cell))];
    // A kernel that sends no key writes the one block without a key, which is
    // this grid's while the cell's metadata names it.
    if (key === '' && meta && meta.grid === this.model_id) {
      live.push('');
    }
    const place: IPlace = { key, live, order };
    // The size of the block without a key last written, by an earlier run.
    const size = typeof meta?.lines === 'number' ? meta.lines : undefined;
    const shared = cell.model.sharedModel;
    const source = shared.getSource();
    if (!content.initial_user_code) {
      this.reportUserCode(source, place, size);
    }
    const { text, code: written } = writeCell(
      source,
      String(content.code_export ?? ''),
      place,
      size,
      {
        user: String(content.initial_user_code ?? ''),
        named: String(content.named_user_code ?? ''),
        definition: String(content.name_definition ?? '')
      }
    );
    if (text !== null) {
      shared.setSource(text);
    }
    if (key === '' && written !== '' && cell.model.setMetadata) {
      cell.model.setMetadata('frondwise', {
        grid: this.model_id,
        lines: blockSize(written)
      });
    }
  }

  /**
   * Tell the kernel, once, the cell's code before this interface wrote into
   * it: all of it, or all but this interface's own block. Sent as soon as a
   * view of the grid is in its cell, so that the first step's code can bind
   * a frame's name from the cell's own code; at the latest with the first
   * code export.
   */
  reportUserCode(source: string, place: IPlace, size?: number): void {
    if (this.reportedUserCode) {
      return;
    }
    this.reportedUserCode = true;
    const code = userCode(source, place, size);
    sendToKernel(this, { type: 'frw_initial_user_code', code });
  }

  /** `reportUserCode` for the cell that shows `view`, if it is in one. */
  async reportUserCodeOf(view: DOMWidgetView): Promise<void> {
    const cell = findCell(view.el);
    if (!cell || this.reportedUserCode) {
      return;
    }
    const meta = cell.model.getMetadata
      ? cell.model.getMetadata('frondwise')
      : undefined;
    if (meta && meta.grid === this.model_id) {
      return;
    }
    // The blocks of the interfaces the cell shows are not the user's.
    const live = await liveKeys(cell);
    const source = cell.model.sharedModel.getSource();
    this.reportUserCode(source, { key: '', live });
  }

  private reportedUserCode = false;
}

/** The width of a column, in characters, before and after its cells are seen. */
const MIN_CHARS = 4;
const MAX_CHARS = 40;
/** Horizontal padding and border of a cell, in pixels. */
const CELL_PADDING = 17;
/** How long an unanswered window request holds the next one back. */
const REQUEST_TIMEOUT_MS = 5000;
/** How many windows a view keeps. */
const KEPT_WINDOWS = 8;

function parseWindow(text: string): IGridWindow | null {
  try {
    const value = JSON.parse(text);
    return value && Array.isArray(value.rows) ? (value as IGridWindow) : null;
  } catch {
    return null;
  }
}

/** A first guess of a column's width before any of its cells are seen. */
function guessedChars(name: string, dtype: string, number: boolean): number {
  const cells = number
    ? 10
    : dtype.startsWith('datetime')
      ? 19
      : dtype === 'bool'
        ? 5
        : 12;
  return clampChars(Math.max(name.length, dtype.length, cells));
}

function clampChars(chars: number): number {
  return Math.min(MAX_CHARS, Math.max(MIN_CHARS, chars));
}

/**
 * The view: a scroller over a spacer as large as the whole frame, and in it
 * a table of only the rows and columns on screen, placed where they are.
 * Cells come from the windows the kernel sent: the first with the frame, the
 * others on request as the user scrolls. A new frame drops the windows and
 * scrolls back to the top left.
 */
export class FrwGridView extends DOMWidgetView {
  render(): void {
    super.render();
    this.el.classList.add('frondwise-grid');
    this.scroller = document.createElement('div');
    this.scroller.classList.add('frondwise-grid-scroller');
    this.spacer = document.createElement('div');
    this.spacer.classList.add('frondwise-grid-spacer');
    this.scroller.appendChild(this.spacer);
    this.footer = document.createElement('div');
    this.footer.classList.add('frondwise-grid-footer');
    this.el.appendChild(this.scroller);
    this.el.appendChild(this.footer);
    this.scroller.addEventListener('scroll', () => this.scheduleDraw(), {
      passive: true
    });
    this.scroller.addEventListener('mouseup', () => this.reportHighlight());
    // A size change, or coming back into view (JupyterLab hides outputs
    // while it switches themes), draws again at the scroll position then.
    this.resizeObserver = new ResizeObserver(() => this.scheduleDraw());
    this.resizeObserver.observe(this.scroller);
    this.visibilityObserver = new IntersectionObserver(() =>
      this.scheduleDraw()
    );
    this.visibilityObserver.observe(this.scroller);
    this.listenTo(this.model, 'change', this.frameChanged);
    this.listenTo(this.model, 'msg:custom', this.windowArrived);
    this.resetFrame();
    void this.displayed.then(() =>
      (this.model as FrwGridModel).reportUserCodeOf(this)
    );
  }

  remove(): any {
    this.resizeObserver?.disconnect();
    this.visibilityObserver?.disconnect();
    if (this.drawRequest) {
      cancelAnimationFrame(this.drawRequest);
    }
    return super.remove();
  }

  private frameChanged(): void {
    const changed = this.model.changedAttributes() || {};
    if (
      'frame' in changed ||
      'first_window_json' in changed ||
      'columns' in changed ||
      'row_count' in changed
    ) {
      this.resetFrame();
    }
  }

  /** A new frame: its first window, its columns' widths, scrolled to the top. */
  private resetFrame(): void {
    this.frame = this.model.get('frame') ?? 0;
    const first = parseWindow(this.model.get('first_window_json') ?? '{}');
    this.windows = first && first.frame === this.frame ? [first] : [];
    this.pending = null;
    this.indexChars = 0;
    const columns: string[] = this.model.get('columns') ?? [];
    const dtypes: string[] = this.model.get('dtypes') ?? [];
    const numbers: boolean[] = this.model.get('numbers') ?? [];
    this.chars = columns.map((name, i) =>
      guessedChars(String(name), String(dtypes[i] ?? ''), !!numbers[i])
    );
    this.sized = columns.map(() => false);
    this.charWidth = 0;
    for (const window of this.windows) {
      this.sizeColumns(window);
    }
    this.scroller.scrollTop = 0;
    this.scroller.scrollLeft = 0;
    this.draw();
  }

  /** Columns seen for the first time take the width of their texts, once. */
  private sizeColumns(window: IGridWindow): void {
    const columns: string[] = this.model.get('columns') ?? [];
    const dtypes: string[] = this.model.get('dtypes') ?? [];
    for (let c = window.column_start; c < window.column_stop; c++) {
      if (this.sized[c] || window.rows.length === 0) {
        continue;
      }
      let chars = Math.max(
        String(columns[c] ?? '').length,
        String(dtypes[c] ?? '').length
      );
      for (const row of window.rows) {
        chars = Math.max(chars, (row[c - window.column_start] ?? '').length);
      }
      this.chars[c] = clampChars(chars);
      this.sized[c] = true;
    }
    const rowCount: number = this.model.get('row_count') ?? 0;
    let indexChars = Math.max(this.indexChars, String(rowCount).length, 2);
    for (const label of window.index) {
      indexChars = Math.max(indexChars, label.length);
    }
    this.indexChars = Math.min(MAX_CHARS, indexChars);
    this.offsets = [];
  }

  private windowArrived(content: unknown): void {
    if (!isKernelMessage(content, 'frw_grid_window')) {
      return;
    }
    if (this.pending && content.request === this.pending.request) {
      this.pending = null;
    }
    const window = parseWindow(content.window_json);
    if (
      content.frame !== this.frame ||
      !window ||
      window.frame !== this.frame
    ) {
      return;
    }
    this.windows.unshift(window);
    this.windows.length = Math.min(this.windows.length, KEPT_WINDOWS);
    this.sizeColumns(window);
    this.draw();
  }

  private scheduleDraw(): void {
    if (!this.drawRequest) {
      this.drawRequest = requestAnimationFrame(() => {
        this.drawRequest = 0;
        this.draw();
      });
    }
  }

  /** The text of cell (row, column), or null while no window holds it. */
  private cell(row: number, column: number): string | null {
    for (const w of this.windows) {
      if (
        row >= w.row_start &&
        row < w.row_stop &&
        column >= w.column_start &&
        column < w.column_stop
      ) {
        return w.rows[row - w.row_start]?.[column - w.column_start] ?? '';
      }
    }
    return null;
  }

  private indexLabel(row: number): string | null {
    for (const w of this.windows) {
      if (row >= w.row_start && row < w.row_stop && w.index.length > 0) {
        return w.index[row - w.row_start] ?? '';
      }
    }
    return null;
  }

  /** The width of one character of the table's font, measured once per frame. */
  private measureCharWidth(): number {
    if (!this.charWidth) {
      const probe = document.createElement('span');
      probe.classList.add('frondwise-grid-probe');
      probe.textContent = '0'.repeat(20);
      this.spacer.appendChild(probe);
      const width = probe.getBoundingClientRect().width / 20;
      probe.remove();
      if (width > 0) {
        this.charWidth = width;
      }
    }
    return this.charWidth || 7.8;
  }

  /** Draws the rows and columns on screen; asks for what no window holds. */
  draw(): void {
    const columns: string[] = this.model.get('columns') ?? [];
    const dtypes: string[] = this.model.get('dtypes') ?? [];
    const numbers: boolean[] = this.model.get('numbers') ?? [];
    const rowCount: number = this.model.get('row_count') ?? 0;
    const charWidth = this.measureCharWidth();
    if (
      this.offsets.length !== columns.length + 1 ||
      this.offsetsCharWidth !== charWidth
    ) {
      this.offsets = offsetsOf(
        this.chars.map(c => Math.ceil(c * charWidth) + CELL_PADDING)
      );
      this.offsetsCharWidth = charWidth;
    }
    const indexWidth = Math.ceil(this.indexChars * charWidth) + CELL_PADDING;
    const spacerWidth = indexWidth + this.offsets[this.offsets.length - 1];
    this.spacer.style.width = `${spacerWidth}px`;
    this.spacer.style.height = `${this.headerHeight + rowsHeight(rowCount)}px`;
    if (this.scroller.clientHeight === 0) {
      // Not laid out (hidden, or not yet in the page): there is no screen
      // to fill, and a scroll position read now is not the user's.
      return;
    }

    const rows = rowView(
      this.scroller.scrollTop,
      this.scroller.clientHeight,
      this.headerHeight,
      rowCount
    );
    const shown = columnView(
      this.offsets,
      this.scroller.scrollLeft,
      this.scroller.clientWidth - indexWidth
    );

    const table = document.createElement('table');
    table.classList.add('frondwise-grid-table');
    table.style.top = `${Math.max(0, this.scroller.scrollTop - rows.offset)}px`;
    table.style.left = `${this.offsets[shown.first] ?? 0}px`;
    const colgroup = table.appendChild(document.createElement('colgroup'));
    colgroup.appendChild(document.createElement('col')).style.width =
      `${indexWidth}px`;
    let tableWidth = indexWidth;
    for (let c = shown.first; c < shown.stop; c++) {
      const width = this.offsets[c + 1] - this.offsets[c];
      colgroup.appendChild(document.createElement('col')).style.width =
        `${width}px`;
      tableWidth += width;
    }
    table.style.width = `${tableWidth}px`;

    // Every value goes into the table as text, never as markup.
    const head = table.createTHead().insertRow();
    head
      .appendChild(document.createElement('th'))
      .classList.add('frondwise-grid-corner');
    for (let c = shown.first; c < shown.stop; c++) {
      const th = document.createElement('th');
      const label = document.createElement('div');
      label.classList.add('frondwise-grid-column-name');
      label.textContent = columns[c];
      const type = document.createElement('div');
      type.classList.add('frondwise-grid-dtype');
      type.textContent = dtypes[c] ?? '';
      th.append(label, type);
      th.title = columns[c];
      if (numbers[c]) {
        th.classList.add('frondwise-grid-number');
      }
      head.appendChild(th);
    }
    const body = table.createTBody();
    let missing = false;
    for (let r = rows.first; r < rows.stop; r++) {
      const tr = body.insertRow();
      const th = document.createElement('th');
      const label = this.indexLabel(r);
      th.textContent = label ?? '';
      tr.appendChild(th);
      for (let c = shown.first; c < shown.stop; c++) {
        const td = tr.insertCell();
        const text = this.cell(r, c);
        if (text === null) {
          missing = true;
          td.classList.add('frondwise-grid-pending');
        } else {
          td.textContent = text;
          if (text.length > this.chars[c]) {
            td.title = text;
          }
        }
        td.dataset.column = String(c);
        if (numbers[c]) {
          td.classList.add('frondwise-grid-number');
        }
      }
    }
    this.spacer.replaceChildren(table);
    const headerHeight = table.tHead?.getBoundingClientRect().height ?? 0;
    if (headerHeight > 0 && Math.abs(headerHeight - this.headerHeight) > 0.5) {
      // The header's height is known once it is drawn: place the rows again.
      this.headerHeight = headerHeight;
      this.scheduleDraw();
    }
    this.footer.textContent =
      rows.stop - rows.first < rowCount
        ? `Rows ${(rows.first + 1).toLocaleString()}–${rows.stop.toLocaleString()} of ${rowCount.toLocaleString()}, ${columns.length.toLocaleString()} columns`
        : `${rowCount.toLocaleString()} rows, ${columns.length.toLocaleString()} columns`;
    if (missing) {
      this.request(rows, shown, rowCount, columns.length);
    }
  }

  /**
   * Text highlighted inside one cell goes to the kernel with the position of
   * the cell's column; the kernel suggests steps for it. A selection over
   * several cells is no highlight.
   */
  private reportHighlight(): void {
    const selection = document.getSelection();
    if (!selection || selection.isCollapsed || selection.rangeCount === 0) {
      return;
    }
    const cellOf = (node: Node | null): HTMLTableCellElement | null => {
      const element = node instanceof Element ? node : node?.parentElement;
      return element?.closest('td') ?? null;
    };
    const cell = cellOf(selection.anchorNode);
    if (
      !cell ||
      cell !== cellOf(selection.focusNode) ||
      !this.scroller.contains(cell)
    ) {
      return;
    }
    const column = Number(cell.dataset.column);
    const text = selection.toString();
    if (!Number.isInteger(column) || text.length === 0) {
      return;
    }
    sendToKernel(this, {
      type: 'frw_text_highlight',
      column_index: column,
      text
    });
  }

  /** Asks the kernel for the window around what is on screen, one at a time. */
  private request(
    rows: { first: number; stop: number },
    columns: { first: number; stop: number },
    rowCount: number,
    columnCount: number
  ): void {
    const now = Date.now();
    if (this.pending && now - this.pending.time < REQUEST_TIMEOUT_MS) {
      // The answer draws again, and asks again for what is then on screen.
      return;
    }
    const range = windowToRequest(rows, columns, rowCount, columnCount);
    const request = ++this.lastRequest;
    this.pending = { request, time: now };
    sendToKernel(this, {
      type: 'frw_grid_window',
      frame: this.frame,
      request,
      row_start: range.rowStart,
      row_stop: range.rowStop,
      column_start: range.columnStart,
      column_stop: range.columnStop
    });
  }

  scroller: HTMLDivElement;
  spacer: HTMLDivElement;
  footer: HTMLDivElement;
  private resizeObserver: ResizeObserver | null = null;
  private visibilityObserver: IntersectionObserver | null = null;
  private drawRequest = 0;
  private frame = 0;
  private windows: IGridWindow[] = [];
  /** Each column's width in characters, and whether its cells set it. */
  private chars: number[] = [];
  private sized: boolean[] = [];
  private indexChars = 0;
  private offsets: number[] = [];
  private offsetsCharWidth = 0;
  private charWidth = 0;
  private headerHeight = 40;
  private pending: { request: number; time: number } | null = null;
  private lastRequest = 0;
}
