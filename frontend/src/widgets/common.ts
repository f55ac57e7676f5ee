// Helpers shared by the frondwise widget classes. Not exported from the
// widget index: the ipywidgets manager must only see model and view classes.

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
