import { DOMWidgetModel, DOMWidgetView } from '@jupyter-widgets/base';

import {
  focusAfterFirstRender,
  focusOnRequest,
  frondwiseDefaults,
  KEYBOARD_EVENTS,
  placeFloating
} from './common';
import { isKernelMessage, sendToKernel } from './messages';

/**
 * The searchable dropdown of Multiselect and Singleselect.
 *
 * The browser works in labels only: `optionsDropdownSelect` holds one
 * `{text, value, description}` record per option, whose `value` is the
 * option's label, and `itemsDropdownSelect` the labels that the kernel holds
 * as selected. The kernel is the only writer of the selection: a user change
 * is shown at once and sent as `{type: 'on_change', itemsDropdownSelect}`;
 * the kernel answers with the new `itemsDropdownSelect`, or with a
 * `{type: 'rerender'}` when it holds something else, and the view then
 * redraws from the model.
 *
 * Labels are JSON values (mostly strings). Options are told apart by the JSON
 * text of their label, so the label 1 and the label "1" stay two options, and
 * a label goes back to the kernel exactly as it came.
 *
 * Labels and descriptions are put into the page as text, never as markup.
 */
export class FrwDropdownSelectModel extends DOMWidgetModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...frondwiseDefaults('FrwDropdownSelectModel', 'FrwDropdownSelectView'),
      placeholder: '',
      _max_items: null,
      enabled: true,
      focus_after_init: false,
      _did_focus_after_init: false,
      _is_soft_value: false,
      select_on_tab: false,
      optionsDropdownSelect: [],
      itemsDropdownSelect: []
    };
  }
}

interface IDropdownOption {
  key: string;
  label: unknown;
  text: string;
  description: string;
}

/** The identity of a label: its JSON text. */
function labelKey(label: unknown): string {
  const json = JSON.stringify(label);
  return json === undefined ? String(label) : json;
}

/** How a label is shown: text as it is, other values as Python writes them. */
function labelText(label: unknown): string {
  if (typeof label === 'string') {
    return label;
  }
  if (label === null || label === undefined) {
    return 'None';
  }
  if (typeof label === 'boolean') {
    return label ? 'True' : 'False';
  }
  if (typeof label === 'number') {
    return String(label);
  }
  return labelKey(label);
}

export class FrwDropdownSelectView extends DOMWidgetView {
  render(): void {
    super.render();
    this.el.classList.add('jupyter-widgets', 'frondwise-dropdown-select');

    this.control = document.createElement('div');
    this.control.classList.add('frondwise-dropdown-control');
    this.itemsNode = document.createElement('div');
    this.itemsNode.classList.add('frondwise-dropdown-items');
    this.input = document.createElement('input');
    this.input.type = 'text';
    this.input.classList.add('frondwise-dropdown-search');
    this.input.setAttribute('autocomplete', 'off');
    this.input.setAttribute('spellcheck', 'false');
    this.input.setAttribute('role', 'combobox');
    this.input.setAttribute('aria-autocomplete', 'list');
    this.input.setAttribute('aria-expanded', 'false');
    this.itemsNode.appendChild(this.input);
    this.clearNode = document.createElement('span');
    this.clearNode.classList.add('frondwise-dropdown-clear');
    this.clearNode.setAttribute('role', 'button');
    this.clearNode.setAttribute('aria-label', 'Clear');
    this.clearNode.title = 'Clear';
    this.clearNode.textContent = '\u00d7';
    this.caretNode = document.createElement('span');
    this.caretNode.classList.add('frondwise-dropdown-caret');
    this.control.append(this.itemsNode, this.clearNode, this.caretNode);

    this.menu = document.createElement('div');
    this.menu.classList.add('frondwise-dropdown-menu');
    this.menu.setAttribute('role', 'listbox');
    this.el.append(this.control, this.menu);

    // Clicks inside the dropdown must not take the focus from the input.
    this.menu.addEventListener('mousedown', e => e.preventDefault());
    this.control.addEventListener('mousedown', e => {
      if (e.target !== this.input) {
        e.preventDefault();
      }
    });
    this.control.addEventListener('click', e => this.onControlClick(e));
    this.menu.addEventListener('click', e => this.onMenuClick(e));
    this.menu.addEventListener('mousemove', e => this.onMenuHover(e));
    this.input.addEventListener('input', () => {
      this.query = this.input.value;
      this.active = 0;
      this.open();
    });
    // The focus alone opens nothing: a list opens when the user opens it
    // (a click, typing, Arrow down or Enter), never because the kernel
    // moved the focus to the next dropdown of a form.
    this.input.addEventListener('blur', () => this.close());
    this.input.addEventListener('keydown', e => this.onKeyDown(e));
    // Typing here must not reach the notebook's keyboard shortcuts.
    for (const type of KEYBOARD_EVENTS) {
      this.input.addEventListener(type, e => e.stopPropagation());
    }

    this.listenTo(this.model, 'change:itemsDropdownSelect', () =>
      this.rerender()
    );
    this.listenTo(this.model, 'change:optionsDropdownSelect', () =>
      this.draw()
    );
    this.listenTo(
      this.model,
      'change:placeholder change:enabled change:_max_items change:_is_soft_value',
      () => this.draw()
    );

    this.selection = this.modelSelection();
    this.draw();
    this.displayed.then(() => focusAfterFirstRender(this, this.input));
  }

  /** Custom messages from the kernel: "focus" and "rerender". */
  handle_message(content: any): void {
    if (focusOnRequest(this.input, content)) {
      return;
    }
    if (isKernelMessage(content, 'rerender')) {
      this.rerender();
    }
  }

  /** Show what the kernel holds, dropping what the user asked for. */
  rerender(): void {
    this.selection = this.modelSelection();
    this.draw();
  }

  // ------------------------------------------------------------ state

  protected modelSelection(): unknown[] {
    const items = this.model.get('itemsDropdownSelect');
    return Array.isArray(items) ? items.slice() : [];
  }

  /** One entry per distinct label; the last record of a label describes it. */
  protected optionRecords(): IDropdownOption[] {
    const records = this.model.get('optionsDropdownSelect');
    const byKey = new Map<string, IDropdownOption>();
    if (Array.isArray(records)) {
      for (const record of records) {
        const label = record?.value;
        const key = labelKey(label);
        const option: IDropdownOption = {
          key,
          label,
          text: labelText(record?.text ?? label),
          description:
            record?.description === undefined || record?.description === null
              ? ''
              : String(record.description)
        };
        byKey.set(key, option);
      }
    }
    return [...byKey.values()];
  }

  protected maxItems(): number {
    const max = this.model.get('_max_items');
    return typeof max === 'number' ? Math.max(0, max) : Infinity;
  }

  protected isSingle(): boolean {
    return this.maxItems() === 1;
  }

  protected enabled(): boolean {
    return this.model.get('enabled') !== false;
  }

  /** With a soft value the user cannot take away the last selected item. */
  protected canRemove(): boolean {
    return !this.model.get('_is_soft_value') || this.selection.length > 1;
  }

  protected selectedKeys(): Set<string> {
    return new Set(this.selection.map(labelKey));
  }

  /** The options that the menu offers for the current search text. */
  protected matches(): IDropdownOption[] {
    const query = this.query.trim().toLowerCase();
    const selected = this.selectedKeys();
    return this.optionRecords().filter(option => {
      if (!this.isSingle() && selected.has(option.key)) {
        return false;
      }
      return !query || option.text.toLowerCase().includes(query);
    });
  }

  // ----------------------------------------------------------- changes

  /** Show the user's request and send it to the kernel. */
  protected request(labels: unknown[]): void {
    this.selection = labels;
    this.query = '';
    this.input.value = '';
    this.active = 0;
    this.draw();
    sendToKernel(this, { type: 'on_change', itemsDropdownSelect: labels });
  }

  protected choose(option: IDropdownOption): void {
    if (!this.enabled()) {
      return;
    }
    if (this.isSingle()) {
      this.request([option.label]);
      this.close();
      return;
    }
    if (this.selection.length >= this.maxItems()) {
      return;
    }
    if (this.selectedKeys().has(option.key)) {
      return;
    }
    this.request([...this.selection, option.label]);
  }

  protected removeAt(index: number): void {
    if (!this.enabled() || !this.canRemove()) {
      return;
    }
    const labels = this.selection.slice();
    labels.splice(index, 1);
    this.request(labels);
  }

  // ------------------------------------------------------------ events

  protected onControlClick(e: MouseEvent): void {
    if (!this.enabled()) {
      return;
    }
    const target = e.target as HTMLElement;
    const remove = target.closest('.frondwise-dropdown-item-remove');
    if (remove) {
      const item = remove.closest('.frondwise-dropdown-item') as HTMLElement;
      this.removeAt(Number(item.dataset.index));
      return;
    }
    if (target.closest('.frondwise-dropdown-clear')) {
      if (this.canRemove()) {
        this.request([]);
      }
      return;
    }
    if (document.activeElement !== this.input) {
      this.input.focus();
      this.open();
    } else if (
      target === this.input ||
      (this.isSingle() && target.closest('.frondwise-dropdown-item'))
    ) {
      // The chosen label of a single choice stands where its input would be
      // (the input shrinks behind a long label), so it opens like the input.
      this.open();
    } else if (this.isOpen) {
      this.close();
    } else {
      this.open();
    }
  }

  protected onMenuClick(e: MouseEvent): void {
    const node = (e.target as HTMLElement).closest(
      '.frondwise-dropdown-option'
    ) as HTMLElement | null;
    if (!node) {
      return;
    }
    const option = this.shown[Number(node.dataset.index)];
    if (option) {
      this.choose(option);
    }
  }

  protected onMenuHover(e: MouseEvent): void {
    const node = (e.target as HTMLElement).closest(
      '.frondwise-dropdown-option'
    ) as HTMLElement | null;
    if (node && Number(node.dataset.index) !== this.active) {
      this.active = Number(node.dataset.index);
      this.drawActive();
    }
  }

  protected onKeyDown(e: KeyboardEvent): void {
    if (e.isComposing) {
      return;
    }
    switch (e.key) {
      case 'ArrowDown':
      case 'ArrowUp': {
        e.preventDefault();
        if (!this.isOpen) {
          this.open();
          return;
        }
        const n = this.shown.length;
        if (n) {
          const step = e.key === 'ArrowDown' ? 1 : -1;
          this.active = (this.active + step + n) % n;
          this.drawActive();
        }
        return;
      }
      case 'Enter': {
        e.preventDefault();
        const option = this.isOpen ? this.shown[this.active] : undefined;
        if (option) {
          this.choose(option);
        } else {
          this.open();
        }
        return;
      }
      case 'Tab': {
        // The highlighted option is taken and the focus moves on as usual.
        const option = this.isOpen ? this.shown[this.active] : undefined;
        if (option && this.model.get('select_on_tab')) {
          this.choose(option);
        }
        return;
      }
      case 'Escape': {
        if (this.isOpen || this.query) {
          e.preventDefault();
          this.query = '';
          this.input.value = '';
          this.close();
        }
        return;
      }
      case 'Backspace': {
        if (!this.input.value && this.selection.length && !this.isSingle()) {
          e.preventDefault();
          this.removeAt(this.selection.length - 1);
        }
        return;
      }
    }
  }

  protected open(): void {
    if (!this.enabled() || document.activeElement !== this.input) {
      return;
    }
    if (!this.isOpen) {
      // The list floats at a fixed place on the screen: it follows its
      // control while anything around it scrolls or resizes.
      window.addEventListener('scroll', this.follow, true);
      window.addEventListener('resize', this.follow);
    }
    this.isOpen = true;
    this.draw();
  }

  protected close(): void {
    if (!this.isOpen) {
      return;
    }
    window.removeEventListener('scroll', this.follow, true);
    window.removeEventListener('resize', this.follow);
    this.isOpen = false;
    this.draw();
  }

  remove(): any {
    this.close();
    return super.remove();
  }

  protected follow = (): void => {
    if (this.isOpen) {
      placeFloating(this.menu, this.control);
    }
  };

  // ----------------------------------------------------------- drawing

  protected draw(): void {
    const enabled = this.enabled();
    const single = this.isSingle();
    const options = this.optionRecords();
    const byKey = new Map(options.map(o => [o.key, o]));
    this.el.classList.toggle('frondwise-dropdown-single', single);
    this.el.classList.toggle('frondwise-dropdown-disabled', !enabled);
    this.el.classList.toggle('frondwise-dropdown-open', this.isOpen);
    this.el.classList.toggle('frondwise-dropdown-typing', !!this.query);
    this.input.disabled = !enabled;
    this.input.setAttribute('aria-expanded', String(this.isOpen));

    // Selected items, before the search input.
    for (const node of Array.from(this.itemsNode.children)) {
      if (node !== this.input) {
        node.remove();
      }
    }
    const removable = enabled && this.canRemove();
    this.selection.forEach((label, index) => {
      const item = document.createElement('span');
      item.classList.add('frondwise-dropdown-item');
      item.dataset.index = String(index);
      const text = document.createElement('span');
      text.classList.add('frondwise-dropdown-item-text');
      const option = byKey.get(labelKey(label));
      text.textContent = option ? option.text : labelText(label);
      item.title = text.textContent;
      item.appendChild(text);
      if (!single && removable) {
        const x = document.createElement('span');
        x.classList.add('frondwise-dropdown-item-remove');
        x.setAttribute('role', 'button');
        x.setAttribute('aria-label', 'Remove');
        x.textContent = '\u00d7';
        item.appendChild(x);
      }
      this.itemsNode.insertBefore(item, this.input);
    });
    // A single choice may be cut to fit its width: the whole control tells
    // the full label.
    const chosen = this.itemsNode.querySelector('.frondwise-dropdown-item');
    if (single && chosen) {
      this.control.title = (chosen as HTMLElement).title;
    } else {
      this.control.removeAttribute('title');
    }
    this.input.placeholder = this.selection.length
      ? ''
      : String(this.model.get('placeholder') ?? '');
    this.clearNode.style.display =
      single && removable && this.selection.length ? '' : 'none';

    this.drawMenu();
  }

  protected drawMenu(): void {
    this.fillMenu();
    if (this.isOpen) {
      placeFloating(this.menu, this.control);
      this.drawActive();
    }
  }

  protected fillMenu(): void {
    this.menu.textContent = '';
    this.shown = [];
    if (!this.isOpen) {
      return;
    }
    const single = this.isSingle();
    const max = this.maxItems();
    if (!single && this.selection.length >= max) {
      this.note(
        max === 0
          ? 'No values can be selected'
          : `Only ${max} value${max === 1 ? '' : 's'} can be selected`
      );
      return;
    }
    this.shown = this.matches();
    if (!this.shown.length) {
      this.note(this.query ? 'No matches' : 'No options');
      return;
    }
    if (this.active >= this.shown.length) {
      this.active = 0;
    }
    const selected = this.selectedKeys();
    this.shown.forEach((option, index) => {
      const node = document.createElement('div');
      node.classList.add('frondwise-dropdown-option');
      node.setAttribute('role', 'option');
      node.dataset.index = String(index);
      if (selected.has(option.key)) {
        node.classList.add('frondwise-dropdown-option-selected');
        node.setAttribute('aria-selected', 'true');
      }
      const text = document.createElement('div');
      text.classList.add('frondwise-dropdown-option-text');
      text.textContent = option.text;
      node.appendChild(text);
      if (option.description) {
        const description = document.createElement('div');
        description.classList.add('frondwise-dropdown-option-description');
        description.textContent = option.description;
        node.appendChild(description);
      }
      this.menu.appendChild(node);
    });
  }

  protected drawActive(): void {
    this.menu
      .querySelectorAll('.frondwise-dropdown-option')
      .forEach((node, index) => {
        const on = index === this.active;
        node.classList.toggle('frondwise-dropdown-option-active', on);
        if (on) {
          // Scroll the menu only, never the notebook around it.
          const el = node as HTMLElement;
          if (el.offsetTop < this.menu.scrollTop) {
            this.menu.scrollTop = el.offsetTop;
          } else if (
            el.offsetTop + el.offsetHeight >
            this.menu.scrollTop + this.menu.clientHeight
          ) {
            this.menu.scrollTop =
              el.offsetTop + el.offsetHeight - this.menu.clientHeight;
          }
        }
      });
  }

  protected note(text: string): void {
    const node = document.createElement('div');
    node.classList.add('frondwise-dropdown-note');
    node.textContent = text;
    this.menu.appendChild(node);
  }

  control: HTMLDivElement;
  itemsNode: HTMLDivElement;
  input: HTMLInputElement;
  clearNode: HTMLSpanElement;
  caretNode: HTMLSpanElement;
  menu: HTMLDivElement;
  /** The labels shown as selected: the kernel's, or the user's request. */
  selection: unknown[] = [];
  query = '';
  active = 0;
  isOpen = false;
  shown: IDropdownOption[] = [];
}
