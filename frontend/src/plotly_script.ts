// plotly's figure widget script, loaded once per page for all the figure
// widgets of the interface.
//
// plotly's own figure widget carries its script (5 MB) in its state, and
// anywidget makes an inline script a new module for each widget model: the
// page evaluated plotly anew for each figure and kept every copy for good.
// The kernel's figure widgets (frondwise.helper.figure_widget) carry a small
// module instead, which takes its widget from here by the key of the script
// it needs (plotly's version and a digest of the script). The first figure
// widget of a key asks its kernel for the script over a comm of the target
// SCRIPT_TARGET; the page evaluates it once and every figure widget of that
// key shares the module, while the script of another key (another kernel
// with another plotly) loads beside it. The page closes the comm once the
// script is in: a close of the kernel goes to every page on the kernel,
// and another page (a second browser tab, Notebook 7 beside JupyterLab),
// which holds no such comm, logged "Comm not found for comm id".
//
// anywidget gives a widget two seconds to load and set up, and drops every
// message of the kernel for one that took longer. A figure widget whose
// script the page holds sets plotly's widget up at once; the first of a
// page does so when the script has come, and draws then. Until then its
// model takes the kernel's messages without plotly's widget: the kernel
// follows each edit of a figure with the figure's whole copies (its layout,
// and its traces where they changed: sync_copies in figure_widgets.hpp),
// from which the view draws the figure as last edited.
//
// plotly's widget makes a figure model of the widget model as it is set up,
// and a figure view for each view that the page shows; each view listens
// to the kernel's edits on the figure model, which passes its listeners on
// to the widget model it was set up with. Those stay for as long as the
// widget model lives, and plotly's view leaves them behind when it is
// removed: the next edit reached the removed view, whose figure is purged,
// which threw, and the views still shown, whose listeners came after it,
// never drew it ("Error setting state"). Here what a view adds as it
// renders goes to the model anywidget gives the view, and leaves it as the
// view is removed.

/** The comm target over which the kernel sends plotly's script. */
export const SCRIPT_TARGET = 'frondwise.plotly_script';

/** The global under which the figure widgets' module finds `figureWidget`. */
export const PLOTLY_FIGURE = Symbol.for('frondwise.plotly-figure');

/** A message of the kernel on a comm, as far as it is read here. */
export interface IScriptMessage {
  content: { data?: unknown };
  buffers?: (ArrayBuffer | ArrayBufferView)[];
}

/** A comm of the kernel connection, as far as it is used here. */
export interface IScriptComm {
  onMsg: (msg: IScriptMessage) => void | PromiseLike<void>;
  onClose: (msg: IScriptMessage) => void | PromiseLike<void>;
  open(data?: unknown): unknown;
  close(): unknown;
}

/** A kernel connection, as far as it is used here. */
export interface IScriptKernel {
  createComm(targetName: string): IScriptComm;
}

/** A listener of a widget model's events. */
export type Listener = (...args: any[]) => unknown;

/**
 * The model anywidget gives a widget, as far as it is read here: to its
 * `initialize` the widget model, to its `render` the model of one view,
 * whose listeners leave it with the view.
 */
export interface IFigureModel {
  widget_manager?: { kernel?: IScriptKernel | null };
  on?(name: string, callback: Listener): void;
  off?(name: string, callback?: Listener): void;
}

/** What anywidget passes to a widget's `initialize` and `render`. */
export interface IWidgetProps {
  model: IFigureModel;
  signal?: AbortSignal;
}

/** An anywidget widget: plotly's, and the one made here for each model. */
export interface IWidget {
  initialize?(props: IWidgetProps): unknown;
  render?(props: IWidgetProps): unknown;
}

/** A script's module: anywidget's widget, or a function that makes one. */
export interface IScriptModule {
  default: IWidget | (() => IWidget | PromiseLike<IWidget>);
}

const ignore = (): void => undefined;

/** Makes a module of a script's text (its UTF-8 bytes). */
export type Evaluate = (
  source: ArrayBuffer | ArrayBufferView
) => Promise<IScriptModule>;

/**
 * The script `key` as the kernel `kernel` sends it: the one buffer of its
 * answer on a comm of SCRIPT_TARGET, which the page then closes. A kernel
 * that holds no script for the page closes the comm itself.
 */
export function requestScript(
  kernel: IScriptKernel | null | undefined,
  key: string
): Promise<ArrayBuffer | ArrayBufferView> {
  if (!kernel) {
    return Promise.reject(
      new Error('No kernel to send plotly\u2019s script for this figure.')
    );
  }
  return new Promise((resolve, reject) => {
    const comm = kernel.createComm(SCRIPT_TARGET);
    // Its handlers, and the script they would reach, leave the comm once
    // the answer is in, before the page's close calls its close handler.
    const settled = (): void => {
      comm.onMsg = ignore;
      comm.onClose = ignore;
    };
    comm.onMsg = msg => {
      settled();
      try {
        comm.close();
      } catch {
        // The kernel connection went meanwhile, and the comm with it.
      }
      const data = msg.content.data as { key?: unknown } | undefined;
      const script = msg.buffers?.[0];
      if (data?.key === key && script) {
        resolve(script);
      } else {
        reject(
          new Error(
            `The kernel holds another plotly (${String(data?.key)}) than ` +
              `this figure was made with (${key}): run its cell again.`
          )
        );
      }
    };
    comm.onClose = () => {
      settled();
      reject(new Error('The kernel sent no plotly script for this figure.'));
    };
    comm.open({ key });
  });
}

/** The widget that a script's module gives. */
async function widgetOf(module: IScriptModule): Promise<IWidget> {
  const made = module.default;
  return typeof made === 'function' ? await made() : made;
}

/** The scripts of one page, each asked for and evaluated once. */
export class PlotlyScripts {
  constructor(private readonly evaluate: Evaluate) {}

  /**
   * The module of the script `key`, asked of the kernel of `model` where
   * the page holds it and does not load it yet. A script that failed to
   * come is asked for again by the next figure widget that needs it.
   */
  script(key: string, model: IFigureModel): Promise<IScriptModule> {
    let loading = this.loading.get(key);
    if (!loading) {
      loading = requestScript(model.widget_manager?.kernel, key)
        .then(source => this.evaluate(source))
        .then(module => {
          this.loaded.set(key, module);
          return module;
        });
      this.loading.set(key, loading);
      loading.catch(() => this.loading.delete(key));
    }
    return loading;
  }

  /**
   * The widget of one figure widget model whose module needs the script
   * `key`: plotly's widget, set up as soon as the script is evaluated.
   */
  figureWidget(key: string): IWidget {
    let ready: Promise<IWidget> | undefined;
    // The listeners that the view being drawn adds, and its model.
    let drawing: { model: IFigureModel; added: [string, Listener][] } | null =
      null;
    const setUp = async (
      module: IScriptModule,
      props: IWidgetProps
    ): Promise<IWidget> => {
      const widget = await widgetOf(module);
      const { model } = props;
      const on = (name: string, callback: Listener): void => {
        if (drawing?.model.on) {
          drawing.added.push([name, callback]);
          drawing.model.on(name, callback);
        } else {
          model.on?.(name, callback);
        }
      };
      // The model as it is, but for its `on`.
      const listened = new Proxy(model, {
        get: (target, property) => {
          if (property === 'on') {
            return on;
          }
          const value: unknown = Reflect.get(target, property, target);
          return typeof value === 'function' ? value.bind(target) : value;
        }
      });
      await widget.initialize?.({ ...props, model: listened });
      return widget;
    };
    return {
      initialize: (props: IWidgetProps) => {
        const module = this.loaded.get(key);
        if (module) {
          // Set up before anywidget hands the model the kernel's messages.
          ready = setUp(module, props);
          return ready.then(() => undefined);
        }
        ready = this.script(key, props.model).then(loaded =>
          setUp(loaded, props)
        );
        // A script that did not come is reported where the figure shows.
        ready.catch(() => undefined);
        return undefined;
      },
      render: async (props: IWidgetProps) => {
        if (!ready) {
          throw new Error('The plotly figure was drawn before it was set up.');
        }
        const widget = await ready;
        // A view removed while the script loaded draws nothing.
        if (props.signal?.aborted) {
          return undefined;
        }
        const view = { model: props.model, added: [] as [string, Listener][] };
        let drawn: unknown;
        drawing = view;
        try {
          drawn = widget.render?.(props);
        } finally {
          drawing = null;
        }
        const cleanup = await drawn;
        return () => {
          for (const [name, callback] of view.added) {
            view.model.off?.(name, callback);
          }
          if (typeof cleanup === 'function') {
            return cleanup();
          }
          return undefined;
        };
      }
    };
  }

  private readonly loading = new Map<string, Promise<IScriptModule>>();
  private readonly loaded = new Map<string, IScriptModule>();
}

/** Evaluates a script as a module of the page, as anywidget does. */
async function evaluateInPage(
  source: ArrayBuffer | ArrayBufferView
): Promise<IScriptModule> {
  const url = URL.createObjectURL(
    new Blob([source as BlobPart], { type: 'text/javascript' })
  );
  try {
    return await import(/* webpackIgnore: true */ url);
  } finally {
    URL.revokeObjectURL(url);
  }
}

/** Offers the figure widgets' module its widgets, from now on. */
export function installPlotlyScripts(): void {
  const scripts = new PlotlyScripts(evaluateInPage);
  (globalThis as Record<symbol, unknown>)[PLOTLY_FIGURE] = (key: string) =>
    scripts.figureWidget(key);
}
