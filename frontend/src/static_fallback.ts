// What an output of a frondwise interface shows once its widgets are gone.
//
// A displayed DataFrame is published as one bundle: its plain text, its HTML
// table and the widget view of its interface, with the output metadata
// `{frondwise: {...}}`. JupyterLab renders the widget view. When the kernel
// that held the interface's widgets is gone (restarted, or a saved notebook
// opened on a new kernel), the widget renderer can only say that the model
// was not found. For a frondwise output the table that the notebook stores
// in the same output is shown instead, under one line that says how to get
// the interface back. Outputs of other widgets are left as they are.
// The renderer says the same after a page reload when the model came a
// moment after it stopped looking, or comes with a restore still under way:
// the widget manager is asked first (see widget_restore.ts), and the table
// shows only for a model that the kernel no longer has. An output that the
// renderer set aside, "Loading widget..." until its manager's restore ends,
// is followed in the same way: a restore that lost answers may never end.
// A table shown while the manager's restore still waits for the kernel (busy
// with a cell, it answers once the cell ends) says so: the interface comes
// back by itself then, and no cell needs to run.

import type { IRenderMime, IRenderMimeRegistry } from '@jupyterlab/rendermime';
import { Panel, Widget } from '@lumino/widgets';

import { ShownOutput } from './output_release';
import { restoring, RestoreWatch } from './restore_watch';
import {
  holdsAny,
  LOADING_TEXT,
  managerOf,
  MODEL_NOT_FOUND,
  modelCameAfterAll,
  modelId,
  RESTORE_WAIT_MS,
  restoreEnd,
  setAside,
  WIDGET_VIEW_MIME
} from './widget_restore';

/** The key of the output metadata that marks an interface's output. */
export const OUTPUT_MARK = 'frondwise';

export const STATIC_TABLE_NOTE =
  'Static table: run the cell to bring back the interactive frondwise interface.';
export const NO_TABLE_NOTE =
  'Run the cell to bring back the interactive frondwise interface.';
export const WAITING_TABLE_NOTE =
  'Static table while the kernel is busy: the interactive frondwise interface comes back once it answers.';
export const WAITING_NOTE =
  'The kernel is busy: the interactive frondwise interface comes back once it answers.';

const WRAPPED = Symbol('frondwise static fallback');

/** Whether `model` is the output of a frondwise interface. */
export function isInterfaceOutput(model: IRenderMime.IMimeModel): boolean {
  const mark = model.metadata?.[OUTPUT_MARK];
  return typeof mark === 'object' && mark !== null;
}

/**
 * The line above the static table: with a table in the output it says that
 * the table is static; then, while the page is still `waiting` for the
 * kernel's widgets, that the interface comes back once the kernel answers,
 * otherwise how to bring it back.
 */
export function fallbackNote(
  model: IRenderMime.IMimeModel,
  waiting = false
): string {
  const table = model.data['text/html'] !== undefined;
  if (waiting) {
    return table ? WAITING_TABLE_NOTE : WAITING_NOTE;
  }
  return table ? STATIC_TABLE_NOTE : NO_TABLE_NOTE;
}

/**
 * Whether the widget renderer `inner` ended without a view: it then holds
 * only its error text and marks itself as a widget output.
 */
export function endedWithoutView(inner: Widget): boolean {
  return (
    inner.hasClass('jupyter-widgets') && inner.node.childElementCount === 0
  );
}

/** Whether the widget renderer `inner` ended without a view as it found no model. */
function foundNoModel(inner: Widget): boolean {
  return (
    endedWithoutView(inner) &&
    (inner.node.textContent ?? '').includes(MODEL_NOT_FOUND)
  );
}

/** The widget model behind the first view that `renderer` shows, if any. */
function shownModel(renderer: Panel): any {
  const child = renderer.widgets[0] as any;
  return child?._view?.model ?? null;
}

/**
 * Follows one widget renderer of an output: once the interface it shows is
 * gone, the output's own table takes its place inside the renderer. The
 * renderer itself stays the output's widget, as the widget manager looks
 * for it there to hand it the widgets of a kernel that connects later.
 */
class StaticFallback {
  constructor(
    private readonly renderer: Panel & IRenderMime.IRenderer,
    private readonly registry: IRenderMimeRegistry
  ) {
    // The widget renderer renders again by itself when the widgets of a
    // kernel arrive after the output: each of its renders is followed.
    // A disposed renderer has dropped its manager, which its render reads
    // first ("Cannot read properties of null"): it renders nothing, whoever
    // asks it.
    const render = renderer.renderModel.bind(renderer);
    renderer.renderModel = async (model: IRenderMime.IMimeModel) => {
      if (renderer.isDisposed) {
        return;
      }
      this.drop();
      this.renders++;
      if (isInterfaceOutput(model)) {
        this.show(modelId(model.data));
        void this.watchRestores();
      }
      await render(model);
      this.follow(model);
    };
    // The output left the notebook, or its notebook closed: the kernel is
    // told where the output left (output_release.ts).
    renderer.disposed.connect(() => {
      this.stopFollowing?.();
      void this.shown?.end();
    });
  }

  /** The renderer shows the interface whose output widget is `id`. */
  protected show(id: string | null): void {
    if (id === this.shown?.id) {
      return;
    }
    void this.shown?.end(false);
    this.shown = id ? new ShownOutput(id, managerOf(this.renderer)) : null;
  }

  /** After a render of the widget renderer: the table where it has no view. */
  protected follow(model: IRenderMime.IMimeModel): void {
    if (!isInterfaceOutput(model) || this.renderer.isDisposed) {
      return;
    }
    if (endedWithoutView(this.renderer)) {
      // Asked once per output: a render after the manager held the id
      // that again finds nothing has lost the model since.
      if (foundNoModel(this.renderer) && this.askedFor !== model) {
        void this.askManager(model);
      } else {
        void this.showTable(model);
      }
      return;
    }
    if (setAside(this.renderer, model.data)) {
      void this.awaitRestore(model);
      return;
    }
    // A view of widgets that lost their kernel (a restart) answers nothing.
    const widgetModel = shownModel(this.renderer);
    if (!widgetModel || typeof widgetModel.on !== 'function') {
      return;
    }
    void this.checkReadable(model, widgetModel);
    const check = () => {
      if (widgetModel.comm_live === false) {
        void this.showTable(model);
      }
    };
    this.stopFollowing?.();
    widgetModel.on('comm_live_update', check);
    this.stopFollowing = () => widgetModel.off('comm_live_update', check);
    check();
  }

  /**
   * The table in place of a view that holds a widget whose state the kernel
   * could not tell at the last restore (restore_watch.ts): that part of the
   * interface is missing, and the rest would answer as if it were whole.
   */
  protected async checkReadable(
    model: IRenderMime.IMimeModel,
    widgetModel: unknown
  ): Promise<void> {
    const renders = this.renders;
    const manager = await managerOf(this.renderer);
    const unreadable = manager ? RestoreWatch.of(manager)?.unreadable : null;
    if (
      unreadable &&
      renders === this.renders &&
      holdsAny(widgetModel, unreadable)
    ) {
      await this.showTable(model);
    }
  }

  /**
   * Follows the restores of the renderer's manager from the first one on,
   * so that one that lost answers is mended (restore_watch.ts).
   */
  protected async watchRestores(): Promise<void> {
    const manager = await managerOf(this.renderer);
    if (manager) {
      RestoreWatch.of(manager);
    }
  }

  /**
   * After the renderer set the output aside: it renders it again by itself
   * when its manager's restore ends. A restore that stalls, or brings no
   * answer for long, ends the wait: the table shows, saying that the page
   * waits for the kernel, until the renderer renders again at the end of
   * that restore, or of a later one.
   */
  protected async awaitRestore(model: IRenderMime.IMimeModel): Promise<void> {
    this.askedFor = model;
    const renders = this.renders;
    const manager = await managerOf(this.renderer);
    if (manager?.restored && restoring(manager)) {
      await restoreEnd(manager, RESTORE_WAIT_MS, RestoreWatch.of(manager));
    }
    if (!this.renderer.isDisposed && renders === this.renders) {
      await this.showTable(model, !!manager && restoring(manager));
    }
  }

  /**
   * After the renderer found no model: the interface again where the
   * manager holds it, now or once its restore under way ends; else the
   * table, until a later restore brings the model.
   */
  protected async askManager(model: IRenderMime.IMimeModel): Promise<void> {
    this.askedFor = model;
    const renders = this.renders;
    const current = () => !this.renderer.isDisposed && renders === this.renders;
    this.renderer.node.textContent = LOADING_TEXT;
    const live = await modelCameAfterAll(this.renderer, model.data);
    // The renderer may have rendered anew meanwhile, at the restore's end.
    if (!current()) {
      return;
    }
    if (live) {
      this.renderAgain(model);
      return;
    }
    const manager = await managerOf(this.renderer);
    await this.showTable(model, !!manager && restoring(manager));
    if (current()) {
      void this.awaitModel(model, current);
    }
  }

  /**
   * While the table shows: the interface once a restore brings its model;
   * a restore that ends without it leaves the table, whose note then says
   * how to bring the interface back. `current` says whether the renderer
   * still shows that model's render.
   */
  protected async awaitModel(
    model: IRenderMime.IMimeModel,
    current: () => boolean
  ): Promise<void> {
    const id = modelId(model.data);
    const manager = id ? await managerOf(this.renderer) : null;
    const restored = manager?.restored;
    if (!id || !restored || !this.fallback || !current()) {
      return;
    }
    const check = () => {
      // A renderer that set the output aside renders it again by itself at
      // the same signal: then that render alone.
      if (manager.has_model(id)) {
        void Promise.resolve().then(() => {
          if (current()) {
            this.renderAgain(model);
          }
        });
      } else if (this.note && !restoring(manager)) {
        this.note.node.textContent = fallbackNote(model);
      }
    };
    restored.connect(check);
    this.stopFollowing = () => restored.disconnect(check);
  }

  /** Renders `model` anew, as the renderer does at a restore's end. */
  protected renderAgain(model: IRenderMime.IMimeModel): void {
    this.stopFollowing?.();
    this.stopFollowing = null;
    this.renderer.removeClass('jupyter-widgets');
    void this.renderer.renderModel(model);
  }

  /**
   * The output's table in place of the renderer's content, under a note
   * that says, while the page is `waiting` for the kernel's widgets, that
   * the interface comes back by itself.
   */
  protected async showTable(
    model: IRenderMime.IMimeModel,
    waiting = false
  ): Promise<void> {
    if (this.fallback || this.renderer.isDisposed) {
      return;
    }
    this.stopFollowing?.();
    this.stopFollowing = null;
    const fallback = new Panel();
    fallback.addClass('frondwise-static-fallback');
    const note = new Widget();
    note.addClass('frondwise-static-note');
    note.node.textContent = fallbackNote(model, waiting);
    fallback.addWidget(note);
    this.note = note;
    // In place of the error text, or of the view that answers nothing.
    for (const view of this.renderer.widgets) {
      view.hide();
    }
    if (!this.renderer.widgets.length) {
      this.renderer.node.textContent = '';
    }
    this.fallback = fallback;
    this.renderer.addWidget(fallback);
    if (model.data['text/html'] !== undefined) {
      // Rendered as any HTML output: sanitized unless the notebook is trusted.
      const table = this.registry.createRenderer('text/html');
      fallback.addWidget(table);
      await table.renderModel(model);
    }
  }

  /** Before the renderer renders again: its own content only. */
  protected drop(): void {
    const fallback = this.fallback;
    this.fallback = null;
    this.note = null;
    if (fallback) {
      // A renderer that renders an output set aside again empties its node
      // first: the table goes back in, for its panel to take it out.
      if (fallback.node.parentNode !== this.renderer.node) {
        this.renderer.node.appendChild(fallback.node);
      }
      fallback.dispose();
    }
    for (const view of this.renderer.widgets) {
      view.show();
    }
  }

  protected fallback: Panel | null = null;
  /** The note above the table that shows. */
  protected note: Widget | null = null;
  protected stopFollowing: (() => void) | null = null;
  /** The interface the renderer shows, if any. */
  protected shown: ShownOutput | null = null;
  /** The renders of the renderer so far. */
  protected renders = 0;
  /** The output for which the manager was last asked for its model. */
  protected askedFor: IRenderMime.IMimeModel | null = null;
}

/** `factory` with the table in place of an interface that is gone. */
function withStaticFallback(
  factory: IRenderMime.IRendererFactory,
  registry: IRenderMimeRegistry
): IRenderMime.IRendererFactory {
  if ((factory as any)[WRAPPED]) {
    return factory;
  }
  return {
    safe: factory.safe,
    mimeTypes: factory.mimeTypes,
    defaultRank: factory.defaultRank,
    createRenderer: options => {
      const renderer = factory.createRenderer(options);
      if (renderer instanceof Panel) {
        new StaticFallback(renderer as Panel & IRenderMime.IRenderer, registry);
      }
      return renderer;
    },
    [WRAPPED]: true
  } as IRenderMime.IRendererFactory;
}

/**
 * Wrap every renderer factory of widget views, in `registry` and in every
 * registry made later (each notebook gets its own, into which the widget
 * manager puts its factory once the notebook's kernel is known).
 */
export function installStaticFallback(registry: IRenderMimeRegistry): void {
  const proto = Object.getPrototypeOf(registry);
  if (!proto[WRAPPED]) {
    const addFactory = proto.addFactory;
    proto.addFactory = function (
      this: IRenderMimeRegistry,
      factory: IRenderMime.IRendererFactory,
      rank?: number
    ) {
      const wrapped = factory.mimeTypes.includes(WIDGET_VIEW_MIME)
        ? withStaticFallback(factory, this)
        : factory;
      return addFactory.call(this, wrapped, rank);
    };
    proto[WRAPPED] = true;
  }
  // The widget manager's factory came before this plugin started.
  const current = registry.getFactory(WIDGET_VIEW_MIME);
  if (current) {
    registry.addFactory(current, registry.getRank(WIDGET_VIEW_MIME));
  }
}
