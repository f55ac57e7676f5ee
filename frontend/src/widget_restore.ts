// Whether the kernel still holds the widget model of an output whose widget
// renderer could not find it.
//
// After a page load the widget manager of a notebook restores the widgets of
// its kernel: all at once, or, when its bulk request goes unanswered, with one
// request per widget, which takes seconds for a large interface. The widget
// renderer meanwhile asks the manager for the output's model; the manager
// waits two seconds for an id it does not hold and then throws "widget model
// not found", and the renderer gives up when the manager's restore counts as
// done by then. The model may have come in the last moment of that wait, or
// come with a restore still under way: the manager is asked again here.

/** The mime type of a widget view; its data names the view's model. */
export const WIDGET_VIEW_MIME = 'application/vnd.jupyter.widget-view+json';

/** The text the widget renderer shows when it found no model. */
export const MODEL_NOT_FOUND = 'model not found';

/** The text the widget renderer shows while it looks for the model. */
export const LOADING_TEXT = 'Loading widget...';

/**
 * How long a restore under way is waited for: a kernel busy with a long
 * cell answers none of the manager's requests until the cell ends.
 */
export const RESTORE_WAIT_MS = 30_000;

/** A Lumino signal without arguments, as far as it is used here. */
export interface ISignalLike {
  connect(slot: () => void): boolean;
  disconnect(slot: () => void): boolean;
}

/**
 * What is read of a widget manager (the JupyterLab widget manager of a
 * notebook): whether it holds an id, whether its first restore is done,
 * the signal of each restore's end and, where it tells, whether a restore
 * of the kernel's widgets is under way.
 */
export interface IWidgetManagerLike {
  has_model(id: string): boolean;
  readonly restoredStatus?: boolean;
  readonly restored?: ISignalLike;
}

/** Whether `manager` is restoring the widgets of its kernel. */
export function restoring(manager: IWidgetManagerLike): boolean {
  // The manager notes a restore that follows a reconnection of its kernel
  // only in a field of its own.
  const underWay = (manager as { _kernelRestoreInProgress?: unknown })
    ._kernelRestoreInProgress;
  return manager.restoredStatus === false || underWay === true;
}

/** Resolves at the next end of a restore of `manager`, or after `limitMs`. */
export function restoreEnd(
  manager: IWidgetManagerLike,
  limitMs: number
): Promise<void> {
  const restored = manager.restored;
  return new Promise<void>(resolve => {
    const done = () => {
      clearTimeout(timer);
      restored?.disconnect(done);
      resolve();
    };
    const timer = setTimeout(done, limitMs);
    restored?.connect(done);
  });
}

/**
 * Whether `manager` holds the model `id`: now, or once the restore it has
 * under way ends. A restore that has not ended after `limitMs` counts as
 * ended, so that a kernel that never answers does not keep the caller
 * waiting.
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
  await restoreEnd(manager, limitMs);
  return manager.has_model(id);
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
