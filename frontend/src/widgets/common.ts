// Helpers shared by the frondwise widget classes. Not exported from the
// widget index: the ipywidgets manager must only see model and view classes.

import { DOMWidgetView } from '@jupyter-widgets/base';

import { MODULE_NAME, MODULE_VERSION } from '../version';
import { isKernelMessage } from './messages';

/**
 * Model defaults that route a model to the frondwise module.
 *
 * Every frondwise model spreads this into its `defaults()` so the
 * model/view names and module versions always agree with the kernel.
 */
export function frondwiseDefaults(
  modelName: string,
  viewName: string
): Backbone.ObjectHash {
  return {
    _model_name: modelName,
    _view_name: viewName,
    _model_module: MODULE_NAME,
    _view_module: MODULE_NAME,
    _model_module_version: MODULE_VERSION,
    _view_module_version: MODULE_VERSION
  };
}

/** Keyboard event types that must not reach the application's shortcuts. */
export const KEYBOARD_EVENTS = ['keydown', 'keyup', 'keypress'] as const;

/** Whether `element` is laid out on the page (it has a box). */
function laidOut(element: HTMLElement): boolean {
  return element.isConnected && element.getClientRects().length > 0;
}

/**
 * Run `action` once `element` is laid out on the page: at once when it is,
 * else as soon as a change of the page gives it a box. A form is drawn into
 * its window before the kernel shows the window, which on a large frame may
 * come seconds later. Nothing runs for an element that is not in the page;
 * the returned function stops the wait (a view that goes away calls it).
 */
export function whenLaidOut(
  element: HTMLElement,
  action: () => void
): () => void {
  if (laidOut(element)) {
    action();
    return () => undefined;
  }
  if (!element.isConnected) {
    return () => undefined;
  }
  const observer = new ResizeObserver(() => {
    if (!element.isConnected) {
      observer.disconnect();
    } else if (laidOut(element)) {
      observer.disconnect();
      action();
    }
  });
  observer.observe(element);
  return () => observer.disconnect();
}

/**
 * Whether the user types outside the interface of `place` (or outside
 * `place`, where it is in none): the focus lies on a text field, a list or
 * an editor (a notebook cell's) there. Within the interface the focus moves
 * on as the forms ask (a new row's field after its button). The focus of a
 * hidden element (a menu that closed as it opened the form) is about to be
 * lost and counts as none.
 */
export function typingOutside(place: HTMLElement): boolean {
  const active = document.activeElement as HTMLElement | null;
  if (!active || !active.getClientRects().length) {
    return false;
  }
  if ((place.closest('.frondwise-ui') ?? place).contains(active)) {
    return false;
  }
  return (
    active instanceof HTMLInputElement ||
    active instanceof HTMLTextAreaElement ||
    active instanceof HTMLSelectElement ||
    active.isContentEditable
  );
}

/**
 * Give `element` the keyboard focus after the view's first render when the
 * model asks for it (`focus_after_init`), once per model: one frame after the
 * render, so that the output area has laid the widget out, or when it shows,
 * if its window is not shown yet; never while the user types outside the
 * interface (a form drawn late must not take the keys typed into a cell). A
 * view removed before it showed leaves the focus to the next view of its
 * model.
 */
export function focusAfterFirstRender(
  view: DOMWidgetView,
  element: HTMLElement
): void {
  if (
    !view.model.get('focus_after_init') ||
    view.model.get('_did_focus_after_init')
  ) {
    return;
  }
  requestAnimationFrame(() => {
    view.once(
      'remove',
      whenLaidOut(element, () => {
        view.model.set('_did_focus_after_init', true);
        view.touch();
        if (!typingOutside(element)) {
          element.focus();
        }
      })
    );
  });
}

/**
 * Run `action` on `element` once it is laid out on the page, trying on each
 * animation frame for about a second. A kernel's request may arrive before
 * the change that shows the element (a class, new children) has been drawn.
 * `action` returns whether it is done.
 */
export function whenShown(
  element: HTMLElement,
  action: () => boolean,
  frames = 60
): void {
  if (laidOut(element) && action()) {
    return;
  }
  if (frames > 0) {
    requestAnimationFrame(() => whenShown(element, action, frames - 1));
  }
}

/** Give `element` the keyboard focus as soon as it shows. */
export function focusWhenShown(element: HTMLElement): void {
  whenShown(element, () => {
    element.focus();
    return document.activeElement === element;
  });
}

/**
 * Focus `element` when `content` from the kernel asks for it
 * (`{type: 'focus'}`). Returns whether it was asked.
 */
export function focusOnRequest(
  element: HTMLElement,
  content: unknown
): boolean {
  if (!isKernelMessage(content, 'focus')) {
    return false;
  }
  focusWhenShown(element);
  return true;
}

/** Whether `box`, the place of `element`, shows inside every box that clips it. */
function shownInClippingBoxes(element: HTMLElement, box: DOMRect): boolean {
  // The page itself scrolls the window, which the caller keeps to.
  const page = document.body;
  for (
    let node = element.parentElement;
    node && node !== page;
    node = node.parentElement
  ) {
    const style = getComputedStyle(node);
    if (style.overflowX === 'visible' && style.overflowY === 'visible') {
      continue;
    }
    const clip = node.getBoundingClientRect();
    if (
      box.bottom <= clip.top ||
      box.top >= clip.bottom ||
      box.right <= clip.left ||
      box.left >= clip.right
    ) {
      return false;
    }
  }
  return true;
}

/**
 * The box a floating list of `anchor` must stay in: the notebook area that
 * holds it (not the side bars beside it, nor the menu bar above it), within
 * the window.
 */
export function floatingBounds(anchor: HTMLElement): {
  left: number;
  right: number;
  top: number;
  bottom: number;
} {
  const view = {
    left: 0,
    right: document.documentElement.clientWidth,
    top: 0,
    bottom: document.documentElement.clientHeight
  };
  const area = anchor.closest('.jp-MainAreaWidget, .lm-DockPanel-widget');
  if (!area) {
    return view;
  }
  const box = area.getBoundingClientRect();
  return {
    left: Math.max(view.left, box.left),
    right: Math.min(view.right, box.right),
    top: Math.max(view.top, box.top),
    bottom: Math.min(view.bottom, box.bottom)
  };
}

/**
 * Put `floating`, an element with `position: fixed`, beside `anchor`: below
 * it, or above it where there is more room, at least as wide as the anchor
 * and inside the notebook area (floatingBounds). A fixed element is clipped
 * by none of the scrolling boxes around it and adds to the size of none, so
 * an open list never widens or scrolls the page. It is hidden while the
 * anchor is scrolled out of sight. Call it again whenever the anchor may
 * have moved.
 */
export function placeFloating(
  floating: HTMLElement,
  anchor: HTMLElement,
  gap = 2
): void {
  const margin = 4;
  const box = anchor.getBoundingClientRect();
  const bounds = floatingBounds(anchor);
  const width = bounds.right - bounds.left;
  const style = floating.style;
  style.visibility = shownInClippingBoxes(anchor, box) ? '' : 'hidden';
  style.minWidth = `${Math.min(box.width, width - 2 * margin)}px`;
  // Wider than its anchor only as far as long labels need, up to a limit.
  style.maxWidth = `${Math.min(Math.max(box.width, 360), width - 2 * margin)}px`;
  style.maxHeight = '';
  style.left = '0px';
  style.top = '0px';
  // A transformed or contained ancestor moves the origin of fixed
  // positions; measured at (0, 0), the element shows where that origin is.
  const origin = floating.getBoundingClientRect();
  const below = bounds.bottom - box.bottom - gap - margin;
  const above = box.top - bounds.top - gap - margin;
  const down = origin.height <= below || below >= above;
  const room = Math.max(0, down ? below : above);
  const height = Math.min(origin.height, room);
  if (height < origin.height) {
    style.maxHeight = `${room}px`;
  }
  const left = Math.max(
    bounds.left + margin,
    Math.min(box.left, bounds.right - origin.width - margin)
  );
  const top = down ? box.bottom + gap : box.top - gap - height;
  style.left = `${left - origin.left}px`;
  style.top = `${top - origin.top}px`;
}
