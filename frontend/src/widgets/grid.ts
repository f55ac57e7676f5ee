import type { JupyterFrontEnd } from '@jupyterlab/application';
import { DOMWidgetModel, DOMWidgetView } from '@jupyter-widgets/base';

import { frondwiseDefaults } from './common';

/**
 * The grid of a frame's interface: a scrollable table of the frame's first
 * rows and all its columns, and the carrier of the live code export.
 *
 * The kernel sends `{type: 'frw_live_code_export', code_export, ...}` after
 * every change of the frame's history. The model writes the code into the
 * notebook cell whose output shows the grid, as a block between two marker
 * lines. Only that block is ever replaced: the user's own lines in the cell
 * stay, the cell is never left empty and never executed.
 */

export const BLOCK_BEGIN = '# frondwise: begin';
export const BLOCK_END = '# frondwise: end';

let application: JupyterFrontEnd | null = null;

/** The application whose notebooks hold the grids (set by the plugin). */
export function setApplication(app: JupyterFrontEnd): void {
  application = app;
}

interface CellParts {
  before: string[];
  block: string[] | null;
  after: string[];
}

/**
 * A cell's lines, split around the marked block: the last end marker that
 * follows a begin marker, with the closest begin marker above it. A marker
 * line left alone by an edit of the user is plain text.
 */
export function splitCell(source: string): CellParts {
  const lines = source.split('\n');
  let open = -1;
  let begin = -1;
  let end = -1;
  for (let i = 0; i < lines.length; i++) {
    const text = lines[i].trim();
    if (text === BLOCK_BEGIN) {
      open = i;
    } else if (text === BLOCK_END && open >= 0) {
      begin = open;
      end = i;
      open = -1;
    }
  }
  if (begin < 0) {
    return { before: lines, block: null, after: [] };
  }
  return {
    before: lines.slice(0, begin),
    block: lines.slice(begin + 1, end),
    after: lines.slice(end + 1),
  };
}

function withoutTrailingBlankLines(lines: string[]): string[] {
  const out = lines.slice();
  while (out.length > 0 && out[out.length - 1].trim() === '') {
    out.pop();
  }
  return out;
}

/** The user's own code in a cell: everything outside the marked block. */
export function userCode(source: string): string {
  const parts = splitCell(source);
  return withoutTrailingBlankLines([...parts.before, ...parts.after]).join('\n');
}

/**
 * The cell's new text for `code`, or null when the cell stays as it is.
 *
 * With `adopt`, a block already in the cell was written by an earlier
 * interface (the cell was run again): its lines become plain code of the
 * cell, so that what they did stays reproducible, and the new block follows.
 */
export function mergeCode(source: string, code: string, adopt: boolean): string | null {
  const parts = splitCell(source);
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

/** The parts of a JupyterLab cell the grid uses. */
interface CellLike {
  node: HTMLElement;
  model: {
    sharedModel: { getSource(): string; setSource(source: string): void };
    getMetadata?(key: string): any;
    setMetadata?(key: string, value: any): void;
  };
}

/** The notebook cell whose DOM holds `element`, if any. */
function findCell(element: HTMLElement): CellLike | null {
  if (!application || !element.isConnected) {
    return null;
  }
  for (const widget of application.shell.widgets('main')) {
    const notebook = (widget as any).content;
    const cells = notebook && notebook.widgets;
    if (!cells || !widget.node.contains(element)) {
      continue;
    }
    for (const cell of cells as CellLike[]) {
      if (cell.node.contains(element) && cell.model && cell.model.sharedModel) {
        return cell;
      }
    }
  }
  return null;
}

export class FrwGridModel extends DOMWidgetModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...frondwiseDefaults('FrwGridModel', 'FrwGridView'),
      columns: [],
      dtypes: [],
      index: [],
      rows_json: '[]',
      row_count: 0,
    };
  }

  initialize(attributes: Backbone.ObjectHash, options: any): void {
    super.initialize(attributes, options);
    this.on('msg:custom', (content: any) => {
      void this.handleMessage(content);
    });
  }

  private async cell(): Promise<CellLike | null> {
    for (const promise of Object.values(this.views ?? {})) {
      const view = await promise;
      const cell = findCell(view.el);
      if (cell) {
        return cell;
      }
    }
    return null;
  }

  private async handleMessage(content: any): Promise<void> {
    if (!content || content.type !== 'frw_live_code_export') {
      return;
    }
    const cell = await this.cell();
    if (!cell) {
      return;
    }
    const shared = cell.model.sharedModel;
    const source = shared.getSource();
    const meta = cell.model.getMetadata ? cell.model.getMetadata('frondwise') : undefined;
    const adopt = !(meta && meta.grid === this.model_id);
    if (!content.initial_user_code && !this.reportedUserCode) {
      // The cell's code before this interface wrote into it: all of it, or
      // all but this interface's own block.
      this.reportedUserCode = true;
      const code = adopt ? source : userCode(source);
      this.send({ type: 'frw_initial_user_code', code }, {});
    }
    const code = String(content.code_export ?? '');
    const merged = mergeCode(source, code, adopt);
    if (merged !== null) {
      shared.setSource(merged);
    }
    if (code !== '' && cell.model.setMetadata) {
      cell.model.setMetadata('frondwise', { grid: this.model_id });
    }
  }

  private reportedUserCode = false;
}

export class FrwGridView extends DOMWidgetView {
  render(): void {
    super.render();
    this.el.classList.add('frondwise-grid');
    this.scroller = document.createElement('div');
    this.scroller.classList.add('frondwise-grid-scroller');
    this.footer = document.createElement('div');
    this.footer.classList.add('frondwise-grid-footer');
    this.el.appendChild(this.scroller);
    this.el.appendChild(this.footer);
    this.listenTo(
      this.model,
      'change:columns change:dtypes change:index change:rows_json change:row_count',
      this.drawTable
    );
    this.drawTable();
  }

  /** Every value goes into the table as text, never as markup. */
  drawTable(): void {
    const columns: string[] = this.model.get('columns') ?? [];
    const dtypes: string[] = this.model.get('dtypes') ?? [];
    const index: string[] = this.model.get('index') ?? [];
    let rows: string[][] = [];
    try {
      rows = JSON.parse(this.model.get('rows_json') ?? '[]');
    } catch {
      rows = [];
    }
    const rowCount: number = this.model.get('row_count') ?? 0;

    const table = document.createElement('table');
    table.classList.add('frondwise-grid-table');
    const head = table.createTHead().insertRow();
    head.appendChild(document.createElement('th')).classList.add('frondwise-grid-corner');
    columns.forEach((name, i) => {
      const th = document.createElement('th');
      const label = document.createElement('div');
      label.classList.add('frondwise-grid-column-name');
      label.textContent = name;
      const type = document.createElement('div');
      type.classList.add('frondwise-grid-dtype');
      type.textContent = dtypes[i] ?? '';
      th.appendChild(label);
      th.appendChild(type);
      th.title = name;
      head.appendChild(th);
    });
    const body = table.createTBody();
    rows.forEach((row, r) => {
      const tr = body.insertRow();
      const th = document.createElement('th');
      th.textContent = index[r] ?? '';
      tr.appendChild(th);
      for (const value of row) {
        tr.insertCell().textContent = value;
      }
    });
    this.scroller.replaceChildren(table);
    this.footer.textContent =
      rows.length < rowCount
        ? `First ${rows.length.toLocaleString()} of ${rowCount.toLocaleString()} rows, ${columns.length.toLocaleString()} columns`
        : `${rowCount.toLocaleString()} rows, ${columns.length.toLocaleString()} columns`;
  }

  scroller: HTMLDivElement;
  footer: HTMLDivElement;
}
