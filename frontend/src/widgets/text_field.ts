// What the two text views (a one-line input and the formula area) share:
// how typed text reaches the model and how Enter reports it to the kernel.

import { DOMWidgetView } from '@jupyter-widgets/base';

import { sendToKernel } from './messages';

/** The element a text view types into. */
export type TextField = HTMLInputElement | HTMLTextAreaElement;

/** Copy the field's text into the model's `value` and send it. */
export function syncValue(view: DOMWidgetView, field: TextField): void {
  view.model.set('value', field.value, { updated_view: view });
  view.touch();
}

/**
 * Show the model's `value` and `placeholder` in the field. A change that
 * this view made itself is not written back: that would move the caret
 * while the user types.
 */
export function showValue(
  view: DOMWidgetView,
  field: TextField,
  options?: any
): void {
  const value = String(view.model.get('value') ?? '');
  if (options?.updated_view !== view && field.value !== value) {
    field.value = value;
  }
  field.placeholder = String(view.model.get('placeholder') ?? '');
}

/**
 * Submit the field's text when `event` is Enter: save the text, then send
 * `{type: 'on_press_enter'}`. Shift+Enter is left to a multi-line field,
 * where it starts a new line, and keys that compose a character (an input
 * method) never submit. Returns whether the text was submitted.
 *
 * ipywidgets throttles state updates: while one update is unanswered, later
 * ones wait in a buffer, but custom messages are sent at once. So the final
 * text is also sent as a direct update, which leaves before the Enter message
 * on the same comm; the kernel then always reads the text that was in the
 * field when Enter was pressed.
 */
export function submitOnEnter(
  view: DOMWidgetView,
  field: TextField,
  event: KeyboardEvent
): boolean {
  if (
    event.key !== 'Enter' ||
    event.isComposing ||
    (event.shiftKey && field instanceof HTMLTextAreaElement)
  ) {
    return false;
  }
  event.preventDefault();
  const text = field.value;
  view.model.set('value', text, { updated_view: view });
  view.model.save_changes(view.callbacks());
  view.model.send_sync_message(
    view.model.serialize({ value: text }),
    view.callbacks()
  );
  sendToKernel(view, { type: 'on_press_enter' });
  return true;
}
