import {
  ButtonModel as CoreButtonModel,
  ButtonView as CoreButtonView
} from '@jupyter-widgets/controls';

import { focusOnRequest, frondwiseDefaults } from './common';
import { fitToolbarOf } from './toolbar_fit';

/**
 * A standard ipywidgets button routed through the frondwise module.
 *
 * Description, Font Awesome icon, disabled state, tooltip, layout, style and
 * CSS classes are drawn by the standard view; a click sends the standard
 * `{event: 'click'}` message, so the kernel's `Button.on_click` callbacks run.
 * A `{type: 'focus'}` message from the kernel gives the button the focus.
 */
export class ButtonModel extends CoreButtonModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...frondwiseDefaults('ButtonModel', 'ButtonView')
    };
  }
}

export class ButtonView extends CoreButtonView {
  render(): void {
    super.render();
    this.el.classList.add('frondwise-button');
    // In the main window's toolbar: labels, or icons where labels do not fit.
    this.displayed.then(() => fitToolbarOf(this.el));
  }

  /** The kernel may move the keyboard focus to the button. */
  handle_message(content: any): void {
    focusOnRequest(this.el, content);
  }
}
