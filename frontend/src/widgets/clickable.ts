import { BoxModel, BoxView } from '@jupyter-widgets/controls';

import { frondwiseDefaults } from './common';

/**
 * A box whose children are drawn as usual; every click anywhere inside it
 * (on the box or on a child) sends one `{type: 'on_click'}`.
 */
export class FrwClickableModel extends BoxModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...frondwiseDefaults('FrwClickableModel', 'FrwClickableView'),
    };
  }
}

export class FrwClickableView extends BoxView {
  render(): void {
    super.render();
    this.el.classList.add('frondwise-clickable');
    this.el.addEventListener('click', () => this.send({ type: 'on_click' }));
  }
}
