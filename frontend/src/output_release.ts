// An interface whose output left the notebook gives its widgets back.
//
// The kernel holds every widget of an interface until it is closed, and a
// page that loads restores all the kernel holds. An output that shows an
// interface and leaves the notebook for good (its cell runs again, its
// outputs are cleared, the cell is deleted) has its widget renderer disposed
// while the notebook and its kernel live on. The page then tells the
// output's own widget, "output_removed", and the kernel closes the
// interface's widgets, unless something else keeps them.
//
// The page says nothing:
// - while another output of this page renders the same widget: a cell moved
//   (JupyterLab makes it anew), a second view of the notebook, an output
//   drawn anew. Its renderer comes before the check, a moment after the
//   disposal;
// - when the notebook closes: its widget manager is disposed, or the comm of
//   the widget is gone with the kernel connection;
// - after a kernel restart: the manager no longer holds the widget, or its
//   comm is not live;
// - at a reload: the page goes without disposing its outputs, and the page
//   that loads finds the interface in the kernel.
// A cell that runs again replaces its outputs, and the kernel knows it by
// itself: at the end of the run it releases what the cell's earlier run
// alone showed, also where the page went before its word (a reload within
// the delay below).
// Another page on the same notebook (a second browser tab, without shared
// documents) is not asked: the interface goes with the output of the page
// that ran the cell or cleared it.

import { commGone } from './closed_comms';
import { IWidgetManagerLike } from './restore_watch';

/** What the page says of an output that left the notebook. */
export const OUTPUT_REMOVED = { type: 'output_removed' };

/** How long after its renderer's disposal an output's widget is looked at. */
export const RELEASE_DELAY_MS = 1000;

/** A widget model, as far as it is used here. */
export interface IOutputModelLike {
  comm_live?: boolean;
  send(content: unknown): void;
}

/** A widget manager that hands out its models. */
export interface IReleaseManagerLike extends IWidgetManagerLike {
  get_model(id: string): Promise<IOutputModelLike> | undefined;
}

function handsOutModels(
  manager: IWidgetManagerLike | null
): manager is IReleaseManagerLike {
  return (
    typeof (manager as Partial<IReleaseManagerLike> | null)?.get_model ===
    'function'
  );
}

/** The renderers of this page that show each widget, by the widget's id. */
const showing = new Map<string, Set<object>>();

/** Whether an output of this page shows the widget `id`. */
export function shownInPage(id: string): boolean {
  return (showing.get(id)?.size ?? 0) > 0;
}

/**
 * One output's render of the widget `id`: `end()` once its renderer is
 * disposed. The widget is told, after `delayMs`, that its output left the
 * notebook, where nothing above holds it back.
 */
export class ShownOutput {
  constructor(
    readonly id: string,
    protected readonly manager: Promise<IWidgetManagerLike | null>,
    protected readonly delayMs: number = RELEASE_DELAY_MS
  ) {
    let renderers = showing.get(id);
    if (!renderers) {
      renderers = new Set();
      showing.set(id, renderers);
    }
    renderers.add(this.token);
  }

  /**
   * The renderer no longer shows the widget. With `removed` false (it shows
   * another widget now) the page says nothing.
   */
  end(removed = true): Promise<void> {
    const renderers = showing.get(this.id);
    if (!renderers?.delete(this.token)) {
      return Promise.resolve();
    }
    if (!renderers.size) {
      showing.delete(this.id);
    }
    if (!removed) {
      return Promise.resolve();
    }
    return new Promise<void>(resolve => {
      setTimeout(() => void this.tell().then(resolve, resolve), this.delayMs);
    });
  }

  protected async tell(): Promise<void> {
    if (shownInPage(this.id)) {
      return;
    }
    const manager = await this.manager;
    if (
      !handsOutModels(manager) ||
      manager.isDisposed ||
      !manager.has_model(this.id)
    ) {
      return;
    }
    const model = await manager.get_model(this.id);
    // A render may have begun while the model was looked up.
    if (
      !model ||
      model.comm_live !== true ||
      commGone(model) ||
      shownInPage(this.id)
    ) {
      return;
    }
    model.send(OUTPUT_REMOVED);
  }

  protected readonly token = {};
}
