// Whether the kernel still holds the widget model of an output whose widget
// renderer could not find it.
//
// After a page load the widget manager of a notebook restores the widgets of
// its kernel: all at once, or, when its bulk request goes unanswered, with one
// request per widget, which takes seconds for a large interface. The widget
// renderer meanwhile asks the manager for the output's model; the manager
// waits two seconds for an id it does not hold and then throws "widget model
// not found". The renderer gives up when the manager's restore counts as
// done by then; otherwise it sets the output aside, still "Loading
// widget...", to render it again when the restore ends. The model may have
// come in the last moment of that wait, or come with a restore still under
// way: the manager is asked again here, once the restore ends. A restore
// that lost answers is mended, or given up, by its watch (restore_watch.ts),
// so that the wait has an end.

import { IWidgetManagerLike, restoring, RestoreWatch } from './restore_watch';

/** The mime type of a widget view; its data names the view's model. */
export const WIDGET_VIEW_MIME = 'application/vnd.jupyter.widget-view+json';

/** The text the widget renderer shows when it found no model. */
export const MODEL_NOT_FOUND = 'model not found';

/** The text the widget renderer shows while it looks for the model. */
export const LOADING_TEXT = 'Loading widget...';

/**
 * How long a restore under way is waited for without an answer to its
 * requests: a kernel busy with a long cell answers none of them until the
 * cell ends.
 */
export const RESTORE_WAIT_MS = 30_000;

/**
 * Resolves at the next end of a restore of `manager`; or once its `watch`
 * tells that the restore stalled; or after `limitMs` without an answer to
 * the restore's requests (without a watch: after `limitMs`), so that a
 * restore that still moves on is waited for.
 */
export function restoreEnd(
  manager: IWidgetManagerLike,
  limitMs: number,
  watch: RestoreWatch | null = null
): Promise<void> {
  const restored = manager.restored;
  const start = Date.now();
  return new Promise<void>(resolve => {
    let timer: ReturnType<typeof setTimeout> | undefined = undefined;
    let stopWatching: (() => void) | undefined = undefined;
    const done = () => {
      clearTimeout(timer);
      restored?.disconnect(done);
      stopWatching?.();
      resolve();
    };
    const wait = () => {
      const left =
        Math.max(start, watch?.lastAnswer ?? 0) + limitMs - Date.now();
      if (left <= 0) {
        done();
      } else {
        timer = setTimeout(wait, left);
      }
    };
    if (watch?.stalled) {
      done();
      return;
    }
    stopWatching = watch?.onStall(done);
    restored?.connect(done);
    wait();
  });
}

/**
 * Whether `manager` holds the model `id`: now, or once the restore it has
 * under way ends. A restore that stalls, or brings no answer for `limitMs`,
 * counts as ended, so that a kernel that never answers does not keep the
 * caller waiting.
 */
export async function holdsModel(
  manager: IWidgetManagerLike,
  id: string,
  limitMs: number = RESTORE_WAIT_MS
): Promise<boolean> {
  if (manager.has_model(id)) {
    return true;
  }
  if (!restoring(manager) || !manager.restored) {
    return false;
  }
  await restoreEnd(manager, limitMs, RestoreWatch.of(manager));
  return manager.has_model(id);
}

/** What is read of a widget renderer to tell whether it set its output aside. */
export interface IRendererLike {
  hasClass(name: string): boolean;
  readonly isHidden: boolean;
  readonly widgets: readonly unknown[];
  readonly node: { readonly textContent: string | null };
}

/**
 * Whether the widget renderer `inner` set the output data `data` aside: it
 * found no model while its manager's restore was under way, and renders
 * the output again when that restore ends. Until then it shows no view and
 * says that it is loading, and is not marked as a widget output. An output
 * whose view was closed (its model id emptied) is hidden instead.
 */
export function setAside(
  inner: IRendererLike,
  data: Readonly<Record<string, unknown>>
): boolean {
  return (
    !inner.hasClass('jupyter-widgets') &&
    !inner.isHidden &&
    inner.widgets.length === 0 &&
    inner.node.textContent === LOADING_TEXT &&
    modelId(data) !== null
  );
}

/** The manager a widget renderer was given, once it has one; else null. */
export async function managerOf(
  renderer: unknown
): Promise<IWidgetManagerLike | null> {
  // The renderer keeps it as the promise of its `_manager`.
  const delegate = (renderer as { _manager?: { promise?: unknown } | null })
    ._manager;
  const manager = (await delegate?.promise) as IWidgetManagerLike | undefined;
  return typeof manager?.has_model === 'function' ? manager : null;
}

/** The id of the widget model that the output data `data` names, if any. */
export function modelId(
  data: Readonly<Record<string, unknown>>
): string | null {
  const view = data[WIDGET_VIEW_MIME] as { model_id?: unknown } | undefined;
  return typeof view?.model_id === 'string' && view.model_id
    ? view.model_id
    : null;
}

/**
 * Whether the widget renderer `renderer`, which found no model for the
 * output data `data`, can show it after all: its manager holds the model
 * now or once its restore under way ends (see `holdsModel`).
 */
export async function modelCameAfterAll(
  renderer: unknown,
  data: Readonly<Record<string, unknown>>,
  limitMs: number = RESTORE_WAIT_MS
): Promise<boolean> {
  const id = modelId(data);
  const manager = id ? await managerOf(renderer) : null;
  return !!manager && !!id && (await holdsModel(manager, id, limitMs));
}

/** A widget model, as far as its state is read here. */
interface IModelStateLike {
  readonly model_id?: unknown;
  readonly attributes?: Readonly<Record<string, unknown>>;
}

/**
 * Whether the widget model `model`, or a model its state holds at any depth
 * (a box's children, their layouts), is one of `ids`.
 */
export function holdsAny(model: unknown, ids: ReadonlySet<string>): boolean {
  if (!ids.size) {
    return false;
  }
  const seen = new Set<unknown>();
  const pending: unknown[] = [model];
  while (pending.length) {
    const value = pending.pop();
    if (typeof value !== 'object' || value === null || seen.has(value)) {
      continue;
    }
    seen.add(value);
    if (Array.isArray(value)) {
      pending.push(...value);
      continue;
    }
    const { model_id, attributes } = value as IModelStateLike;
    if (typeof model_id === 'string' && attributes) {
      if (ids.has(model_id)) {
        return true;
      }
      pending.push(...Object.values(attributes));
    } else if (Object.getPrototypeOf(value) === Object.prototype) {
      pending.push(...Object.values(value));
    }
  }
  return false;
}
