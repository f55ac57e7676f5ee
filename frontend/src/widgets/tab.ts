import { BoxModel, BoxView } from '@jupyter-widgets/controls';

import { frondwiseDefaults } from './common';
import { sendToKernel } from './messages';

/**
 * A tab header: the title, any children, and (while `closable`) a close
 * control. A click on the close control sends `{type: 'on_close'}` only; any
 * other click on the header sends `{type: 'on_click'}`.
 *
 * The active look comes from the class "frondwise-tab-active", which the
 * kernel adds and removes.
 */
export class FrwTabModel extends BoxModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...frondwiseDefaults('FrwTabModel', 'FrwTabView'),
      title: '',
      closable: true
    };
  }
}

export class FrwTabView extends BoxView {
  render(): void {
    super.render();
    this.el.classList.add('frondwise-tab');

    // Lumino inserts child widgets by index among the node's children, so
    // these extra nodes are appended after the children; CSS `order` puts
    // the title first and the close control last.
    this.titleNode = document.createElement('span');
    this.titleNode.classList.add('frondwise-tab-title');
    this.closeNode = document.createElement('span');
    this.closeNode.classList.add('frondwise-tab-close');
    this.closeNode.setAttribute('role', 'button');
    this.closeNode.setAttribute('aria-label', 'Close');
    this.closeNode.title = 'Close';
    this.closeNode.textContent = '\u00d7';
    this.el.appendChild(this.titleNode);
    this.el.appendChild(this.closeNode);

    this.el.addEventListener('click', (event: MouseEvent) => {
      const target = event.target as Node | null;
      if (target && this.closeNode.contains(target)) {
        sendToKernel(this, { type: 'on_close' });
      } else {
        sendToKernel(this, { type: 'on_click' });
      }
    });
    this.update();
  }

  update(options?: any): void {
    if (this.titleNode) {
      const title = String(this.model.get('title') ?? '');
      this.titleNode.textContent = title;
      this.titleNode.title = title;
      this.closeNode.style.display = this.model.get('closable') ? '' : 'none';
    }
    super.update(options);
  }

  titleNode: HTMLSpanElement;
  closeNode: HTMLSpanElement;
}
