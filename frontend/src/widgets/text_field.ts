// What the two text views (a one-line input and the formula area) share:
// how typed text reaches the model, at once when the focus leaves the field,
// and how Enter reports it to the kernel.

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
 * Send `text` as the model's `value` at once.
 *
 * ipywidgets throttles state updates: while one update is unanswered, later
 * ones wait in a buffer, but custom messages (Enter, a button's click) are
 * sent at once. A direct update leaves before the message that follows it
 * on the same connection, so the kernel reads the text that is in the field.
 */
function sendNow(view: DOMWidgetView, text: string): void {
  view.model.send_sync_message(
    view.model.serialize({ value: text }),
    view.callbacks()
  );
}

/**
 * Send the field's text at once when the focus leaves it changed: a click on
 * a button (Execute) takes the focus before its message leaves, so the
 * kernel holds the last typed characters when the click arrives.
 */
export function sendWhenLeft(view: DOMWidgetView, field: TextField): void {
  let entered = field.value;
  field.addEventListener('focus', () => {
    entered = field.value;
  });
  field.addEventListener('blur', () => {
    if (field.value !== entered) {
      sendNow(view, field.value);
    }
  });
}

/**
 * Submit the field's text when `event` is Enter: save the text, then send
 * `{type: 'on_press_enter'}`. Shift+Enter is left to a multi-line field,
 * where it starts a new line, and keys that compose a character (an input
 * method) never submit. Returns whether the text was submitted.
 *
 * The final text is also sent as a direct update (sendNow), which leaves
 * before the Enter message on the same comm; the kernel then always reads
 * the text that was in the field when Enter was pressed.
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
  sendNow(view, text);
  sendToKernel(view, { type: 'on_press_enter' });
  return true;
}
