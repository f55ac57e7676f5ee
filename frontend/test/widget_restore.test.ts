import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { IWidgetManagerLike } from '../src/restore_watch';
import { modelCameAfterAll, WIDGET_VIEW_MIME } from '../src/widget_restore';
import { Clock } from '../test-support/clock';
import { Signal } from '../test-support/fake_signal';

/** A widget manager as JupyterLab's: the ids it holds and its restores. */
class Manager implements IWidgetManagerLike {
  constructor(
    held: string[],
    public restoredStatus: boolean,
    public _kernelRestoreInProgress = false
  ) {
    this.held = new Set(held);
  }
  has_model(id: string): boolean {
    return this.held.has(id);
  }
  /** A restore ends, having brought `ids`. */
  finishRestore(ids: string[]): void {
    ids.forEach(id => this.held.add(id));
    this.restoredStatus = true;
    this._kernelRestoreInProgress = false;
    this.restored.emit();
  }
  readonly held: Set<string>;
  readonly restored = new Signal();
}

/** The widget renderer of an output, with its manager given. */
const rendererOf = (manager: Manager | null) => ({
  _manager: manager ? { promise: Promise.resolve(manager) } : null
});

const output = (id: string) => ({ [WIDGET_VIEW_MIME]: { model_id: id } });

describe('modelCameAfterAll: an output whose renderer found no model', () => {
  // [id, held at once, restore done, another restore under way, the
  //  restore ends after ms with the ids (null: never), shown live]
  const cases: [
    string,
    string[],
    boolean,
    boolean,
    [number, string[]] | null,
    boolean
  ][] = [
    ['the model came as the wait ended', ['box'], true, false, null, true],
    [
      'the model comes at the end of the first restore',
      [],
      false,
      false,
      [20, ['box']],
      true
    ],
    [
      'the model comes with a restore after a reconnection',
      [],
      true,
      true,
      [20, ['box']],
      true
    ],
    [
      'the first restore ends without it (a new kernel)',
      [],
      false,
      false,
      [20, ['other']],
      false
    ],
    [
      'no restore under way and not held (a restart)',
      ['other'],
      true,
      false,
      null,
      false
    ],
    ['a kernel that never answers', [], false, false, null, false]
  ];
  for (const [id, held, done, underWay, restore, live] of cases) {
    it(id, async t => {
      const clock = new Clock(t);
      const manager = new Manager(held, done, underWay);
      if (restore) {
        setTimeout(() => manager.finishRestore(restore[1]), restore[0]);
      }
      const [shown, waited] = await clock.until(
        modelCameAfterAll(rendererOf(manager), output('box'), 200),
        1000
      );
      assert.equal(shown, live);
      // The wait ends at once where no restore is under way, else with the
      // restore, or at its limit; and leaves no slot.
      const settled = done && !underWay;
      assert.equal(waited, settled ? 0 : restore ? restore[0] : 200);
      assert.equal(manager.restored.slots.size, 0);
    });
  }

  it('an output that names no model, or a renderer without a manager', async () => {
    const manager = new Manager(['box'], true);
    assert.equal(await modelCameAfterAll(rendererOf(manager), {}, 200), false);
    const empty = output('');
    assert.equal(
      await modelCameAfterAll(rendererOf(manager), empty, 200),
      false
    );
    assert.equal(
      await modelCameAfterAll(rendererOf(null), output('box'), 200),
      false
    );
    assert.equal(await modelCameAfterAll({}, output('box'), 200), false);
  });
});
