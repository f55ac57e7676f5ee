import { DOMWidgetModel, DOMWidgetView } from '@jupyter-widgets/base';

import { frondwiseDefaults, focusAfterFirstRender, submitText } from './common';

/**
 * A one-line text input.
 *
 * Typed text is synced into `value` on every input event. Enter first saves
 * the current text and then sends `{type: 'on_press_enter'}`, so the kernel
 * handler always sees the final value.
 */
export class FrwTextModel extends DOMWidgetModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...frondwiseDefaults('FrwTextModel', 'FrwTextView'),
      value: '',
      placeholder: '',
      focus_after_init: false,
      _did_focus_after_init: false,
    };
  }
}

export class FrwTextView extends DOMWidgetView {
  render(): void {
    super.render();
    this.el.classList.add('jupyter-widgets', 'frondwise-text');

    const input = document.createElement('input');
    input.type = 'text';
    input.classList.add('frondwise-text-input');
    input.setAttribute('spellcheck', 'false');
    input.setAttribute('autocomplete', 'off');
    input.addEventListener('input', () => this.syncValue());
    input.addEventListener('keydown', (event) => this.onKeyDown(event));
    this.input = input;
    this.el.appendChild(input);

    this.update();
    this.displayed.then(() => this.focusAfterInit());
  }

  update(options?: any): void {
    const value = String(this.model.get('value') ?? '');
    // Do not rewrite the field for a change that this view made itself:
    // that would move the caret while the user types.
    if (options?.updated_view !== this && this.input.value !== value) {
      this.input.value = value;
    }
    this.input.placeholder = String(this.model.get('placeholder') ?? '');
    super.update(options);
  }

  /** Focus the input (not the wrapper) when the kernel asks for focus. */
  handle_message(content: any): void {
    if (content?.do === 'focus') {
      this.input.focus();
    } else if (content?.do === 'blur') {
      this.input.blur();
    } else {
      super.handle_message(content);
    }
  }

  /** Copy the field's text into `value` and send it to the kernel. */
  protected syncValue(): void {
    this.model.set('value', this.input.value, { updated_view: this });
    this.touch();
  }

  protected onKeyDown(event: KeyboardEvent): void {
    if (event.key !== 'Enter' || event.isComposing) {
      return;
    }
    event.preventDefault();
    this.submit();
  }

  protected submit(): void {
    submitText(this, this.input.value);
  }

  protected focusAfterInit(): void {
    focusAfterFirstRender(this, this.input);
  }

  input: HTMLInputElement;
}
