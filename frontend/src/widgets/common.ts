// Helpers shared by the frondwise widget classes. Not exported from the
// widget index: the ipywidgets manager must only see model and view classes.

import { DOMWidgetView } from '@jupyter-widgets/base';

import { MODULE_NAME, MODULE_VERSION } from '../version';

/**
 * Model defaults that route a model to the frondwise module.
 *
 * Every frondwise model spreads this into its `defaults()` so the
 * model/view names and module versions always agree with the kernel.
 */
export function frondwiseDefaults(
  modelName: string,
  viewName: string
): Backbone.ObjectHash {
  return {
    _model_name: modelName,
    _view_name: viewName,
    _model_module: MODULE_NAME,
    _view_module: MODULE_NAME,
    _model_module_version: MODULE_VERSION,
    _view_module_version: MODULE_VERSION,
  };
}

/** The custom message types sent to the kernel. */
export type FrondwiseEvent =
  | { type: 'on_click' }
  | { type: 'on_close' }
  | { type: 'on_press_enter' };

/** Keyboard event types a focus frame keeps from reaching the application. */
export const KEYBOARD_EVENTS = ['keydown', 'keyup', 'keypress'] as const;

/**
 * Save a text field's current text, then report Enter to the kernel.
 *
 * ipywidgets throttles state updates: while one update is unanswered, later
 * ones wait in a buffer, but custom messages are sent at once. So the final
 * text is also sent as a direct update, which leaves before the Enter message
 * on the same comm; the kernel then always reads the text that was in the
 * field when Enter was pressed.
 */
export function submitText(view: DOMWidgetView, text: string): void {
  view.model.set('value', text, { updated_view: view });
  view.model.save_changes(view.callbacks());
  view.model.send_sync_message(
    view.model.serialize({ value: text }),
    view.callbacks()
  );
  view.send({ type: 'on_press_enter' });
}

/**
 * Give `element` the keyboard focus after the view's first render when the
 * model asks for it (`focus_after_init`), once per model.
 */
export function focusAfterFirstRender(
  view: DOMWidgetView,
  element: HTMLElement
): void {
  if (
    !view.model.get('focus_after_init') ||
    view.model.get('_did_focus_after_init')
  ) {
    return;
  }
  // Wait one frame so the output area has laid the widget out.
  requestAnimationFrame(() => {
    if (!element.isConnected) {
      return;
    }
    element.focus();
    view.model.set('_did_focus_after_init', true);
    view.touch();
  });
}
