import { DOMWidgetModel, DOMWidgetView } from '@jupyter-widgets/base';

import {
  focusAfterFirstRender,
  focusOnRequest,
  frondwiseDefaults
} from './common';
import {
  sendWhenLeft,
  showValue,
  submitOnEnter,
  syncValue
} from './text_field';

/**
 * A one-line text input.
 *
 * Typed text is synced into `value` on every input event, and sent at once
 * when the focus leaves the field. Enter first saves the current text and
 * then sends `{type: 'on_press_enter'}`, so the kernel handler always sees
 * the final value.
 */
export class FrwTextModel extends DOMWidgetModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...frondwiseDefaults('FrwTextModel', 'FrwTextView'),
      value: '',
      placeholder: '',
      focus_after_init: false,
      _did_focus_after_init: false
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
    input.addEventListener('input', () => syncValue(this, input));
    sendWhenLeft(this, input);
    input.addEventListener('keydown', event =>
      submitOnEnter(this, input, event)
    );
    this.input = input;
    this.el.appendChild(input);

    this.update();
    this.displayed.then(() => focusAfterFirstRender(this, input));
  }

  update(options?: any): void {
    showValue(this, this.input, options);
    super.update(options);
  }

  /** Focus the input (not the wrapper) when the kernel asks for focus. */
  handle_message(content: any): void {
    if (!focusOnRequest(this.input, content)) {
      super.handle_message(content);
    }
  }

  input: HTMLInputElement;
}
