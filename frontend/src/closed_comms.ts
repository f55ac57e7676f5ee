// A widget model whose comm closed with its notebook sends nothing, and a
// closed model lets go of its comm.
//
// A notebook that closes disposes of its kernel connection, and of every
// comm on it, before the views of its outputs are removed; its widget
// models still count as live, as their kernel sent no close. A view of a
// widget that counts its views (plotly's figure widget: its view count tells
// the kernel when a figure that was replaced may close) gives its count
// back as it is removed, and that sync, through a comm that is gone, can
// only fail: "Could not send widget sync message". A model whose comm is
// disposed keeps its changes to itself; while the comm lives, every change
// goes out as before.
//
// JupyterLab's comm listens to its kernel connection's status from the
// moment it is made, and nothing takes that back: the connection kept each
// comm it ever made, some 130 for each interface shown and more for each
// chart drawn, and with it the comm's handlers, which ipywidgets binds to
// the model: a closed model, its state (a figure's points) and its views
// stayed in the page's memory. A model that closes takes its handlers off
// its comm, and a comm that its kernel connection lets go of (closed by
// either side, or gone with a restart) stops listening.
//
// ipywidgets' Output model (JupyterLab's) follows its notebook's kernel
// changes from the moment it is made: a connection to the notebook's session
// that nothing takes back. Every view that a model ever had stays in the
// model's own handlers, and each view names its parent: a closed Output kept
// the whole interface it stood in, every widget of it, for as long as its
// notebook was open (a cell that showed a frame, run again, left its earlier
// interface in the page each time). The connection it makes as it starts is
// noted, and taken back as it closes.

const WRAPPED = Symbol('frondwise closed comms');

/** The kernel connection's comm under a model's comm. */
interface IServicesComm {
  isDisposed?: boolean;
  onMsg?: unknown;
  onClose?: unknown;
}

/** A widget model, as far as its comm is read here. */
interface IModelLike {
  comm?: { jsServicesComm?: IServicesComm };
}

const ignore = (): void => undefined;

/** Whether the comm of `model` is disposed: nothing it sends arrives. */
export function commGone(model: unknown): boolean {
  return (model as IModelLike).comm?.jsServicesComm?.isDisposed === true;
}

/** A Lumino signal, as far as a connection to it is made and taken back. */
interface ISignalLike {
  connect(slot: unknown, thisArg?: unknown): boolean;
  disconnect(slot: unknown, thisArg?: unknown): boolean;
}

/** A connection made to a signal of the page. */
interface IConnection {
  signal: ISignalLike;
  slot: unknown;
  thisArg: unknown;
}

/** The connection each model made to its notebook's kernel changes. */
const connections = new WeakMap<object, IConnection>();

/** Takes the connections `made` back. */
function disconnect(made: readonly IConnection[]): void {
  for (const { signal, slot, thisArg } of made) {
    signal.disconnect(slot, thisArg);
  }
}

/**
 * The signal of its notebook's kernel changes that `model` connects to
 * once its base is initialized: the Output model's, which drops its message
 * hook from a kernel that leaves. Null for every other model.
 */
function kernelChangesOf(model: object): ISignalLike | null {
  const { _handleKernelChanged, widget_manager } = model as {
    _handleKernelChanged?: unknown;
    widget_manager?: {
      context?: { sessionContext?: { kernelChanged?: Partial<ISignalLike> } };
    };
  };
  const signal = widget_manager?.context?.sessionContext?.kernelChanged;
  return typeof _handleKernelChanged === 'function' &&
    typeof signal?.connect === 'function' &&
    typeof signal.disconnect === 'function'
    ? (signal as ISignalLike)
    : null;
}

/**
 * Has `signal` call `note` with each connection made to it, until the
 * returned function is called.
 */
function noteConnections(
  signal: ISignalLike,
  note: (connection: IConnection) => void
): () => void {
  const connect = signal.connect;
  const own = Object.prototype.hasOwnProperty.call(signal, 'connect');
  const noting = function (
    this: ISignalLike,
    slot: unknown,
    thisArg?: unknown
  ): boolean {
    note({ signal, slot, thisArg });
    return connect.call(this, slot, thisArg);
  };
  signal.connect = noting;
  return () => {
    if (signal.connect !== noting) {
      return;
    }
    if (own) {
      signal.connect = connect;
    } else {
      delete (signal as Partial<ISignalLike>).connect;
    }
  };
}

/**
 * Notes the connection that `model` makes to `signal` next: in the rest of
 * its initialize, which runs on at once. A model that makes none leaves the
 * signal as it was by the end of the task.
 */
function noteNextConnection(model: object, signal: ISignalLike): void {
  const stop = noteConnections(signal, connection => {
    stop();
    connections.set(model, connection);
  });
  queueMicrotask(stop);
}

/**
 * Keeps `save_changes` of the widget model prototype `proto` from a comm
 * that is gone, and has `close` take the model's handlers off its comm and
 * the connection it made to its notebook's kernel changes back.
 */
export function installClosedComms(proto: {
  save_changes: (...args: any[]) => unknown;
  close?: (...args: any[]) => unknown;
  initialize?: (...args: any[]) => unknown;
}): void {
  const tagged = proto as typeof proto & { [WRAPPED]?: true };
  if (tagged[WRAPPED]) {
    return;
  }
  const save = proto.save_changes;
  proto.save_changes = function (this: unknown, ...args: any[]): unknown {
    return commGone(this) ? undefined : save.apply(this, args);
  };
  const initialize = proto.initialize;
  if (typeof initialize === 'function') {
    proto.initialize = function (this: object, ...args: any[]): unknown {
      const done = initialize.apply(this, args);
      const signal = kernelChangesOf(this);
      if (signal) {
        noteNextConnection(this, signal);
      }
      return done;
    };
  }
  const close = proto.close;
  if (typeof close === 'function') {
    proto.close = function (this: object, ...args: any[]): unknown {
      // The model forgets its comm as it closes.
      const comm = (this as IModelLike).comm?.jsServicesComm;
      const closed = close.apply(this, args);
      if (comm) {
        comm.onMsg = ignore;
        comm.onClose = ignore;
      }
      const connection = connections.get(this);
      if (connection) {
        connections.delete(this);
        disconnect([connection]);
      }
      return closed;
    };
  }
  Object.defineProperty(proto, WRAPPED, { value: true });
}

/** A kernel connection, as far as its comms are followed here. */
export interface ICommKernelLike {
  readonly statusChanged?: Partial<ISignalLike>;
  createComm?: (...args: any[]) => unknown;
  _handleCommOpen?: (...args: any[]) => unknown;
  _unregisterComm?: (...args: any[]) => unknown;
}

/**
 * Has each comm of `kernel` stop listening to the kernel's status once the
 * connection lets go of it. The comm connects as it is made (by the page,
 * or for a comm that the kernel opens), and the connection lets go of it as
 * it closes, from either side, or as the kernel restarts.
 */
export function followComms(kernel: ICommKernelLike): void {
  const signal = kernel.statusChanged;
  const unregister = kernel._unregisterComm;
  if (
    (kernel as { [WRAPPED]?: true })[WRAPPED] ||
    typeof signal?.connect !== 'function' ||
    typeof signal.disconnect !== 'function' ||
    typeof unregister !== 'function'
  ) {
    return;
  }
  const status = signal as ISignalLike;
  /** The connections each comm made, by its id. */
  const made = new Map<string, IConnection[]>();
  const noting = (
    name: 'createComm' | '_handleCommOpen',
    idOf: (args: any[], made: unknown) => unknown
  ) => {
    const make = kernel[name];
    if (typeof make !== 'function') {
      return;
    }
    kernel[name] = function (this: unknown, ...args: any[]): unknown {
      // The comm is made, and connects, before the call returns (a comm
      // that the kernel opened waits for its handler only after that).
      const noted: IConnection[] = [];
      const stop = noteConnections(status, connection =>
        noted.push(connection)
      );
      let comm: unknown = undefined;
      try {
        comm = make.apply(this, args);
      } finally {
        stop();
        const id = idOf(args, comm);
        if (typeof id === 'string' && noted.length) {
          made.set(id, noted);
        }
      }
      return comm;
    };
  };
  noting('createComm', (_, comm) => (comm as { commId?: unknown })?.commId);
  noting(
    '_handleCommOpen',
    ([msg]) => (msg as { content?: { comm_id?: unknown } })?.content?.comm_id
  );
  kernel._unregisterComm = function (this: unknown, ...args: any[]): unknown {
    const done = unregister.apply(this, args);
    const id = args[0];
    const connections = typeof id === 'string' ? made.get(id) : undefined;
    if (connections) {
      made.delete(id);
      disconnect(connections);
    }
    return done;
  };
  Object.defineProperty(kernel, WRAPPED, { value: true });
}

/**
 * Follows the comms (see `followComms`) of every kernel connection that
 * `kernels`, JupyterLab's kernel manager, makes from now on.
 */
export function followCommsOfKernels(kernels: {
  connectTo: (...args: any[]) => unknown;
}): void {
  const tagged = kernels as typeof kernels & { [WRAPPED]?: true };
  if (tagged[WRAPPED]) {
    return;
  }
  const connectTo = kernels.connectTo;
  kernels.connectTo = function (this: unknown, ...args: any[]): unknown {
    const kernel = connectTo.apply(this, args);
    if (kernel && typeof kernel === 'object') {
      followComms(kernel as ICommKernelLike);
    }
    return kernel;
  };
  Object.defineProperty(kernels, WRAPPED, { value: true });
}
