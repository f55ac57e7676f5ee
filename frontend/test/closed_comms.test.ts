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
