import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  followComms,
  followCommsOfKernels,
  installClosedComms
} from '../src/closed_comms';

describe('installClosedComms: a model whose comm is gone sends nothing', () => {
  it('sends through a live comm, and through none after its notebook closed', () => {
    const sent: string[] = [];
    class Model {
      constructor(
        readonly name: string,
        readonly comm?: { jsServicesComm?: { isDisposed?: boolean } }
      ) {}
      save_changes(): string {
        sent.push(this.name);
        return this.name;
      }
    }
    installClosedComms(Model.prototype);
    // Installed twice (a second notebook's plugin start), still once.
    installClosedComms(Model.prototype);
    // [model, sent]
    const cases: [Model, boolean][] = [
      [new Model('live', { jsServicesComm: { isDisposed: false } }), true],
      [new Model('closed', { jsServicesComm: { isDisposed: true } }), false],
      // No comm: the model's own save tells what to do.
      [new Model('none'), true]
    ];
    for (const [model, reaches] of cases) {
      sent.length = 0;
      assert.equal(model.save_changes(), reaches ? model.name : undefined);
      assert.deepEqual(sent, reaches ? [model.name] : [], model.name);
    }
  });
});

describe('installClosedComms: a closed model lets go of its comm', () => {
  it('takes its handlers off the comm, which the kernel connection keeps', () => {
    type Comm = { isDisposed?: boolean; onMsg?: unknown; onClose?: unknown };
    class Model {
      closed = 0;
      constructor(public comm?: { jsServicesComm?: Comm }) {}
      save_changes(): void {
        return undefined;
      }
      // As ipywidgets' model: forgets its comm as it closes.
      close(): Promise<void> {
        this.closed += 1;
        delete this.comm;
        return Promise.resolve();
      }
    }
    installClosedComms(Model.prototype);
    const handler = () => 'reaches the model';
    const comm: Comm = { onMsg: handler, onClose: handler };
    const model = new Model({ jsServicesComm: comm });
    const closed = model.close();
    assert.ok(closed instanceof Promise);
    assert.equal(model.closed, 1);
    for (const left of [comm.onMsg, comm.onClose]) {
      assert.notEqual(left, handler);
      assert.equal((left as () => unknown)(), undefined);
    }
    // A model without a comm closes as before.
    const alone = new Model();
    alone.close();
    assert.equal(alone.closed, 1);
  });
});

/** Whether `signal` has a `connect` of its own, over its class's. */
const owns = (signal: object) =>
  Object.prototype.hasOwnProperty.call(signal, 'connect');

/** A Lumino signal: its connections (slot and receiver), called in order. */
class Signal {
  connect(slot: () => void, thisArg?: unknown): boolean {
    this.connections.push([slot, thisArg]);
    return true;
  }
  disconnect(slot: () => void, thisArg?: unknown): boolean {
    const at = this.connections.findIndex(
      ([s, receiver]) => s === slot && receiver === thisArg
    );
    return at >= 0 && this.connections.splice(at, 1).length === 1;
  }
  emit(): void {
    for (const [slot, thisArg] of [...this.connections]) {
      slot.call(thisArg);
    }
  }
  readonly connections: [() => void, unknown][] = [];
}

describe('installClosedComms: a closed Output model leaves its session', () => {
  /** A notebook session: its signal of kernel changes. */
  const sessionOf = () => ({ kernelChanged: new Signal() });
  type Session = ReturnType<typeof sessionOf>;

  /** As ipywidgets' model: the base initializes from the constructor. */
  class Model {
    constructor(session: Session) {
      this.initialize(
        {},
        { widget_manager: { context: { sessionContext: session } } }
      );
    }
    initialize(_: unknown, options: { widget_manager: unknown }): void {
      this.widget_manager = options.widget_manager;
    }
    save_changes(): void {
      return undefined;
    }
    close(): Promise<void> {
      this.closed = true;
      return Promise.resolve();
    }
    widget_manager: unknown;
    closed = false;
  }

  /**
   * As JupyterLab's Output model: follows its session's kernel changes once
   * its base is initialized, with a function of its own.
   */
  class OutputModel extends Model {
    initialize(
      attributes: unknown,
      options: { widget_manager: unknown }
    ): void {
      super.initialize(attributes, options);
      const session = (
        options.widget_manager as { context: { sessionContext: Session } }
      ).context.sessionContext;
      session.kernelChanged.connect(() => this._handleKernelChanged());
    }
    _handleKernelChanged(): void {
      this.kernelChanges++;
    }
    kernelChanges = 0;
  }

  installClosedComms(Model.prototype);

  it('takes back the connection of a closed Output, and of it alone', async () => {
    const session = sessionOf();
    const [closing, shown] = [
      new OutputModel(session),
      new OutputModel(session)
    ];
    // Another listener of the session, and a model that follows nothing.
    const other = () => undefined;
    session.kernelChanged.connect(other);
    const plain = new Model(session);
    assert.equal(session.kernelChanged.connections.length, 3);
    closing.close();
    plain.close();
    assert.ok(closing.closed);
    assert.deepEqual(
      session.kernelChanged.connections.map(([slot]) => slot === other),
      [false, true]
    );
    // The Output still shown still follows its kernel.
    session.kernelChanged.emit();
    assert.deepEqual([closing.kernelChanges, shown.kernelChanges], [0, 1]);
    // Closed twice: nothing more goes.
    shown.close();
    shown.close();
    assert.deepEqual(session.kernelChanged.connections, [[other, undefined]]);
  });

  it('leaves the signal as it was, whether the model connects or not', async () => {
    const session = sessionOf();
    new OutputModel(session);
    assert.equal(owns(session.kernelChanged), false);
    // A model of the Output's kind that connects nothing: the signal is
    // its own again by the end of the task.
    class Quiet extends Model {
      _handleKernelChanged(): void {
        return undefined;
      }
    }
    new Quiet(session);
    assert.equal(owns(session.kernelChanged), true);
    await Promise.resolve();
    assert.equal(owns(session.kernelChanged), false);
    const later = () => undefined;
    session.kernelChanged.connect(later);
    assert.equal(
      session.kernelChanged.connections[
        session.kernelChanged.connections.length - 1
      ][0],
      later
    );
  });
});

describe('followComms: a comm that its kernel connection lets go of stops listening', () => {
  /** As JupyterLab's comm: listens to its kernel's status as it is made. */
  class Comm {
    constructor(
      readonly commId: string,
      readonly kernel: Kernel
    ) {
      kernel.statusChanged.connect(() => this.statuses++);
    }
    dispose(): void {
      this.kernel._unregisterComm(this.commId);
    }
    statuses = 0;
  }

  /** As JupyterLab's kernel connection, as far as it keeps its comms. */
  class Kernel {
    readonly statusChanged = new Signal();
    readonly comms = new Map<string, Comm>();
    createComm(_target: string, id: string): Comm {
      const comm = new Comm(id, this);
      this.comms.set(id, comm);
      return comm;
    }
    // A comm that the kernel opens waits for its handler after it is made.
    async _handleCommOpen(msg: {
      content: { comm_id: string };
    }): Promise<void> {
      this.comms.set(msg.content.comm_id, new Comm(msg.content.comm_id, this));
      await Promise.resolve();
    }
    _unregisterComm(id: string): void {
      this.comms.delete(id);
    }
    // A restart disposes of every comm.
    clear(): void {
      this.comms.forEach(comm => comm.dispose());
    }
  }

  const open = (kernel: Kernel, id: string) =>
    kernel._handleCommOpen({ content: { comm_id: id } });

  it('disconnects each comm as it goes, and nothing else', async () => {
    const kernel = new Kernel();
    const listener = () => undefined;
    kernel.statusChanged.connect(listener);
    followComms(kernel);
    // Followed twice (a second notebook on the kernel), still once.
    followComms(kernel);
    const mine = kernel.createComm('jupyter.widget', 'page');
    await open(kernel, 'kernel-a');
    await open(kernel, 'kernel-b');
    assert.equal(kernel.statusChanged.connections.length, 4);
    // [what goes, the comms that still listen, with the listener]
    const steps: [() => void, string[]][] = [
      // Closed by the kernel, then by the page.
      [() => kernel._unregisterComm('kernel-a'), ['page', 'kernel-b']],
      [() => mine.dispose(), ['kernel-b']],
      // A comm that is not the connection's.
      [() => kernel._unregisterComm('unknown'), ['kernel-b']],
      [() => kernel.clear(), []]
    ];
    const comms = [...kernel.comms.values()];
    for (const [step, listening] of steps) {
      step();
      kernel.statusChanged.emit();
      assert.deepEqual(
        comms.filter(comm => comm.statuses).map(comm => comm.commId),
        listening
      );
      comms.forEach(comm => (comm.statuses = 0));
      assert.equal(kernel.statusChanged.connections[0][0], listener);
      assert.equal(
        kernel.statusChanged.connections.length,
        listening.length + 1
      );
    }
    assert.equal(owns(kernel.statusChanged), false);
  });

  it('follows every kernel connection made from now on', async () => {
    const kernels = {
      connectTo: (): Kernel => new Kernel()
    };
    followCommsOfKernels(kernels);
    followCommsOfKernels(kernels);
    const kernel = kernels.connectTo();
    await open(kernel, 'a');
    kernel._unregisterComm('a');
    assert.deepEqual(kernel.statusChanged.connections, []);
  });
});
