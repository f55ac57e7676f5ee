import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  Evaluate,
  IFigureModel,
  IScriptComm,
  IScriptMessage,
  IScriptModule,
  IWidget,
  IWidgetProps,
  Listener,
  PlotlyScripts,
  SCRIPT_TARGET
} from '../src/plotly_script';

const KEY = 'plotly 7.2.0 d4404a7a7ac8f261';

/**
 * A comm of the fake kernel: what the page opened it with, its handlers,
 * and whether the page closed it (which calls its close handler, as
 * JupyterLab's comm does).
 */
class Comm implements IScriptComm {
  opened: unknown[] = [];
  closed = false;
  onMsg: (msg: IScriptMessage) => void = () => undefined;
  onClose: (msg: IScriptMessage) => void = () => undefined;
  constructor(readonly target: string) {}
  open(data?: unknown): void {
    this.opened.push(data);
  }
  close(): void {
    this.closed = true;
    this.onClose({ content: {} });
  }
  /** The kernel answers with `key` and the script `text`. */
  answer(key: string, text = `script of ${key}`): void {
    const message = { content: { data: { key } }, buffers: [encode(text)] };
    this.onMsg(message);
  }
}

const encode = (text: string): ArrayBufferView =>
  new TextEncoder().encode(text);

/** A kernel connection whose comms the test answers. */
class Kernel {
  comms: Comm[] = [];
  createComm(target: string): Comm {
    const comm = new Comm(target);
    this.comms.push(comm);
    return comm;
  }
}

/**
 * A page's evaluation of scripts: each script text becomes a module whose
 * widget (made anew for each model, as plotly's is) records the models it
 * set up and the views it drew, in `log`.
 */
function page() {
  const log: string[] = [];
  const evaluated: string[] = [];
  const evaluate = async (
    source: ArrayBuffer | ArrayBufferView
  ): Promise<IScriptModule> => {
    const text = new TextDecoder().decode(source as ArrayBufferView);
    evaluated.push(text);
    return {
      default: (): IWidget => {
        let model = '';
        return {
          initialize: (props: IWidgetProps) => {
            model = (props as IProps).name;
            log.push(`set up ${model} with ${text}`);
          },
          render: () => {
            log.push(`drew ${model}`);
            return () => log.push(`removed ${model}`);
          }
        };
      }
    };
  };
  return { log, evaluated, scripts: new PlotlyScripts(evaluate) };
}

interface IProps extends IWidgetProps {
  name: string;
}

const props = (kernel: Kernel, name: string, signal?: AbortSignal): IProps => ({
  name,
  signal,
  model: { widget_manager: { kernel } }
});

/** Lets the promise callbacks pending run. */
const settle = () => new Promise(resolve => setTimeout(resolve, 0));

describe('PlotlyScripts: the page loads plotly once for every figure widget', () => {
  it('asks the kernel once per script, and every model of it shares the module', async () => {
    const kernel = new Kernel();
    const { log, evaluated, scripts } = page();
    const first = scripts.figureWidget(KEY);
    const second = scripts.figureWidget(KEY);
    // Both models are set up before the script comes: neither waits for it.
    assert.equal(first.initialize!(props(kernel, 'a')), undefined);
    assert.equal(second.initialize!(props(kernel, 'b')), undefined);
    const drawn = [
      first.render!(props(kernel, 'a')),
      second.render!(props(kernel, 'b'))
    ];
    assert.equal(kernel.comms.length, 1);
    const [comm] = kernel.comms;
    assert.equal(comm.target, SCRIPT_TARGET);
    assert.deepEqual(comm.opened, [{ key: KEY }]);
    assert.deepEqual(log, []);
    comm.answer(KEY);
    // The page closes the comm: a close of the kernel would reach every
    // page on the kernel.
    assert.ok(comm.closed);
    const cleanups = (await Promise.all(drawn)) as (() => void)[];
    assert.deepEqual(evaluated, [`script of ${KEY}`]);
    assert.deepEqual(log, [
      `set up a with script of ${KEY}`,
      `set up b with script of ${KEY}`,
      'drew a',
      'drew b'
    ]);
    cleanups[0]();
    assert.equal(log[log.length - 1], 'removed a');

    // A later figure widget (another chart view) takes the module at once:
    // it is set up before its initialize settles, so no message of the
    // kernel finds it without plotly's widget.
    const later = scripts.figureWidget(KEY);
    await later.initialize!(props(kernel, 'c'));
    assert.equal(log[log.length - 1], `set up c with script of ${KEY}`);
    await later.render!(props(kernel, 'c'));
    assert.equal(log[log.length - 1], 'drew c');
    assert.equal(kernel.comms.length, 1);
    assert.equal(evaluated.length, 1);
  });

  it('loads the script of another plotly beside it', async () => {
    const kernel = new Kernel();
    const other = 'plotly 6.5.0 0123456789abcdef';
    const { log, evaluated, scripts } = page();
    const widgets = [KEY, other].map(key => scripts.figureWidget(key));
    widgets.forEach((widget, i) => widget.initialize!(props(kernel, `${i}`)));
    const drawn = widgets.map((widget, i) =>
      widget.render!(props(kernel, `${i}`))
    );
    assert.deepEqual(
      kernel.comms.map(comm => comm.opened),
      [[{ key: KEY }], [{ key: other }]]
    );
    kernel.comms[1].answer(other);
    kernel.comms[0].answer(KEY);
    await Promise.all(drawn);
    assert.deepEqual(
      evaluated.sort(),
      [`script of ${KEY}`, `script of ${other}`].sort()
    );
    assert.ok(log.includes(`set up 0 with script of ${KEY}`));
    assert.ok(log.includes(`set up 1 with script of ${other}`));
  });

  // [what the kernel does, the error the figure shows, whether the page
  // closes the comm]
  const failures: [string, (comm: Comm) => void, RegExp, boolean][] = [
    [
      'closes the comm without an answer',
      comm => comm.onClose({ content: {} }),
      /sent no plotly script/,
      false
    ],
    [
      'sends the script of another plotly',
      comm => comm.answer('plotly 6.5.0 0123456789abcdef'),
      /another plotly \(plotly 6\.5\.0 0123456789abcdef\).*\(plotly 7\.2\.0/,
      true
    ]
  ];
  for (const [what, kernelDoes, error, pageCloses] of failures) {
    it(`shows why where the kernel ${what}, and the next figure asks again`, async () => {
      const kernel = new Kernel();
      const { log, scripts } = page();
      const first = scripts.figureWidget(KEY);
      first.initialize!(props(kernel, 'a'));
      const drawn = first.render!(props(kernel, 'a'));
      kernelDoes(kernel.comms[0]);
      await assert.rejects(Promise.resolve(drawn), error);
      assert.equal(kernel.comms[0].closed, pageCloses);
      const next = scripts.figureWidget(KEY);
      next.initialize!(props(kernel, 'b'));
      const shown = next.render!(props(kernel, 'b'));
      assert.equal(kernel.comms.length, 2);
      kernel.comms[1].answer(KEY);
      await shown;
      assert.deepEqual(log, [`set up b with script of ${KEY}`, 'drew b']);
    });
  }

  it('shows why where the model has no kernel', async () => {
    const { scripts } = page();
    const widget = scripts.figureWidget(KEY);
    widget.initialize!({ model: {} });
    await assert.rejects(
      Promise.resolve(widget.render!({ model: {} })),
      /No kernel to send plotly/
    );
  });

  it('draws nothing for a view removed while the script loads', async () => {
    const kernel = new Kernel();
    const { log, scripts } = page();
    const widget = scripts.figureWidget(KEY);
    widget.initialize!(props(kernel, 'a'));
    const removed = new AbortController();
    const drawn = widget.render!(props(kernel, 'a', removed.signal));
    removed.abort();
    kernel.comms[0].answer(KEY);
    assert.equal(await drawn, undefined);
    await settle();
    assert.deepEqual(log, [`set up a with script of ${KEY}`]);
  });
});

/**
 * A widget model's events as anywidget hands them out: listeners in the
 * order they came, each under the context of whoever added it (the model's
 * set-up, or one view), and a trigger that stops at the first listener
 * that throws, as Backbone's does.
 */
class Events {
  listeners: { name: string; callback: Listener; context: object }[] = [];
  /** The model as anywidget passes it to whoever `context` is. */
  as(context: object, kernel: Kernel): IFigureModel {
    return {
      widget_manager: { kernel },
      on: (name, callback) =>
        void this.listeners.push({ name, callback, context }),
      off: (name, callback) => {
        this.listeners = this.listeners.filter(
          l =>
            l.context !== context ||
            (name !== undefined && l.name !== name) ||
            (callback !== undefined && l.callback !== callback)
        );
      }
    };
  }
  trigger(name: string): void {
    for (const listener of [...this.listeners]) {
      if (listener.name === name) {
        listener.callback();
      }
    }
  }
}

/**
 * A module shaped as plotly's figure widget: the figure model it makes as
 * it is set up takes the kernel's edits; each view listens to it and, once
 * removed (its figure purged), throws on the next edit.
 */
function plotlyShaped(log: string[]): Evaluate {
  return async () => ({
    default: (): IWidget => {
      let figure: IFigureModel = {};
      return {
        initialize: ({ model }: IWidgetProps) => {
          figure = model;
          figure.on?.('change:edit', () => log.push('figure model edited'));
        },
        render: (props: IWidgetProps) => {
          const name = (props as IProps).name;
          let purged = false;
          figure.on?.('change:edit', () => {
            if (purged) {
              throw new TypeError(
                "Cannot read properties of undefined (reading 'length')"
              );
            }
            log.push(`${name} drew the edit`);
          });
          return () => {
            purged = true;
          };
        }
      };
    }
  });
}

describe('PlotlyScripts: each view of a figure widget is its own', () => {
  // [the views shown, the one removed]
  const cases: [string[], string][] = [
    [['first', 'second'], 'first'],
    [['first', 'second'], 'second'],
    [['first', 'second', 'third'], 'second']
  ];
  for (const [shown, removed] of cases) {
    it(`the next edit draws in every view but the removed ${removed} of ${shown.length}`, async () => {
      const kernel = new Kernel();
      const log: string[] = [];
      const scripts = new PlotlyScripts(plotlyShaped(log));
      const events = new Events();
      const widget = scripts.figureWidget(KEY);
      const setUp = { name: 'model', model: events.as({}, kernel) };
      widget.initialize!(setUp as IProps);
      const views = shown.map(name => ({ name, model: events.as({}, kernel) }));
      // The first view waits for the script; the others come after it.
      const first = widget.render!(views[0] as IProps);
      kernel.comms[0].answer(KEY);
      const cleanups = [await first];
      for (const view of views.slice(1)) {
        cleanups.push(await widget.render!(view as IProps));
      }
      events.trigger('change:edit');
      assert.deepEqual(log, [
        'figure model edited',
        ...shown.map(name => `${name} drew the edit`)
      ]);

      log.length = 0;
      (cleanups[shown.indexOf(removed)] as () => void)();
      events.trigger('change:edit');
      // A view shown after the removal draws too.
      await widget.render!({
        name: 'later',
        model: events.as({}, kernel)
      } as IProps);
      events.trigger('change:edit');
      const still = [...shown.filter(name => name !== removed)];
      assert.deepEqual(log, [
        'figure model edited',
        ...still.map(name => `${name} drew the edit`),
        'figure model edited',
        ...[...still, 'later'].map(name => `${name} drew the edit`)
      ]);
    });
  }
});
