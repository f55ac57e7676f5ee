import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { installClosedComms } from '../src/closed_comms';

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
