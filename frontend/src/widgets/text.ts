import { DOMWidgetModel, DOMWidgetView } from '@jupyter-widgets/base';

import { frondwiseDefaults } from './common';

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

  /**
   * Save the current text, then report Enter to the kernel.
   *
   * ipywidgets throttles state updates: while one update is unanswered, later
   * ones wait in a buffer, but custom messages are sent at once. So the
   * final text is also sent as a direct update, which leaves before the
   * Enter message on the same comm; the kernel then always reads the text
   * that was in the field when Enter was pressed.
   */
  protected submit(): void {
    const text = this.input.value;
    this.model.set('value', text, { updated_view: this });
    this.model.save_changes(this.callbacks());
    this.model.send_sync_message(
      this.model.serialize({ value: text }),
      this.callbacks()
    );
    this.send({ type: 'on_press_enter' });
  }

  protected focusAfterInit(): void {
    if (
      !this.model.get('focus_after_init') ||
      this.model.get('_did_focus_after_init')
    ) {
      return;
    }
    // Wait one frame so the output area has laid the widget out.
    requestAnimationFrame(() => {
      if (!this.input.isConnected) {
        return;
      }
      this.input.focus();
      this.model.set('_did_focus_after_init', true);
      this.touch();
    });
  }

  input: HTMLInputElement;
}
