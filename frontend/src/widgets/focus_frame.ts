import { VBoxModel, VBoxView } from '@jupyter-widgets/controls';

import { frondwiseDefaults, KEYBOARD_EVENTS } from './common';

/**
 * A vertical box that keeps keyboard events inside it.
 *
 * Key events still reach the inputs in the frame (they are stopped only
 * when bubbling out of the frame's own node) and Tab still moves focus,
 * but no JupyterLab shortcut (for example a notebook's "a", "b", "m", "dd")
 * fires. The `data-lm-suppress-shortcuts` attribute tells Lumino's command
 * registry the same thing, for listeners that run before ours.
 */
export class FrwFocusFrameModel extends VBoxModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...frondwiseDefaults('FrwFocusFrameModel', 'FrwFocusFrameView')
    };
  }
}

export class FrwFocusFrameView extends VBoxView {
  render(): void {
    super.render();
    this.el.classList.add('frondwise-focusframe');
    this.el.setAttribute('data-lm-suppress-shortcuts', 'true');
    for (const type of KEYBOARD_EVENTS) {
      this.el.addEventListener(type, (event: Event) => event.stopPropagation());
    }
  }
}
