import { BoxModel, BoxView } from '@jupyter-widgets/controls';

import { frondwiseDefaults, whenLaidOut } from './common';

/**
 * A box that takes keyboard focus when it is first displayed and again on
 * every custom message from the kernel.
 *
 * It is focusable through `tabindex="-1"` (script focus, not in the Tab
 * order) unless the model's `tabbable` is true, which puts it in the Tab
 * order.
 */
export class FrwFocusMarkerModel extends BoxModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...frondwiseDefaults('FrwFocusMarkerModel', 'FrwFocusMarkerView')
    };
  }
}

export class FrwFocusMarkerView extends BoxView {
  render(): void {
    super.render();
    this.el.classList.add('frondwise-focusmarker');
    this.update();
    this.displayed.then(() => this.takeFocus());
  }

  update(options?: any): void {
    this.el.setAttribute(
      'tabindex',
      this.model.get('tabbable') === true ? '0' : '-1'
    );
    super.update(options);
  }

  handle_message(_content: any): void {
    this.takeFocus();
  }

  /**
   * Focus now, or once the marker shows: a marker drawn in a window that the
   * kernel shows afterwards takes the focus then.
   */
  takeFocus(): void {
    this.stopFocus();
    this.stopFocus = whenLaidOut(this.el, () => this.el.focus());
  }

  remove(): void {
    this.stopFocus();
    super.remove();
  }

  private stopFocus: () => void = () => undefined;
}
