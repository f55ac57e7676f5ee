import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  IAnyMessage,
  IMessageLike,
  IWatchPace,
  RestoreWatch,
  UNREADABLE_STATE
} from '../src/restore_watch';
import {
  holdsAny,
  LOADING_TEXT,
  restoreEnd,
  setAside,
  WIDGET_VIEW_MIME
} from '../src/widget_restore';
import { Clock } from '../test-support/clock';
import { Signal } from '../test-support/fake_signal';

const PACE: IWatchPace = { quietMs: 40, batch: 5, rounds: 2 };

type Slot = (sender: unknown, args: IAnyMessage) => void;

/** A Lumino signal of the kernel's messages. */
class MessageSignal {
  connect(slot: Slot, thisArg?: unknown): boolean {
    this.slots.set(slot, thisArg);
    return true;
  }
  disconnect(slot: Slot): boolean {
    return this.slots.delete(slot);
  }
  emit(args: IAnyMessage): void {
    for (const [slot, thisArg] of [...this.slots]) {
      slot.call(thisArg, this, args);
    }
  }
  readonly slots = new Map<Slot, unknown>();
}

let serial = 0;

/**
 * A kernel connection whose kernel answers each request for a widget's
 * state as `answer` says: after so many ms, or never (null). What the page
 * sends, and what it hears back, passes through `anyMessage`.
 */
class Kernel {
  constructor(
    public answer: (msg: IMessageLike, asks: number) => number | null
  ) {}

  sendShellMessage(msg: IMessageLike): void {
    this.sent.push(msg);
    this.anyMessage.emit({ msg, direction: 'send' });
    const id = msg.header.msg_id;
    const asks = this.sent.filter(m => m.header.msg_id === id).length;
    const after = this.answer(msg, asks);
    if (after !== null) {
      const reply = this.refuses.has(id) ? 'idle' : this.reply;
      setTimeout(() => this.hear(reply, id, msg.header.date), after);
    }
  }

  /**
   * A message of the kernel, sent as it handled the message `parent` of
   * `date` (given back as the kernel writes it, in microseconds).
   */
  hear(method: string, parent: string, date?: string): void {
    const parent_header = { msg_id: parent, date: date?.replace(/Z$/, '000Z') };
    const msg =
      method === 'idle'
        ? {
            header: { msg_id: `reply-${serial++}`, msg_type: 'status' },
            parent_header,
            content: { execution_state: 'idle' }
          }
        : {
            header: { msg_id: `reply-${serial++}`, msg_type: 'comm_msg' },
            parent_header,
            content: { data: { method } }
          };
    this.anyMessage.emit({ msg, direction: 'recv' });
  }

  /** The messages sent again: those after the first of their id. */
  get again(): IMessageLike[] {
    const seen = new Set<string>();
    return this.sent.filter(m => {
      const repeated = seen.has(m.header.msg_id);
      seen.add(m.header.msg_id);
      return repeated;
    });
  }

  /**
   * What the kernel sends for a request: its state, its status alone, or,
   * for the ids of `refuses`, the end of its handling ("idle") alone.
   */
  reply = 'update';
  refuses = new Set<string>();
  readonly sent: IMessageLike[] = [];
  readonly anyMessage = new MessageSignal();
  readonly _futures = new Map<string, { msg: IMessageLike }>();
  /** The comms of the requests, by the request's id: what reaches their handler. */
  readonly _comms = new Map<string, { onMsg: (msg: IMessageLike) => void }>();
  isDisposed = false;
}

/** A widget manager that restores `count` widgets one request each. */
class Manager {
  constructor(public kernel: Kernel | null) {}
  has_model(id: string): boolean {
    return this.held.has(id);
  }
  /** Sends the requests `ids` of a restore, which ends once all are answered. */
  restore(ids: string[]): void {
    this.restoredStatus = false;
    this._kernelRestoreInProgress = true;
    const open = new Set(ids);
    const answer = (msg: IMessageLike) => {
      const parent = msg.parent_header?.msg_id;
      const state = msg.content?.data?.method === 'update';
      if (state && parent && open.delete(parent)) {
        this.states.set(parent, msg.content?.data);
        if (!open.size) {
          this.held.add('box');
          this.restoredStatus = true;
          this._kernelRestoreInProgress = false;
          this.restored.emit();
        }
      }
    };
    this.kernel?.anyMessage.connect((_, { msg, direction }) => {
      if (direction === 'recv') {
        answer(msg);
      }
    });
    for (const id of ids) {
      // The comm of a widget bears its id here.
      this.kernel?._comms.set(id, { onMsg: answer });
      this.kernel?.sendShellMessage(request(id));
    }
  }
  /** The answers to the requests, by the request's id. */
  readonly states = new Map<string, unknown>();
  restoredStatus = true;
  _kernelRestoreInProgress = false;
  isDisposed = false;
  readonly held = new Set<string>();
  readonly restored = new Signal();
}

const request = (id: string): IMessageLike => ({
  header: {
    msg_id: id,
    msg_type: 'comm_msg',
    date: '2020-01-01T00:00:00.000Z'
  },
  content: { comm_id: id, data: { method: 'request_state' } }
});

const requestIds = (count: number) =>
  Array.from({ length: count }, () => `ask-${serial++}`);

/** A kernel that loses the answers to the first asking of `lost`. */
const losing =
  (lost: Set<string>) =>
  (msg: IMessageLike, asks: number): number | null =>
    asks === 1 && lost.has(msg.header.msg_id) ? null : 1;

describe('RestoreWatch: the requests of a restore whose answers got lost', () => {
  it('asks the lost ones again after a silence, in batches, and the restore ends', async t => {
    const clock = new Clock(t);
    const ids = requestIds(30);
    const lost = new Set(ids.slice(3, 15));
    const kernel = new Kernel(losing(lost));
    const manager = new Manager(kernel);
    RestoreWatch.of(manager, PACE);
    manager.restore(ids);
    await clock.advance(PACE.quietMs * 4);

    assert.equal(manager.restoredStatus, true);
    const again = kernel.again;
    // Each lost request once, with the id the manager waits for and a new
    // date; the answered ones never.
    assert.deepEqual(again.map(m => m.header.msg_id).sort(), [...lost].sort());
    assert.ok(again.every(m => m.header.date !== request('').header.date));
    assert.ok(again.every(m => m.content?.data?.method === 'request_state'));
  });

  it('asks nothing again while answers still come, however slowly', async t => {
    const clock = new Clock(t);
    // Answers well within the silence, but far apart: the kernel works
    // through them.
    const pace = { ...PACE, quietMs: 200 };
    let next = 0;
    const kernel = new Kernel(() => (next += 60));
    const manager = new Manager(kernel);
    RestoreWatch.of(manager, pace);
    manager.restore(requestIds(12));
    await clock.advance(12 * 60 + pace.quietMs * 2);
    assert.equal(manager.restoredStatus, true);
    assert.deepEqual(kernel.again, []);
  });

  it('sends one batch, not the next at once, where first answers still come', async t => {
    const clock = new Clock(t);
    // The kernel answers in the order it was asked, after a pause longer
    // than the silence: the batch asked meanwhile is answered last.
    let busyUntil = Date.now() + PACE.quietMs * 1.5;
    const kernel = new Kernel(() => {
      busyUntil = Math.max(busyUntil, Date.now()) + 2;
      return busyUntil - Date.now();
    });
    const manager = new Manager(kernel);
    RestoreWatch.of(manager, PACE);
    manager.restore(requestIds(20));
    await clock.advance(PACE.quietMs * 4);
    assert.equal(manager.restoredStatus, true);
    assert.equal(kernel.again.length, PACE.batch);
  });

  it('takes the requests sent before it watched from the kernel connection', async t => {
    const clock = new Clock(t);
    const kernel = new Kernel(() => null);
    const manager = new Manager(kernel);
    const early = request('early');
    kernel._futures.set('early', { msg: early });
    kernel.answer = (_, asks) => (asks > 0 ? 1 : null);
    manager.restoredStatus = false;
    manager._kernelRestoreInProgress = true;
    RestoreWatch.of(manager, PACE);
    await clock.advance(PACE.quietMs * 2);
    assert.deepEqual(
      kernel.sent.map(m => m.header.msg_id),
      ['early']
    );
  });

  // [kernel, what it sends for each request]
  const unanswering: [string, 'nothing' | 'its status'][] = [
    ['busy with a long cell', 'nothing'],
    ['that cannot answer', 'its status']
  ];
  for (const [what, sends] of unanswering) {
    it(`stalls once rounds of asking bring no answer: a kernel ${what}`, async t => {
      const clock = new Clock(t);
      const kernel = new Kernel(() => null);
      if (sends === 'its status') {
        kernel.reply = 'status';
        kernel.answer = () => 1;
      }
      const manager = new Manager(kernel);
      const watch = RestoreWatch.of(manager, PACE)!;
      let told = 0;
      watch.onStall(() => told++);
      const ids = requestIds(12);
      manager.restore(ids);
      await clock.advance(PACE.quietMs * (PACE.rounds + 3));
      assert.equal(watch.stalled, true);
      assert.equal(told, 1);
      // No more than the rounds asked, whatever comes back for them.
      assert.equal(kernel.again.length, PACE.rounds * PACE.batch);
      await clock.advance(PACE.quietMs * 3);
      assert.equal(kernel.again.length, PACE.rounds * PACE.batch);
      // The kernel runs a cell: one batch more, and the wait stays over.
      kernel.hear('status', 'a cell');
      await clock.advance(PACE.quietMs * 3);
      assert.equal(kernel.again.length, (PACE.rounds + 1) * PACE.batch);
      assert.equal(watch.stalled, true);
      // An answer comes after all: asking starts over.
      kernel.hear('update', ids[11]);
      assert.equal(watch.stalled, false);
      await clock.advance(PACE.quietMs * 2);
      assert.ok(kernel.again.length > (PACE.rounds + 1) * PACE.batch);
    });
  }

  // [what the kernel cannot tell, the requests it handles without an answer]
  const refusing: [string, (ids: string[]) => string[]][] = [
    ['one widget', ids => [ids[2]]],
    // More than the rounds of asking ask again before a restore stalls.
    ['every widget', ids => ids]
  ];
  for (const [what, refused] of refusing) {
    it(`gives up ${what} whose state the kernel cannot tell, and the restore ends`, async t => {
      const clock = new Clock(t);
      const ids = requestIds(12);
      const kernel = new Kernel(() => 1);
      // The kernel handles each asking of these and goes idle.
      const given = refused(ids);
      given.forEach(id => kernel.refuses.add(id));
      const manager = new Manager(kernel);
      const watch = RestoreWatch.of(manager, PACE)!;
      manager.restore(ids);
      await clock.advance(PACE.quietMs * 4);
      assert.equal(manager.restoredStatus, true);
      assert.equal(watch.stalled, false);
      // Each asked twice; answered in its place with the state of a model
      // that holds nothing.
      assert.deepEqual(
        kernel.again.map(m => m.header.msg_id).sort(),
        [...given].sort()
      );
      for (const id of given) {
        assert.deepEqual(manager.states.get(id), {
          method: 'update',
          state: UNREADABLE_STATE
        });
      }
      assert.deepEqual([...watch.unreadable].sort(), [...given].sort());
    });
  }

  it('is not made where the kernel connection tells no messages', () => {
    assert.equal(RestoreWatch.of(new Manager(null), PACE), null);
    const bare = { has_model: () => false, kernel: { isDisposed: false } };
    assert.equal(RestoreWatch.of(bare, PACE), null);
  });
});

describe('An output that the renderer set aside', () => {
  const data = { [WIDGET_VIEW_MIME]: { model_id: 'box' } };
  const renderer = (
    text: string,
    { marked = false, hidden = false, views = 0 } = {}
  ) => ({
    hasClass: (name: string) => marked && name === 'jupyter-widgets',
    isHidden: hidden,
    widgets: Array.from({ length: views }),
    node: { textContent: text }
  });

  it('is told from the renderer', () => {
    // [renderer, output data, set aside]
    const cases: [
      ReturnType<typeof renderer>,
      Record<string, unknown>,
      boolean
    ][] = [
      [renderer(LOADING_TEXT), data, true],
      // A view shows, the renderer gave up, or the view was closed.
      [renderer('', { views: 1 }), data, false],
      [
        renderer('Error displaying widget: model not found', { marked: true }),
        data,
        false
      ],
      [
        renderer(LOADING_TEXT, { hidden: true }),
        { [WIDGET_VIEW_MIME]: { model_id: '' } },
        false
      ]
    ];
    for (const [inner, output, aside] of cases) {
      assert.equal(setAside(inner, output), aside, inner.node.textContent);
    }
  });

  // [what, the kernel loses the answers to, shown live, waited at most ms]
  const cases: [string, 'some' | 'all', boolean, number][] = [
    ['answers got lost: asked again, it comes back live', 'some', true, 300],
    [
      'the kernel answers nothing: the table, once the restore stalls',
      'all',
      false,
      400
    ]
  ];
  for (const [what, loses, ends, most] of cases) {
    it(what, async t => {
      const clock = new Clock(t);
      const ids = requestIds(20);
      const kernel = new Kernel(
        loses === 'all' ? () => null : losing(new Set(ids.slice(0, 7)))
      );
      const manager = new Manager(kernel);
      RestoreWatch.of(manager, PACE);
      manager.restore(ids);
      // Far below its limit: the watch ends the wait.
      const wait = restoreEnd(manager, 60_000, RestoreWatch.of(manager));
      const [, waited] = await clock.until(wait, most);
      assert.equal(manager.restoredStatus, ends, `after ${waited} ms`);
      assert.equal(manager.has_model('box'), ends);
      assert.equal(manager.restored.slots.size, 0);
    });
  }
});

describe('An interface that holds a widget the kernel could not tell', () => {
  const model = (id: string, attributes: Record<string, unknown> = {}) => ({
    model_id: id,
    attributes
  });

  it('is told from its models, at any depth of their state', () => {
    const unreadable = new Set(['gone']);
    const layout = model('layout');
    // [the output's model, holds an unreadable one]
    const cases: [unknown, boolean][] = [
      [model('gone'), true],
      [model('box', { layout, children: [model('a'), model('gone')] }), true],
      [
        model('box', {
          children: [model('row', { children: [model('gone')] })]
        }),
        true
      ],
      [model('box', { nested: { inner: [model('gone')] } }), true],
      [model('box', { layout, children: [model('a')], value: 'gone' }), false]
    ];
    for (const [root, holds] of cases) {
      assert.equal(holdsAny(root, unreadable), holds);
    }
    assert.equal(holdsAny(model('gone'), new Set()), false);
    // A model that refers back to itself ends the walk.
    const box = model('box', {});
    (box.attributes as Record<string, unknown>).self = box;
    assert.equal(holdsAny(box, unreadable), false);
  });
});
