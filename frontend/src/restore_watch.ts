// A restore of a widget manager that waits for answers the page never got.
//
// When the kernel does not answer the widget manager's request for the state
// of all its widgets at once, the manager asks each widget for its state
// with a `request_state` message of its own, and creates no model before
// every one is answered. The kernel answers each with three messages on its
// iopub channel (busy, the state, idle): some 2,400 messages for an
// interface of 800 widgets, sent within a second or two. Its iopub socket
// queues at most 1,000 messages for a reader, beyond what the connection
// itself holds, and drops the rest; a server short of CPU reads them more
// slowly than they come. One lost
// answer leaves the manager waiting for good: no model, its restore never
// ends, and an output that waits for it says "Loading widget..." forever.
//
// The requests of a restore are followed here as the page sends them, and
// so are their answers. Once the kernel has been silent for a while with
// requests unanswered, those are sent again in small batches: with the
// message id that the manager waits for, and a new date, as the kernel
// ignores a message whose signature it has seen. Nothing is asked again
// while anything still comes from the kernel. A batch whose every request
// was answered to its new asking (or given up, below) is followed by the
// next one at once. When rounds of asking bring no answer (a kernel busy
// with a long cell, or one that cannot answer), the restore counts as
// stalled and whoever waits for it is told; from then on a batch is asked
// only after the kernel did something else (a cell ran), until an answer
// comes.
//
// The requests sent before the watch began are read from the kernel
// connection's futures, a field of its own; without it, only the requests
// seen going out are followed. Without a kernel connection that tells its
// messages, there is no watch, and restores are waited for as before.
//
// A widget whose state the kernel cannot tell (an open box that names a
// widget closed since) gets no answer either: the kernel handles the request
// and goes idle without one. Such a request, refused twice, is given up:
// the manager's wait for it is answered with a state that names the model
// class UnreadableModel of this package's widgets, which holds nothing, so
// that the manager makes it in its place without an error and the rest of
// the restore goes on. Its id is noted (`unreadable`): an interface's output
// that holds it shows its static table (static_fallback.ts).

/** A Lumino signal without arguments, as far as it is used here. */
export interface ISignalLike {
  connect(slot: () => void): boolean;
  disconnect(slot: () => void): boolean;
}

/**
 * What is read of a widget manager (the JupyterLab widget manager of a
 * notebook): whether it holds an id, whether its first restore is done,
 * the signal of each restore's end and, where it tells, whether a restore
 * of the kernel's widgets is under way and its kernel connection.
 */
export interface IWidgetManagerLike {
  has_model(id: string): boolean;
  readonly restoredStatus?: boolean;
  readonly restored?: ISignalLike;
  readonly isDisposed?: boolean;
}

/** Whether `manager` is restoring the widgets of its kernel. */
export function restoring(manager: IWidgetManagerLike): boolean {
  // The manager notes a restore that follows a reconnection of its kernel
  // only in a field of its own.
  const underWay = (manager as { _kernelRestoreInProgress?: unknown })
    ._kernelRestoreInProgress;
  return manager.restoredStatus === false || underWay === true;
}

/** A kernel message, as far as it is read here. */
export interface IMessageLike {
  readonly header: {
    readonly msg_id: string;
    readonly msg_type: string;
    readonly date?: string;
  };
  readonly parent_header?: { readonly msg_id?: string; readonly date?: string };
  readonly content?: {
    readonly data?: { readonly method?: unknown };
    readonly comm_id?: unknown;
    readonly execution_state?: unknown;
  };
}

/** The arguments of a kernel connection's `anyMessage` signal. */
export interface IAnyMessage {
  readonly msg: IMessageLike;
  readonly direction: 'send' | 'recv';
}

type MessageSlot = (sender: unknown, args: IAnyMessage) => void;

/**
 * What is used of a kernel connection: its signal of every message sent
 * and received, and the sending of a shell message.
 */
export interface IKernelLike {
  readonly isDisposed?: boolean;
  readonly anyMessage: {
    connect(slot: MessageSlot, thisArg?: unknown): boolean;
    disconnect(slot: MessageSlot, thisArg?: unknown): boolean;
  };
  sendShellMessage(
    msg: IMessageLike,
    expectReply?: boolean,
    disposeOnDone?: boolean
  ): unknown;
}

/** A comm of a kernel connection, as far as its handler is used here. */
interface ICommLike {
  onMsg?: ((msg: IMessageLike) => unknown) | null;
}

/** How the watch paces itself. */
export interface IWatchPace {
  /** The silence of the kernel after which requests are asked again. */
  quietMs: number;
  /** How many requests are asked again at once. */
  batch: number;
  /** The rounds of asking that bring no answer, after which the restore stalls. */
  rounds: number;
}

export const WATCH_PACE: IWatchPace = { quietMs: 2000, batch: 20, rounds: 4 };

/** The kernel connection of `manager`, where it has a usable one. */
export function kernelOf(manager: IWidgetManagerLike): IKernelLike | null {
  const kernel = (manager as { kernel?: Partial<IKernelLike> | null }).kernel;
  return kernel &&
    !kernel.isDisposed &&
    typeof kernel.sendShellMessage === 'function' &&
    typeof kernel.anyMessage?.connect === 'function'
    ? (kernel as IKernelLike)
    : null;
}

/** Whether `msg` asks a widget for its state. */
function asksState(msg: IMessageLike): boolean {
  return (
    msg.header.msg_type === 'comm_msg' &&
    msg.content?.data?.method === 'request_state'
  );
}

/** The request that `msg` answers with a widget's state, if any. */
function answered(msg: IMessageLike): string | undefined {
  return msg.header.msg_type === 'comm_msg' &&
    msg.content?.data?.method === 'update'
    ? msg.parent_header?.msg_id
    : undefined;
}

/** Whether `msg` tells that the kernel is done with the message it answers. */
function idle(msg: IMessageLike): boolean {
  return (
    msg.header.msg_type === 'status' && msg.content?.execution_state === 'idle'
  );
}

/**
 * A request still unanswered, how often it was asked again, the date of
 * its last asking, which an answer gives back in its parent header, and how
 * many of its askings the kernel handled without an answer.
 */
interface IRequest {
  readonly msg: IMessageLike;
  asks: number;
  date?: string;
  refusals: number;
}

/** The askings a kernel handles without an answer before a request is given up. */
export const REFUSALS = 2;

/**
 * The state that answers, in place of the kernel, a request given up: it
 * names the model that the package's widgets keep for a widget whose state
 * is unknown (widgets/unreadable.ts), of any version of the package.
 */
export const UNREADABLE_STATE = {
  _model_name: 'UnreadableModel',
  _model_module: 'frondwise',
  _model_module_version: '*'
};

/** Whether the dates `a` and `b` name the same time (ms), however written. */
function sameTime(a: string | undefined, b: string | undefined): boolean {
  const time = a === undefined ? NaN : Date.parse(a);
  return !Number.isNaN(time) && b !== undefined && time === Date.parse(b);
}

const watches = new WeakMap<IWidgetManagerLike, RestoreWatch>();

/** Follows the restores of one widget manager; see the top of the file. */
export class RestoreWatch {
  /**
   * The watch of `manager`, made at its first call, following the kernel
   * that `manager` has now; null where the manager has no kernel
   * connection that tells its messages.
   */
  static of(
    manager: IWidgetManagerLike,
    pace: IWatchPace = WATCH_PACE
  ): RestoreWatch | null {
    let watch = watches.get(manager);
    if (!watch) {
      if (!kernelOf(manager)) {
        return null;
      }
      watch = new RestoreWatch(manager, pace);
      watches.set(manager, watch);
    }
    watch.follow();
    return watch;
  }

  protected constructor(
    protected readonly manager: IWidgetManagerLike,
    protected readonly pace: IWatchPace
  ) {}

  /** When an answer to a request last came (ms since the epoch); 0: never. */
  get lastAnswer(): number {
    return this._lastAnswer;
  }

  /** Whether the restore under way stalled (see the top of the file). */
  get stalled(): boolean {
    return this._stalled;
  }

  /** Calls `slot` when the restore under way stalls; returns its undoing. */
  onStall(slot: () => void): () => void {
    this.stallSlots.add(slot);
    return () => this.stallSlots.delete(slot);
  }

  /** Follows the kernel connection that the manager has now. */
  protected follow(): void {
    const kernel = kernelOf(this.manager);
    if (kernel === this.kernel) {
      return;
    }
    this.kernel?.anyMessage.disconnect(this.heard, this);
    this.clear();
    this.kernel = kernel;
    kernel?.anyMessage.connect(this.heard, this);
    if (kernel) {
      // Requests the manager sent before it was watched.
      this.lastHeard = Date.now();
      this.adoptSent(kernel);
    }
  }

  protected heard(_: unknown, { msg, direction }: IAnyMessage): void {
    if (direction === 'send') {
      if (asksState(msg) && !this.requests.has(msg.header.msg_id)) {
        // The silence that counts starts with the request.
        this.lastHeard = Date.now();
        this.requests.set(msg.header.msg_id, { msg, asks: 0, refusals: 0 });
        this.schedule();
      }
      return;
    }
    this.lastHeard = Date.now();
    const parent = msg.parent_header?.msg_id;
    if (parent === undefined || !this.requests.has(parent)) {
      this.stirred = true;
    } else if (idle(msg)) {
      this.refused(parent, msg);
      return;
    }
    const id = answered(msg);
    const request = id === undefined ? undefined : this.requests.get(id);
    if (id === undefined || !request) {
      return;
    }
    this.settled(id, request, msg);
  }

  /**
   * The request `id` is done with, by the kernel's message `msg`: answered,
   * or given up as the kernel handled it without an answer. Either way the
   * kernel was heard: the rounds of asking without an answer start over.
   */
  protected settled(id: string, request: IRequest, msg: IMessageLike): void {
    this.requests.delete(id);
    this._lastAnswer = this.lastHeard;
    this.fruitlessRounds = 0;
    this._stalled = false;
    this.done.add(id);
    const toBatch =
      this.round.delete(id) && sameTime(msg.parent_header?.date, request.date);
    if (!toBatch) {
      // An answer to a first asking: the kernel is still working through
      // them, and is not hurried.
      this.roundPure = false;
    } else if (!this.round.size && this.roundPure && this.requests.size) {
      // Every request of the batch came back to its new asking: the next.
      this.askAgain();
    }
  }

  /**
   * The requests of a restore that the kernel connection still follows
   * (its futures of messages whose idle status has not come), read where
   * it keeps them.
   */
  protected adoptSent(kernel: IKernelLike): void {
    const futures = (kernel as { _futures?: unknown })._futures;
    if (!(futures instanceof Map)) {
      return;
    }
    for (const future of futures.values()) {
      const msg = (future as { msg?: IMessageLike } | null)?.msg;
      const id = msg?.header?.msg_id;
      if (
        msg &&
        id &&
        asksState(msg) &&
        !this.done.has(id) &&
        !this.requests.has(id)
      ) {
        this.requests.set(id, { msg, asks: 0, refusals: 0 });
      }
    }
    if (this.requests.size) {
      this.schedule();
    }
  }

  protected schedule(): void {
    if (this.timer === null) {
      this.timer = setTimeout(() => this.tick(), this.pace.quietMs / 4);
    }
  }

  protected tick(): void {
    this.timer = null;
    const kernel = this.kernel;
    if (!kernel || kernel.isDisposed || this.manager.isDisposed) {
      this.clear();
      return;
    }
    if (!restoring(this.manager)) {
      // The restore ended, or the manager gave it up.
      this.clear();
      return;
    }
    this.adoptSent(kernel);
    if (!this.requests.size) {
      return;
    }
    const now = Date.now();
    if (now - this.lastHeard >= this.pace.quietMs) {
      if (this.fruitlessRounds < this.pace.rounds) {
        this.fruitlessRounds++;
        this.askAgain();
      } else if (!this._stalled) {
        this.stall();
      } else if (this.stirred) {
        // The kernel did something else since the last batch (a cell ran):
        // it may answer now.
        this.askAgain();
      }
    }
    this.schedule();
  }

  /** Tells those waiting for the restore under way that it stalled. */
  protected stall(): void {
    if (!this._stalled) {
      this._stalled = true;
      this.stallSlots.forEach(slot => slot());
    }
  }

  /** Sends a batch of the unanswered requests again, the least asked first. */
  protected askAgain(): void {
    const kernel = this.kernel;
    if (!kernel) {
      return;
    }
    const batch = [...this.requests.entries()]
      .sort(([, a], [, b]) => a.asks - b.asks)
      .slice(0, this.pace.batch);
    this.round = new Set(batch.map(([id]) => id));
    this.roundPure = true;
    this.stirred = false;
    this.lastHeard = Date.now();
    for (const [, request] of batch) {
      request.asks++;
      request.date = new Date().toISOString();
      const { msg } = request;
      try {
        kernel.sendShellMessage(
          { ...msg, header: { ...msg.header, date: request.date } },
          false,
          true
        );
      } catch {
        // The kernel is gone ("Kernel is dead"): nothing will answer.
        this.stall();
        return;
      }
    }
  }

  /**
   * The kernel handled an asking of the request `id` and answered nothing
   * (`msg`, its idle status): the widget's state cannot be told. Refused
   * again, the request is given up and answered with UNREADABLE_STATE.
   */
  protected refused(id: string, msg: IMessageLike): void {
    const request = this.requests.get(id);
    if (!request || ++request.refusals < REFUSALS) {
      return;
    }
    const commId = request.msg.content?.comm_id;
    const comms = (this.kernel as { _comms?: unknown } | null)?._comms;
    const comm =
      comms instanceof Map && typeof commId === 'string'
        ? (comms.get(commId) as ICommLike | undefined)
        : undefined;
    if (typeof comm?.onMsg !== 'function') {
      // Where its comm cannot be reached, the request waits as any other.
      return;
    }
    this._unreadable.add(commId as string);
    comm.onMsg({
      header: { msg_id: `${id}-unreadable`, msg_type: 'comm_msg' },
      parent_header: request.msg.header,
      content: {
        comm_id: commId,
        data: { method: 'update', state: { ...UNREADABLE_STATE } }
      }
    } as IMessageLike);
    this.settled(id, request, msg);
  }

  /** The widgets whose state the kernel could not tell, by id. */
  get unreadable(): ReadonlySet<string> {
    return this._unreadable;
  }

  /** Forgets the requests of a restore that ended. */
  protected clear(): void {
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.timer = null;
    }
    this.requests.clear();
    this.done.clear();
    this.round.clear();
    this.fruitlessRounds = 0;
    this._stalled = false;
  }

  protected kernel: IKernelLike | null = null;
  /** The unanswered requests, in the order they were sent. */
  protected readonly requests = new Map<string, IRequest>();
  /** The requests answered while the restore is under way. */
  protected readonly done = new Set<string>();
  /** The requests of the last batch asked again, still unanswered. */
  protected round = new Set<string>();
  /** Whether every answer since that batch answered one of it. */
  protected roundPure = true;
  protected lastHeard = Date.now();
  /** The batches asked since the last answer. */
  protected fruitlessRounds = 0;
  /** Whether the kernel sent anything but replies to the requests since the last batch. */
  protected stirred = false;
  protected timer: ReturnType<typeof setTimeout> | null = null;
  protected readonly stallSlots = new Set<() => void>();
  private _lastAnswer = 0;
  private _stalled = false;
  private readonly _unreadable = new Set<string>();
}
