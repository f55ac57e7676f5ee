import { BoxModel, BoxView } from '@jupyter-widgets/controls';

import { frondwiseDefaults } from './common';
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

/**
 * One row: name, type, the count and share of distinct values, the count and
 * share of missing values. While `loading` a bar moves along the bottom of
 * the row. A click anywhere on the row sends `{type: 'on_click'}`.
 */
export class FrwGlimpseRowView extends BoxView {
  render(): void {
    super.render();
    this.el.classList.add('frondwise-glimpse-grid');
    this.el.setAttribute('role', 'button');

    this.nameNode = cell('name');
    this.dtypeNode = cell('dtype');
    this.uniqueNode = cell('unique');
    this.missingsNode = cell('missings');
    this.uniqueCount = document.createElement('span');
    this.uniqueCount.classList.add('frondwise-glimpse-count');
    this.uniquePercent = document.createElement('span');
    this.uniquePercent.classList.add('frondwise-glimpse-percent');
    this.uniqueNode.append(this.uniqueCount, this.uniquePercent);
    this.missingsCount = document.createElement('span');
    this.missingsCount.classList.add('frondwise-glimpse-count');
    this.missingsPercent = document.createElement('span');
    this.missingsPercent.classList.add('frondwise-glimpse-percent');
    this.missingsNode.append(this.missingsCount, this.missingsPercent);
    this.loader = document.createElement('div');
    this.loader.classList.add('frondwise-glimpse-loader');
    this.el.append(
      this.nameNode,
      this.dtypeNode,
      this.uniqueNode,
      this.missingsNode,
      this.loader
    );

    this.el.addEventListener('click', () =>
      sendToKernel(this, { type: 'on_click' })
    );
    this.listenTo(
      this.model,
      'change:name change:dtype change:unique_count change:unique_percent ' +
        'change:missings_count change:missings_percent change:loading ' +
        'change:sample_size',
      () => this.draw()
    );
    this.draw();
  }

  protected text(name: string): string {
    const value = this.model.get(name);
    return value === null || value === undefined ? '' : String(value);
  }

  protected draw(): void {
    const name = this.text('name');
    const sample = this.text('sample_size');
    this.nameNode.textContent = name;
    this.nameNode.title = name;
    this.dtypeNode.textContent = this.text('dtype');
    this.dtypeNode.title = this.text('dtype');
    this.uniqueCount.textContent = this.text('unique_count');
    this.uniquePercent.textContent = this.text('unique_percent');
    this.missingsCount.textContent = this.text('missings_count');
    this.missingsPercent.textContent = this.text('missings_percent');
    const missing = this.text('missings_count');
    this.missingsNode.classList.toggle(
      'frondwise-glimpse-none',
      missing === '0' || missing === ''
    );
    const loading = !!this.model.get('loading');
    this.el.classList.toggle('frondwise-glimpse-loading', loading);
    this.el.setAttribute('aria-busy', String(loading));
    this.el.title = sample
      ? `${name}: counts from ${sample} sampled rows`
      : name;
  }

  nameNode: HTMLDivElement;
  dtypeNode: HTMLDivElement;
  uniqueNode: HTMLDivElement;
  missingsNode: HTMLDivElement;
  uniqueCount: HTMLSpanElement;
  uniquePercent: HTMLSpanElement;
  missingsCount: HTMLSpanElement;
  missingsPercent: HTMLSpanElement;
  loader: HTMLDivElement;
}
