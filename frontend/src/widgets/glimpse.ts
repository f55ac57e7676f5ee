import { DOMWidgetModel, DOMWidgetView } from '@jupyter-widgets/base';
import { BoxModel, BoxView } from '@jupyter-widgets/controls';

import { frondwiseDefaults } from './common';
import { visibleRows } from './glimpse_window';
import { sendToKernel } from './messages';

/**
 * The column overview of a frame: a header row and one compact row per
 * column. The kernel sends every value as finished text; a row is drawn
 * from its traits and redrawn whenever any of them changes. Column names and
 * types are put into the page as text, never as markup.
 *
 * Header and rows share one grid template (see the stylesheet), so that the
 * cells of the rows below a header line up with its captions.
 */

const CAPTIONS: [string, string][] = [
  ['name', 'Column'],
  ['dtype', 'Type'],
  ['unique', 'Unique values'],
  ['missings', 'Missing values']
];

/** The row height in pixels; the stylesheet gives rows exactly this. */
const ROW_HEIGHT = 25;

function cell(kind: string): HTMLDivElement {
  const node = document.createElement('div');
  node.classList.add('frondwise-glimpse-cell', `frondwise-glimpse-${kind}`);
  return node;
}

export class FrwGlimpseHeaderModel extends BoxModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...frondwiseDefaults('FrwGlimpseHeaderModel', 'FrwGlimpseHeaderView')
    };
  }
}

export class FrwGlimpseHeaderView extends BoxView {
  render(): void {
    super.render();
    this.el.classList.add('frondwise-glimpse-grid');
    for (const [kind, caption] of CAPTIONS) {
      const node = cell(kind);
      node.textContent = caption;
      this.el.appendChild(node);
    }
  }
}

export class FrwGlimpseRowModel extends BoxModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...frondwiseDefaults('FrwGlimpseRowModel', 'FrwGlimpseRowView'),
      name: '',
      dtype: '',
      unique_count: '',
      unique_percent: '',
      missings_count: '',
      missings_percent: '',
      loading: false,
      sample_size: ''
    };
  }
}

/** The texts of a row, in GlimpseRow's trait order. */
type RowTexts = [
  string,
  string,
  string,
  string,
  string,
  string,
  boolean,
  string
];

/**
 * The nodes of one row: name, type, the count and share of distinct values,
 * the count and share of missing values. While loading a bar moves along the
 * bottom of the row. User text goes in as text only.
 */
class RowNodes {
  constructor(el: HTMLElement) {
    this.el = el;
    this.el.classList.add('frondwise-glimpse-grid');
    this.el.setAttribute('role', 'button');
    this.name = cell('name');
    this.dtype = cell('dtype');
    const unique = cell('unique');
    this.missings = cell('missings');
    this.uniqueCount = document.createElement('span');
    this.uniqueCount.classList.add('frondwise-glimpse-count');
    this.uniquePercent = document.createElement('span');
    this.uniquePercent.classList.add('frondwise-glimpse-percent');
    unique.append(this.uniqueCount, this.uniquePercent);
    this.missingsCount = document.createElement('span');
    this.missingsCount.classList.add('frondwise-glimpse-count');
    this.missingsPercent = document.createElement('span');
    this.missingsPercent.classList.add('frondwise-glimpse-percent');
    this.missings.append(this.missingsCount, this.missingsPercent);
    const loader = document.createElement('div');
    loader.classList.add('frondwise-glimpse-loader');
    this.el.append(this.name, this.dtype, unique, this.missings, loader);
  }

  draw(texts: RowTexts): void {
    const [name, dtype, uCount, uPercent, mCount, mPercent, loading, sample] =
      texts;
    this.name.textContent = name;
    this.name.title = name;
    this.dtype.textContent = dtype;
    this.dtype.title = dtype;
    this.uniqueCount.textContent = uCount;
    this.uniquePercent.textContent = uPercent;
    this.missingsCount.textContent = mCount;
    this.missingsPercent.textContent = mPercent;
    this.missings.classList.toggle(
      'frondwise-glimpse-none',
      mCount === '0' || mCount === ''
    );
    this.el.classList.toggle('frondwise-glimpse-loading', loading);
    this.el.setAttribute('aria-busy', String(loading));
    this.el.title = sample
      ? `${name}: counts from ${sample} sampled rows`
      : name;
  }

  el: HTMLElement;
  name: HTMLDivElement;
  dtype: HTMLDivElement;
  missings: HTMLDivElement;
  uniqueCount: HTMLSpanElement;
  uniquePercent: HTMLSpanElement;
  missingsCount: HTMLSpanElement;
  missingsPercent: HTMLSpanElement;
}

const ROW_TRAITS = [
  'name',
  'dtype',
  'unique_count',
  'unique_percent',
  'missings_count',
  'missings_percent',
  'loading',
  'sample_size'
];

/**
 * One row as a widget of its own, drawn from its traits. A click anywhere
 * on the row sends `{type: 'on_click'}`.
 */
export class FrwGlimpseRowView extends BoxView {
  render(): void {
    super.render();
    this.nodes = new RowNodes(this.el);
    this.el.addEventListener('click', () =>
      sendToKernel(this, { type: 'on_click' })
    );
    this.listenTo(
      this.model,
      ROW_TRAITS.map(name => `change:${name}`).join(' '),
      () => this.draw()
    );
    this.draw();
  }

  protected text(name: string): string {
    const value = this.model.get(name);
    return value === null || value === undefined ? '' : String(value);
  }

  protected draw(): void {
    const texts = ROW_TRAITS.map(name => this.text(name));
    this.nodes.draw([
      ...(texts.slice(0, 6) as [
        string,
        string,
        string,
        string,
        string,
        string
      ]),
      !!this.model.get('loading'),
      texts[7]
    ]);
  }

  nodes: RowNodes;
}

export class FrwGlimpsePanelModel extends DOMWidgetModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...frondwiseDefaults('FrwGlimpsePanelModel', 'FrwGlimpsePanelView'),
      row_texts: []
    };
  }
}

/**
 * The column overview of a frame in one view: a header that stays at the top
 * and a row per column, of which only the rows in view (and a few around
 * them) exist in the page. The rows' texts come as one list from the kernel.
 * A click on a row, or Enter or Space on a focused one, sends
 * `{type: 'on_click', index, name}`.
 */
export class FrwGlimpsePanelView extends DOMWidgetView {
  render(): void {
    super.render();
    this.el.classList.add('frondwise-glimpse-panel');
    const header = document.createElement('div');
    header.classList.add('frondwise-glimpse-grid', 'frondwise-glimpse-header');
    for (const [kind, caption] of CAPTIONS) {
      const node = cell(kind);
      node.textContent = caption;
      header.appendChild(node);
    }
    this.body = document.createElement('div');
    this.body.classList.add('frondwise-glimpse-body');
    this.el.append(header, this.body);

    this.body.addEventListener('click', event => this.clicked(event));
    this.body.addEventListener('keydown', event => {
      if (event.key === 'Enter' || event.key === ' ') {
        // Handled here: the notebook's own Enter (edit the cell) must not run.
        event.preventDefault();
        event.stopPropagation();
        this.clicked(event);
      }
    });
    this.el.addEventListener('scroll', () => this.scheduleDraw(), {
      passive: true
    });
    this.resizeObserver = new ResizeObserver(() => this.scheduleDraw());
    this.resizeObserver.observe(this.el);
    // A scroll offset the browser restores (after a theme's stylesheets were
    // swapped, or the output was detached) fires no scroll event: drawn rows
    // that enter or leave the visible box tell instead.
    this.visibility = new IntersectionObserver(() => this.scheduleDraw(), {
      root: this.el
    });
    this.listenTo(this.model, 'change:row_texts', () => this.scheduleDraw());
    this.draw();
  }

  remove(): void {
    this.resizeObserver?.disconnect();
    this.visibility?.disconnect();
    clearTimeout(this.viewTimer);
    if (this.frame) {
      cancelAnimationFrame(this.frame);
    }
    super.remove();
  }

  protected rows(): RowTexts[] {
    const rows = this.model.get('row_texts');
    return Array.isArray(rows) ? rows : [];
  }

  protected clicked(event: Event): void {
    const target = event.target as HTMLElement | null;
    const row = target?.closest<HTMLElement>('.frondwise-glimpse-row');
    if (!row || row.dataset.index === undefined) {
      return;
    }
    const index = Number(row.dataset.index);
    const texts = this.rows()[index];
    if (texts) {
      sendToKernel(this, { type: 'on_click', index, name: texts[0] });
    }
  }

  protected scheduleDraw(): void {
    if (!this.frame) {
      this.frame = requestAnimationFrame(() => {
        this.frame = 0;
        this.draw();
      });
    }
  }

  /** Draws the rows in view, reusing the row nodes drawn before. */
  protected draw(): void {
    const rows = this.rows();
    this.body.style.height = `${rows.length * ROW_HEIGHT}px`;
    const header = this.body.previousElementSibling as HTMLElement | null;
    const headerHeight = header ? header.offsetHeight : 0;
    const [first, last] = visibleRows(
      this.el.scrollTop - headerHeight,
      this.el.clientHeight || 420,
      ROW_HEIGHT,
      rows.length
    );
    this.reportView(first, last);
    // A row keeps its node while it stays in view (focus and a pointer on
    // it stay with its column); nodes of rows that left draw the new ones.
    const kept = new Map<number, RowNodes>();
    const free: RowNodes[] = [];
    for (const nodes of this.pool) {
      const index = Number(nodes.el.dataset.index);
      if (!nodes.el.hidden && index >= first && index < last) {
        kept.set(index, nodes);
      } else {
        free.push(nodes);
      }
    }
    for (let index = first; index < last; index++) {
      const nodes = kept.get(index) ?? free.pop() ?? this.newRow();
      nodes.el.hidden = false;
      nodes.el.dataset.index = String(index);
      nodes.el.style.top = `${index * ROW_HEIGHT}px`;
      nodes.draw(rows[index]);
    }
    for (const nodes of free) {
      nodes.el.hidden = true;
    }
  }

  protected newRow(): RowNodes {
    const row = document.createElement('div');
    row.classList.add('frondwise-glimpse-row');
    row.tabIndex = 0;
    const nodes = new RowNodes(row);
    this.pool.push(nodes);
    this.body.appendChild(row);
    this.visibility?.observe(row);
    return nodes;
  }

  /**
   * Tells the kernel which rows are in view, so that it counts them first;
   * once the rows stay put for a moment, not on every scrolled frame.
   */
  protected reportView(first: number, last: number): void {
    const view = `${first}:${last}`;
    if (view === this.view) {
      return;
    }
    this.view = view;
    clearTimeout(this.viewTimer);
    this.viewTimer = setTimeout(
      () => sendToKernel(this, { type: 'on_view', first, last }),
      150
    );
  }

  body: HTMLDivElement;
  pool: RowNodes[] = [];
  view = '';
  viewTimer: ReturnType<typeof setTimeout> | undefined;
  frame = 0;
  resizeObserver: ResizeObserver | undefined;
  visibility: IntersectionObserver | undefined;
}
