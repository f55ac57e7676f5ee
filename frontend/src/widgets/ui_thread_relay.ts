import { BoxModel, BoxView } from '@jupyter-widgets/controls';

import { frondwiseDefaults } from './common';
import { sendToKernel } from './messages';

/**
 * Bounces messages from the kernel back to the kernel through the browser's
 * event loop, so kernel code can run "after the UI has caught up".
 *
 * - Each rendered view sends one `{type: 'on_trigger'}` when it is rendered.
 * - Each custom message from the kernel is answered with one such message by the
 *   model, not by the views: N triggers give exactly N answers whether the
 *   relay is displayed zero, one or several times in this page.
 */
export class FrwUiThreadRelayModel extends BoxModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...frondwiseDefaults('FrwUiThreadRelayModel', 'FrwUiThreadRelayView')
    };
  }

  initialize(attributes: any, options: any): void {
    super.initialize(attributes, options);
    this.on('msg:custom', () => sendToKernel(this, { type: 'on_trigger' }));
  }
}

export class FrwUiThreadRelayView extends BoxView {
  render(): void {
    super.render();
    this.el.classList.add('frondwise-ui-thread-relay');
    sendToKernel(this, { type: 'on_trigger' });
  }
}
