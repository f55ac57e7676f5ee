import { DOMWidgetModel, DOMWidgetView } from '@jupyter-widgets/base';

import { frondwiseDefaults } from './common';

/**
 * The model the page makes for a widget whose state the kernel could not
 * tell at a restore (restore_watch.ts answers for the kernel with a state
 * that names this class): it holds nothing, and its view draws nothing. An
 * output that holds one shows its static table (static_fallback.ts).
 */
export class UnreadableModel extends DOMWidgetModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...frondwiseDefaults('UnreadableModel', 'UnreadableView')
    };
  }
}

export class UnreadableView extends DOMWidgetView {}
