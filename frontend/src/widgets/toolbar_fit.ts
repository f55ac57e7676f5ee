// The main window's toolbar shows its buttons with their labels where they
// fit, and with their icons only where they do not. What fits is measured on
// the toolbar itself, whenever its width changes: beside the file browser, in
// a narrow window or a split notebook, whatever takes the room.

import { neededWidth } from './toolbar_width';

/** The title of the toolbar: it may be cut (an ellipsis), the buttons not. */
const TITLE = 'frondwise-wrangler-title';

/** The class of a toolbar whose buttons show their icons only. */
export const COMPACT_TOOLBAR = 'frondwise-toolbar-compact';

/**
 * The width of the title's whole text: the title and its text both cut what
 * does not fit, so the text's scroll width tells it, however narrow the
 * title is now.
 */
function titleWidth(title: HTMLElement): number {
  const text = title.querySelector('.widget-html-content');
  return Math.max(title.scrollWidth, text ? text.scrollWidth : 0);
}

/** Labels or icons only, by what the toolbar's width holds now. */
export function fitToolbar(toolbar: HTMLElement): void {
  if (!toolbar.isConnected || !toolbar.clientWidth) {
    return;
  }
  // Measured with the labels shown; the class is set again before anything
  // is painted, so nothing flickers.
  toolbar.classList.remove(COMPACT_TOOLBAR);
  const style = getComputedStyle(toolbar);
  const room =
    toolbar.clientWidth -
    parseFloat(style.paddingLeft || '0') -
    parseFloat(style.paddingRight || '0');
  const widths = Array.from(toolbar.children)
    .filter(child => child.getClientRects().length)
    .map(child => {
      const el = child as HTMLElement;
      const title = el.classList.contains(TITLE);
      const margins = getComputedStyle(el);
      return {
        width:
          (title ? titleWidth(el) : el.getBoundingClientRect().width) +
          parseFloat(margins.marginLeft || '0') +
          parseFloat(margins.marginRight || '0'),
        title
      };
    });
  const gap = parseFloat(style.columnGap || '0') || 0;
  toolbar.classList.toggle(COMPACT_TOOLBAR, neededWidth(widths, gap) > room);
}

const fitted = new WeakSet<HTMLElement>();
let observer: ResizeObserver | null = null;

// The watcher's report, made here: a function made where a view draws its
// button would hold that view, and with it its whole interface, for as
// long as the page lives (the watcher is the page's).
const refit = (entries: ResizeObserverEntry[]): void => {
  for (const entry of entries) {
    fitToolbar(entry.target as HTMLElement);
  }
};

/**
 * Keep the toolbar around `button` fitted from now on; a button outside a
 * toolbar is left alone. The toolbar is watched from the moment it is drawn,
 * shown or not: one drawn in a notebook that is not the one shown (a page
 * reloaded while another notebook was active), or in a tab not selected,
 * has no width until it shows, and its first width, like every later
 * change of it, is reported to the watcher.
 */
export function fitToolbarOf(button: HTMLElement): void {
  const toolbar = button.closest('.frondwise-toolbar') as HTMLElement | null;
  if (!toolbar) {
    return;
  }
  if (!fitted.has(toolbar)) {
    fitted.add(toolbar);
    observer ??= new ResizeObserver(refit);
    observer.observe(toolbar);
  }
  // A button drawn later (a label that changed) is measured too.
  fitToolbar(toolbar);
}
