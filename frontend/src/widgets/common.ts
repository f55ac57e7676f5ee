// Helpers shared by the frondwise widget classes. Not exported from the
// widget index: the ipywidgets manager must only see model and view classes.

import { DOMWidgetView } from '@jupyter-widgets/base';

import { MODULE_NAME, MODULE_VERSION } from '../version';
import { isKernelMessage } from './messages';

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
    _view_module_version: MODULE_VERSION
  };
}

/** Keyboard event types that must not reach the application's shortcuts. */
export const KEYBOARD_EVENTS = ['keydown', 'keyup', 'keypress'] as const;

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

/**
 * Focus `element` when `content` from the kernel asks for it
 * (`{type: 'focus'}`). Returns whether it did.
 */
export function focusOnRequest(
  element: HTMLElement,
  content: unknown
): boolean {
  if (!isKernelMessage(content, 'focus')) {
    return false;
  }
  element.focus();
  return true;
}
