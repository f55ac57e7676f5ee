import { BoxModel, BoxView } from '@jupyter-widgets/controls';

import { frondwiseDefaults } from './common';
import { sendToKernel } from './messages';

/**
 * A box whose children are drawn as usual; every click anywhere inside it
 * (on the box or on a child) sends one `{type: 'on_click'}`.
 */
export class FrwClickableModel extends BoxModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...frondwiseDefaults('FrwClickableModel', 'FrwClickableView')
    };
  }
}

export class FrwClickableView extends BoxView {
  render(): void {
    super.render();
    this.el.classList.add('frondwise-clickable');
    this.el.addEventListener('click', () =>
      sendToKernel(this, { type: 'on_click' })
    );
  }
}
