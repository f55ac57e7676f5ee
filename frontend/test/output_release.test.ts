import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  IOutputModelLike,
  OUTPUT_REMOVED,
  ShownOutput,
  shownInPage
} from '../src/output_release';

/** A widget model: what it was sent, whether its comm lives. */
class Model implements IOutputModelLike {
  constructor(
    public comm_live = true,
    disposed = false
  ) {
    this.comm = { jsServicesComm: { isDisposed: disposed } };
  }
  send(content: unknown): void {
    this.sent.push(content);
  }
  readonly comm: { jsServicesComm: { isDisposed: boolean } };
  readonly sent: unknown[] = [];
}

/** A notebook's widget manager holding `model` under `id`, or nothing. */
const managerOf = (id: string, model: Model | null, isDisposed = false) =>
  Promise.resolve({
    isDisposed,
    has_model: (asked: string) => model !== null && asked === id,
    get_model: async () => model as Model
  });

describe('ShownOutput: an interface output that left the notebook', () => {
  // [case, the model (null: the manager holds none), manager disposed,
  //  another output renders the widget meanwhile, the widget is told]
  const cases: [string, Model | null, boolean, boolean, boolean][] = [
    ['the output left the notebook', new Model(), false, false, true],
    ['a moved cell shows it again', new Model(), false, true, false],
    ['its notebook closed', new Model(), true, false, false],
    [
      'its comm went with the notebook',
      new Model(true, true),
      false,
      false,
      false
    ],
    ['the kernel restarted', new Model(false), false, false, false],
    ['the restarted kernel no longer has it', null, false, false, false]
  ];
  for (const [name, model, disposed, again, told] of cases) {
    it(name, async () => {
      const id = `box-${name}`;
      const manager = managerOf(id, model, disposed);
      const output = new ShownOutput(id, manager, 5);
      assert.equal(shownInPage(id), true);
      const ended = output.end();
      const later = again ? new ShownOutput(id, manager, 5) : null;
      await ended;
      assert.deepEqual(model?.sent ?? [], told ? [OUTPUT_REMOVED] : []);
      assert.equal(shownInPage(id), again);
      await later?.end(false);
    });
  }

  it('tells once, and nothing for a renderer that shows another widget now', async () => {
    const model = new Model();
    const output = new ShownOutput('box', managerOf('box', model), 5);
    await Promise.all([output.end(), output.end()]);
    assert.deepEqual(model.sent, [OUTPUT_REMOVED]);
    const other = new Model();
    await new ShownOutput('other', managerOf('other', other), 5).end(false);
    assert.deepEqual(other.sent, []);
  });

  it('waits for the other renders of the widget in the page to end', async () => {
    const model = new Model();
    const manager = managerOf('shared', model);
    const [first, second] = [1, 2].map(
      () => new ShownOutput('shared', manager, 5)
    );
    await first.end();
    assert.deepEqual(model.sent, []);
    await second.end();
    assert.deepEqual(model.sent, [OUTPUT_REMOVED]);
  });
});
