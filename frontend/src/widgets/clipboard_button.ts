import { ButtonModel, ButtonView } from './button';

import { frondwiseDefaults } from './common';

/**
 * Copy `text` with a hidden textarea and `document.execCommand('copy')`.
 *
 * Used where the asynchronous clipboard API is missing (insecure origin) or
 * refuses to write (permission denied, document not focused).
 */
export function copyWithTextarea(text: string): boolean {
  const previous = document.activeElement as HTMLElement | null;
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.top = '0';
  area.style.left = '0';
  area.style.width = '1px';
  area.style.height = '1px';
  area.style.opacity = '0';
  area.style.pointerEvents = 'none';
  document.body.appendChild(area);
  let ok = false;
  try {
    area.focus({ preventScroll: true });
    area.select();
    area.setSelectionRange(0, text.length);
    ok = document.execCommand('copy');
  } catch {
    ok = false;
  } finally {
    area.remove();
    if (previous && typeof previous.focus === 'function') {
      previous.focus({ preventScroll: true });
    }
  }
  return ok;
}

/**
 * Write `text` to the system clipboard.
 *
 * Must be called from a user gesture (a click). Resolves to whether a copy
 * happened by either route.
 */
export function copyToClipboard(text: string): Promise<boolean> {
  const clipboard = window.isSecureContext ? navigator.clipboard : undefined;
  if (clipboard && typeof clipboard.writeText === 'function') {
    return clipboard.writeText(text).then(
      () => true,
      () => copyWithTextarea(text)
    );
  }
  return Promise.resolve(copyWithTextarea(text));
}

/**
 * A button that copies `copy_string` to the clipboard on every click and
 * also sends the standard click so the kernel's callbacks run.
 */
export class FrwClipboardButtonModel extends ButtonModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...frondwiseDefaults('FrwClipboardButtonModel', 'FrwClipboardButtonView'),
      copy_string: ''
    };
  }
}

export class FrwClipboardButtonView extends ButtonView {
  render(): void {
    super.render();
    this.el.classList.add('frondwise-clipboard-button');
  }

  _handle_click(event: MouseEvent): void {
    // Start the copy inside the user gesture, before anything else runs.
    void copyToClipboard(String(this.model.get('copy_string') ?? ''));
    super._handle_click(event);
  }
}
