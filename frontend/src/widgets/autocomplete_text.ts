import { DOMWidgetModel, DOMWidgetView } from '@jupyter-widgets/base';

import {
  focusAfterFirstRender,
  focusOnRequest,
  frondwiseDefaults,
  placeFloating
} from './common';
import {
  sendWhenLeft,
  showValue,
  submitOnEnter,
  syncValue
} from './text_field';

/** The most proposals shown at once. */
const MAX_PROPOSALS = 12;

const STYLE_ID = 'frondwise-autocomplete-text-style';

const STYLE = `
.jupyter-widgets.frondwise-autocomplete {
  position: relative;
  width: auto;
  min-width: 0;
  align-self: stretch;
  box-sizing: border-box;
}
.frondwise-autocomplete-input {
  width: 100%;
  box-sizing: border-box;
  resize: vertical;
  font-family: var(--jp-code-font-family);
  font-size: var(--jp-code-font-size);
  line-height: 1.4;
  color: var(--jp-widgets-input-color);
  background-color: var(--jp-widgets-input-background-color);
  border: var(--jp-widgets-input-border-width) solid var(--jp-widgets-input-border-color);
  border-radius: var(--jp-border-radius, 2px);
  padding: var(--jp-widgets-input-padding) calc(var(--jp-widgets-input-padding) * 2);
  overflow: hidden;
}
.frondwise-autocomplete-input::placeholder {
  color: var(--jp-ui-font-color3);
}
.frondwise-autocomplete-input:focus {
  outline: none;
  border-color: var(--jp-widgets-input-focus-border-color);
  box-shadow: 0 0 0 1px var(--jp-widgets-input-focus-border-color);
}
.frondwise-autocomplete-list {
  position: fixed;
  top: 0;
  left: 0;
  z-index: 10000;
  box-sizing: border-box;
  overflow-y: auto;
  margin: 0;
  padding: 2px 0;
  list-style: none;
  background: var(--jp-layout-color1);
  border: var(--jp-border-width) solid var(--jp-border-color1);
  box-shadow: var(--jp-elevation-z4);
  font-family: var(--jp-code-font-family);
  font-size: var(--jp-code-font-size);
}
.frondwise-autocomplete-item {
  padding: 2px 8px;
  cursor: pointer;
  white-space: pre;
  overflow: hidden;
  text-overflow: ellipsis;
  color: var(--jp-ui-font-color1);
}
.frondwise-autocomplete-item.frondwise-active {
  background: var(--jp-brand-color1);
  color: var(--jp-ui-inverse-font-color1);
}
`;

function ensureStyle(): void {
  if (document.getElementById(STYLE_ID)) {
    return;
  }
  const style = document.createElement('style');
  style.id = STYLE_ID;
  style.textContent = STYLE;
  document.head.appendChild(style);
}

/**
 * The part of the text before `caret` that is being typed: the run of name
 * characters (letters, digits, underscore) that ends at the caret.
 */
export function fragmentBefore(
  text: string,
  caret: number
): { start: number; word: string } {
  let start = caret;
  while (start > 0 && /[\p{L}\p{N}_]/u.test(text[start - 1])) {
    start--;
  }
  return { start, word: text.slice(start, caret) };
}

/**
 * Column names that fit `word`: names that start with it first, then names
 * that contain it, each group in frame order; case is ignored.
 */
export function proposalsFor(word: string, names: string[]): string[] {
  const needle = word.toLowerCase();
  if (!needle) {
    return [];
  }
  const starts: string[] = [];
  const contains: string[] = [];
  for (const name of names) {
    const lower = name.toLowerCase();
    if (lower === needle) {
      continue;
    }
    if (lower.startsWith(needle)) {
      starts.push(name);
    } else if (lower.includes(needle)) {
      contains.push(name);
    }
  }
  return starts.concat(contains).slice(0, MAX_PROPOSALS);
}

export class FrwAutocompleteTextModel extends DOMWidgetModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...frondwiseDefaults(
        'FrwAutocompleteTextModel',
        'FrwAutocompleteTextView'
      ),
      value: '',
      placeholder: '',
      column_names: [],
      column_codes: [],
      focus_after_init: false,
      _did_focus_after_init: false,
      margin_top: 0,
      nrows: 1
    };
  }
}

/**
 * A text area for formulas. While the user types a name, the column names
 * that fit are listed below the caret's line; Up/Down choose, Tab or Enter
 * (or a click) inserts the chosen name (as the kernel writes it in code,
 * `df['2']` for a name that cannot stand bare), Escape closes the list. Without the
 * list, or when the typed word already is a column name and nothing was
 * chosen in the list, Enter submits the text; Shift+Enter starts a new line.
 */
export class FrwAutocompleteTextView extends DOMWidgetView {
  render(): void {
    super.render();
    ensureStyle();
    this.el.classList.add('jupyter-widgets', 'frondwise-autocomplete');

    const input = document.createElement('textarea');
    input.classList.add('frondwise-autocomplete-input');
    input.setAttribute('spellcheck', 'false');
    input.setAttribute('autocomplete', 'off');
    input.addEventListener('input', () => {
      this.resize();
      syncValue(this, input);
      this.refreshProposals();
    });
    input.addEventListener('keydown', event => this.onKeyDown(event));
    sendWhenLeft(this, input);
    input.addEventListener('blur', () => {
      // Leave time for a click on a proposal to land first.
      window.setTimeout(() => this.closeProposals(), 150);
    });
    this.input = input;
    this.el.appendChild(input);

    const list = document.createElement('ul');
    list.classList.add('frondwise-autocomplete-list');
    list.style.display = 'none';
    this.list = list;
    this.el.appendChild(list);

    this.update();
    this.displayed.then(() => focusAfterFirstRender(this, input));
  }

  update(options?: any): void {
    showValue(this, this.input, options);
    this.input.rows = Math.max(1, Number(this.model.get('nrows')) || 1);
    this.el.style.marginTop = `${Number(this.model.get('margin_top')) || 0}px`;
    this.resize();
    super.update(options);
  }

  handle_message(content: any): void {
    if (!focusOnRequest(this.input, content)) {
      super.handle_message(content);
    }
  }

  /** Grow with the text: one visible row per line, at least `nrows`. */
  protected resize(): void {
    const lines = this.input.value.split('\n').length;
    const rows = Math.max(1, Number(this.model.get('nrows')) || 1);
    this.input.rows = Math.max(rows, lines);
  }

  protected names(): string[] {
    const names = this.model.get('column_names');
    return Array.isArray(names) ? names.map(String) : [];
  }

  protected refreshProposals(): void {
    const caret = this.input.selectionStart ?? this.input.value.length;
    const { start, word } = fragmentBefore(this.input.value, caret);
    this.fragmentStart = start;
    this.proposals = proposalsFor(word, this.names());
    // A word that already is a column name keeps Enter for submitting:
    // nothing is highlighted until the user moves in the list.
    this.active = this.names().includes(word) ? -1 : 0;
    this.drawProposals();
  }

  protected drawProposals(): void {
    this.list.textContent = '';
    if (this.proposals.length === 0) {
      this.list.style.display = 'none';
      window.removeEventListener('scroll', this.follow, true);
      return;
    }
    this.proposals.forEach((name, index) => {
      const item = document.createElement('li');
      item.classList.add('frondwise-autocomplete-item');
      if (index === this.active) {
        item.classList.add('frondwise-active');
      }
      // Names are shown as text, never as markup.
      item.textContent = name;
      item.title = name;
      item.addEventListener('mousedown', event => {
        event.preventDefault();
        this.accept(index);
      });
      this.list.appendChild(item);
    });
    // Floating below the input: the list widens and scrolls nothing.
    this.list.style.display = 'block';
    placeFloating(this.list, this.input);
    window.addEventListener('scroll', this.follow, true);
  }

  remove(): any {
    window.removeEventListener('scroll', this.follow, true);
    return super.remove();
  }

  protected follow = (): void => {
    if (this.proposals.length) {
      placeFloating(this.list, this.input);
    }
  };

  protected closeProposals(): void {
    this.proposals = [];
    this.drawProposals();
  }

  /** What a chosen name inserts: the kernel's code for it, else the name. */
  protected codeOf(name: string): string {
    const codes = this.model.get('column_codes');
    const code = Array.isArray(codes)
      ? codes[this.names().indexOf(name)]
      : null;
    return typeof code === 'string' && code !== '' ? code : name;
  }

  protected accept(index: number): void {
    const name = this.proposals[index];
    if (name === undefined) {
      return;
    }
    const code = this.codeOf(name);
    const caret = this.input.selectionStart ?? this.input.value.length;
    const text = this.input.value;
    this.input.value =
      text.slice(0, this.fragmentStart) + code + text.slice(caret);
    const position = this.fragmentStart + code.length;
    this.input.setSelectionRange(position, position);
    this.closeProposals();
    this.resize();
    syncValue(this, this.input);
    this.input.focus();
  }

  protected onKeyDown(event: KeyboardEvent): void {
    if (event.isComposing) {
      return;
    }
    const open = this.proposals.length > 0;
    if (open && (event.key === 'ArrowDown' || event.key === 'ArrowUp')) {
      event.preventDefault();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      const n = this.proposals.length;
      this.active =
        this.active < 0 ? (step > 0 ? 0 : n - 1) : (this.active + step + n) % n;
      this.drawProposals();
      return;
    }
    if (open && event.key === 'Tab') {
      event.preventDefault();
      this.accept(Math.max(this.active, 0));
      return;
    }
    if (open && event.key === 'Enter' && !event.shiftKey && this.active >= 0) {
      event.preventDefault();
      this.accept(this.active);
      return;
    }
    if (open && event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      this.closeProposals();
      return;
    }
    if (submitOnEnter(this, this.input, event)) {
      this.closeProposals();
    }
  }

  input: HTMLTextAreaElement;
  list: HTMLUListElement;
  proposals: string[] = [];
  active = 0;
  fragmentStart = 0;
}
