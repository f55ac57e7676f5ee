// The kernel's edits of a shown plotly figure widget, drawn without
// computing every point anew.
//
// plotly's figure widget applies an edit that the kernel sends with
// Plotly.relayout, Plotly.restyle or Plotly.update, and puts the key
// `_doNotReportToPy` into what it passes: the event that plotly emits for
// the edit then carries the key, and the widget does not send the edit back
// to the kernel. plotly.js takes the key for a property that it does not
// know, and for such a property it computes every trace anew: a title edit
// on a figure of 336,776 points read all their dates again (a third of a
// second in Chromium). Here the key goes into the emitted event alone, and
// plotly.js draws what the edit changes: a new title redraws the title.
//
// Each plotly script that a page evaluates (once per page for the kernel's
// plotly, see plotly_script.ts; plotly's own figure widgets, which a user
// makes, evaluate theirs each) makes a plotly instance, which names itself
// window.Plotly; every instance is changed as it is named.

/** The key by which plotly's figure widget marks an edit of the kernel. */
export const FROM_KERNEL = '_doNotReportToPy';

/** The edit functions, each with the event that plotly emits for it. */
const EVENTS: Record<string, string> = {
  relayout: 'plotly_relayout',
  restyle: 'plotly_restyle',
  update: 'plotly_update'
};

type Edit = Record<string, unknown>;

/** A plotly figure element, as far as this module uses it. */
interface IFigure {
  emit?: (event: string, data: unknown) => unknown;
}

/** An edit under way: the event it will emit and the properties it sets. */
interface IPending {
  event: string;
  properties: string;
}

const pending = new WeakMap<object, IPending[]>();
const HOOKED = Symbol('frondwise-emit');
const CHANGED = Symbol('frondwise-plotly');

function isEdit(value: unknown): value is Edit {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * The properties an edit sets, as plotly lists them in its event: those
 * given a value (plotly leaves out the ones set to undefined).
 */
function properties(edit: Edit): string {
  return Object.keys(edit)
    .filter(key => edit[key] !== undefined)
    .sort()
    .join('\n');
}

/**
 * The part of the data of `event` that plotly made from the edit passed to
 * it, where the widget looks for its key: the relayout itself, the first of
 * a restyle's [edit, traces], the first of an update's data.
 */
export function editInEvent(event: string, data: unknown): Edit | undefined {
  let part: unknown = undefined;
  if (event === EVENTS.relayout) {
    part = data;
  } else if (event === EVENTS.restyle && Array.isArray(data)) {
    part = data[0];
  } else if (
    event === EVENTS.update &&
    isEdit(data) &&
    Array.isArray(data.data)
  ) {
    part = data.data[0];
  }
  return isEdit(part) ? part : undefined;
}

/**
 * Lets `figure` put the key into the event of an edit under way (see
 * `quiet`) as it emits it. plotly gives a figure its emit function when it
 * first draws it, and anew after a purge.
 */
function hook(figure: IFigure): void {
  const emit = figure.emit as
    | (((event: string, data: unknown) => unknown) & { [HOOKED]?: true })
    | undefined;
  if (typeof emit !== 'function' || emit[HOOKED]) {
    return;
  }
  const hooked = function (
    this: unknown,
    event: string,
    data: unknown
  ): unknown {
    const waiting = pending.get(figure);
    const edit = waiting?.length ? editInEvent(event, data) : undefined;
    if (waiting && edit) {
      const set = properties(edit);
      const index = waiting.findIndex(
        p => p.event === event && p.properties === set
      );
      if (index >= 0) {
        waiting.splice(index, 1);
        edit[FROM_KERNEL] = true;
      }
    }
    return emit.call(this, event, data);
  };
  (hooked as typeof emit)[HOOKED] = true;
  figure.emit = hooked;
}

/**
 * `original` (plotly's edit function `name`) such that an edit marked with
 * the widget's key reaches plotly.js without it, and the event that plotly
 * emits for it carries the key. The event is the first of its kind that
 * `figure` emits with the same properties once the edit has started; the
 * edit's own comes when plotly has drawn it.
 */
export function quiet<F extends (...args: any[]) => unknown>(
  name: string,
  original: F
): F {
  const event = EVENTS[name];
  const wrapped = function (this: unknown, ...args: any[]): unknown {
    const [target, edit] = args;
    const figure: unknown =
      typeof target === 'string' ? document.getElementById(target) : target;
    if (
      !event ||
      !isEdit(edit) ||
      !Object.prototype.hasOwnProperty.call(edit, FROM_KERNEL) ||
      typeof figure !== 'object' ||
      figure === null
    ) {
      return original.apply(this, args);
    }
    const plain: Edit = { ...edit };
    delete plain[FROM_KERNEL];
    hook(figure as IFigure);
    const entry: IPending = { event, properties: properties(plain) };
    const waiting = pending.get(figure) ?? [];
    waiting.push(entry);
    pending.set(figure, waiting);
    // An edit that plotly refuses emits nothing: its entry goes once the
    // edit has settled.
    const forget = (): void => {
      const index = waiting.indexOf(entry);
      if (index >= 0) {
        waiting.splice(index, 1);
      }
    };
    let result: unknown;
    try {
      result = original.apply(this, [target, plain, ...args.slice(2)]);
    } catch (error) {
      forget();
      throw error;
    }
    Promise.resolve(result).then(forget, forget);
    return result;
  };
  return wrapped as unknown as F;
}

/** Changes the edit functions of the plotly instance `plotly`, once. */
export function quietEdits(plotly: unknown): void {
  if (!isEdit(plotly) || (plotly as { [CHANGED]?: true })[CHANGED]) {
    return;
  }
  for (const name of Object.keys(EVENTS)) {
    const original = plotly[name];
    if (typeof original === 'function') {
      plotly[name] = quiet(name, original as (...args: any[]) => unknown);
    }
  }
  Object.defineProperty(plotly, CHANGED, { value: true });
}

/**
 * Changes every plotly instance that names itself window.Plotly from now
 * on, and the one named already.
 */
export function installQuietEdits(): void {
  const scope = window as unknown as Record<string, unknown>;
  let current = scope.Plotly;
  quietEdits(current);
  const named = Object.getOwnPropertyDescriptor(scope, 'Plotly');
  if (named && !named.configurable) {
    return;
  }
  Object.defineProperty(scope, 'Plotly', {
    configurable: true,
    enumerable: true,
    get: () => current,
    set: (plotly: unknown) => {
      quietEdits(plotly);
      current = plotly;
    }
  });
}
