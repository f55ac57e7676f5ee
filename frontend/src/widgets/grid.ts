import { DOMWidgetModel, DOMWidgetView } from '@jupyter-widgets/base';

import { getApplication } from '../application';
import { blockSize, userCode, writeCell } from './code_block';
import { frondwiseDefaults } from './common';
import { isKernelMessage, sendToKernel } from './messages';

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

export class FrwGridModel extends DOMWidgetModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...frondwiseDefaults('FrwGridModel', 'FrwGridView'),
      columns: [],
      dtypes: [],
      index: [],
      rows_json: '[]',
      row_count: 0
    };
  }

  initialize(attributes: Backbone.ObjectHash, options: any): void {
    super.initialize(attributes, options);
    this.on('msg:custom', (content: unknown) => {
      void this.handleMessage(content);
    });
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
    const shared = cell.model.sharedModel;
    const source = shared.getSource();
    const meta = cell.model.getMetadata
      ? cell.model.getMetadata('frondwise')
      : undefined;
    const adopt = !(meta && meta.grid === this.model_id);
    // The size of the block last written, by this interface or an earlier one.
    const size = typeof meta?.lines === 'number' ? meta.lines : undefined;
    if (!content.initial_user_code) {
      this.reportUserCode(source, adopt, size);
    }
    const { text, code: written } = writeCell(
      source,
      String(content.code_export ?? ''),
      adopt,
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
    if (written !== '' && cell.model.setMetadata) {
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
  reportUserCode(source: string, adopt: boolean, size?: number): void {
    if (this.reportedUserCode) {
      return;
    }
    this.reportedUserCode = true;
    const code = adopt ? source : userCode(source, size);
    sendToKernel(this, { type: 'frw_initial_user_code', code });
  }

  /** `reportUserCode` for the cell that shows `view`, if it is in one. */
  reportUserCodeOf(view: DOMWidgetView): void {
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
    this.reportUserCode(cell.model.sharedModel.getSource(), true);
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
    void this.displayed.then(() =>
      (this.model as FrwGridModel).reportUserCodeOf(this)
    );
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
    head
      .appendChild(document.createElement('th'))
      .classList.add('frondwise-grid-corner');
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
