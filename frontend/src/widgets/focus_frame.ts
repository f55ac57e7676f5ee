import { VBoxModel, VBoxView } from '@jupyter-widgets/controls';

import {
  frondwiseDefaults,
  KEYBOARD_EVENTS,
  typingOutside,
  whenLaidOut,
  whenShown
} from './common';
import { isKernelMessage, sendToKernel } from './messages';

/** The class of a frame whose kernel side wants to hear of Esc. */
const ESCAPE_FRAME = 'frondwise-handles-escape';

/** Whether `el` is a text field with typed text in it. */
function holdsText(el: Element): boolean {
  return (
    (el instanceof HTMLTextAreaElement || el instanceof HTMLInputElement) &&
    el.value !== ''
  );
}

/**
 * A vertical box that keeps keyboard events inside it.
 *
 * Key events still reach the inputs in the frame (they are stopped only
 * when bubbling out of the frame's own node) and Tab still moves focus,
 * but no JupyterLab shortcut (for example a notebook's "a", "b", "m", "dd")
 * fires. The `data-lm-suppress-shortcuts` attribute tells Lumino's command
 * registry the same thing, for listeners that run before ours.
 *
 * With `handles_escape`, Esc within the frame is sent to the kernel
 * (`{type: 'escape'}`) unless something inside took it (an open list closes
 * and prevents the default), a nearer frame handles it, or it was pressed in
 * a field holding typed text (unless `escape_discards_text`): closing a
 * form must not throw away what the user typed. The kernel may ask
 * the frame to scroll into view (`reveal`) or to bring the keyboard focus
 * into it (`focus`), where Esc is read.
 */
export class FrwFocusFrameModel extends VBoxModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...frondwiseDefaults('FrwFocusFrameModel', 'FrwFocusFrameView'),
      handles_escape: false,
      escape_discards_text: false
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
    // Capture: inputs inside stop their key events from bubbling.
    this.el.addEventListener(
      'keydown',
      (event: KeyboardEvent) => this.onEscape(event),
      true
    );
    this.listenTo(this.model, 'change:handles_escape', () => this.drawEscape());
    this.drawEscape();
  }

  protected drawEscape(): void {
    this.el.classList.toggle(ESCAPE_FRAME, !!this.model.get('handles_escape'));
  }

  protected onEscape(event: KeyboardEvent): void {
    if (event.key !== 'Escape' || event.isComposing) {
      return;
    }
    const target = event.target as Element | null;
    if (!target || target.closest(`.${ESCAPE_FRAME}`) !== this.el) {
      return;
    }
    if (holdsText(target) && !this.model.get('escape_discards_text')) {
      return;
    }
    // After the event has reached its target, which may take it.
    setTimeout(() => {
      if (!event.defaultPrevented) {
        sendToKernel(this, { type: 'escape' });
      }
    });
  }

  handle_message(content: any): void {
    if (isKernelMessage(content, 'reveal')) {
      whenShown(this.el, () => {
        this.el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
        return true;
      });
      return;
    }
    if (isKernelMessage(content, 'focus')) {
      this.takeFocus();
    }
  }

  /**
   * Bring the keyboard focus into the frame once it shows, however late
   * that is: the frame itself takes it, unless it already lies inside (a
   * field of the form took it) or the user types elsewhere meanwhile.
   */
  protected takeFocus(): void {
    // Focusable by script, not in the Tab order.
    if (!this.el.hasAttribute('tabindex')) {
      this.el.setAttribute('tabindex', '-1');
    }
    this.stopFocus();
    this.stopFocus = whenLaidOut(this.el, () => {
      if (
        !this.el.contains(document.activeElement) &&
        !typingOutside(this.el)
      ) {
        // The kernel scrolls the frame into view where it wants that.
        this.el.focus({ preventScroll: true });
      }
    });
  }

  remove(): void {
    this.stopFocus();
    super.remove();
  }

  private stopFocus: () => void = () => undefined;
}
