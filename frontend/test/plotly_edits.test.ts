import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  editInEvent,
  FROM_KERNEL,
  installQuietEdits,
  quietEdits
} from '../src/plotly_edits';

type Edit = Record<string, unknown>;

/** A figure element: what its listeners were given, per event. */
class Figure {
  heard: [string, unknown][] = [];
  emit(event: string, data: unknown): void {
    this.heard.push([event, data]);
  }
}

/**
 * A plotly instance as far as the edits go: each function records the edit
 * that reaches it and, once settled, emits its event with plotly's copy of
 * the edit (without the properties set to undefined), as plotly does. An
 * edit of `refused` is refused.
 */
function plotly(refused = 'refused') {
  const reached: Edit[] = [];
  const copy = (edit: Edit): Edit =>
    Object.fromEntries(Object.entries(edit).filter(([, v]) => v !== undefined));
  const settle = (gd: Figure, edit: Edit, event: string, data: unknown) => {
    reached.push(edit);
    if (refused in edit) {
      return Promise.reject(new Error('refused'));
    }
    return Promise.resolve().then(() => gd.emit(event, data));
  };
  return {
    reached,
    version: 'test',
    relayout: (gd: Figure, edit: Edit) =>
      settle(gd, edit, 'plotly_relayout', copy(edit)),
    restyle: (gd: Figure, edit: Edit, traces: number[]) =>
      settle(gd, edit, 'plotly_restyle', [copy(edit), traces]),
    update: (gd: Figure, style: Edit, layout: Edit, traces: number[]) =>
      settle(gd, style, 'plotly_update', {
        data: [copy(style), traces],
        layout: copy(layout)
      })
  };
}

const marked = (edit: Edit): Edit => ({ ...edit, [FROM_KERNEL]: true });

/** Whether the widget, looking at the event's data, takes it for its own. */
const fromKernel = ([event, data]: [string, unknown]): boolean =>
  Object.prototype.hasOwnProperty.call(editInEvent(event, data), FROM_KERNEL);

describe('quietEdits: an edit of the kernel reaches plotly.js without the key', () => {
  // [function, its arguments after the figure]
  const cases: [string, unknown[]][] = [
    ['relayout', [marked({ 'title.text': 'T' })]],
    ['restyle', [marked({ 'marker.color': 'red' }), [0]]],
    ['update', [marked({}), { 'title.text': 'T' }, []]]
  ];
  for (const [name, args] of cases) {
    it(`${name}: the key goes into the event it emits`, async () => {
      const instance = plotly();
      quietEdits(instance);
      const gd = new Figure();
      await (instance as any)[name](gd, ...args);
      assert.equal(FROM_KERNEL in instance.reached[0], false);
      assert.deepEqual(gd.heard.map(fromKernel), [true]);
    });
  }

  it('an edit without the key passes as it is', async () => {
    const instance = plotly();
    quietEdits(instance);
    const gd = new Figure();
    const edit = { 'xaxis.range': [0, 1] };
    await instance.relayout(gd, edit);
    assert.equal(instance.reached[0], edit);
    assert.deepEqual(gd.heard.map(fromKernel), [false]);
  });

  it("another edit's event while the kernel's is under way stays the user's", async () => {
    const instance = plotly();
    quietEdits(instance);
    const gd = new Figure();
    const kernel = instance.relayout(gd, marked({ 'title.text': 'T' }));
    // A zoom that plotly reports before the title is drawn.
    gd.emit('plotly_relayout', { 'xaxis.range[0]': 1, 'xaxis.range[1]': 2 });
    await kernel;
    assert.deepEqual(gd.heard.map(fromKernel), [false, true]);
  });

  it('a refused edit leaves nothing waiting', async () => {
    const instance = plotly();
    quietEdits(instance);
    const gd = new Figure();
    await assert.rejects(instance.relayout(gd, marked({ refused: 1 })));
    gd.emit('plotly_relayout', { refused: 1 });
    assert.deepEqual(gd.heard.map(fromKernel), [false]);
  });

  it('changes an instance once', async () => {
    const instance = plotly();
    quietEdits(instance);
    const relayout = instance.relayout;
    quietEdits(instance);
    assert.equal(instance.relayout, relayout);
    const gd = new Figure();
    await instance.relayout(gd, marked({ 'title.text': 'T' }));
    await instance.relayout(gd, marked({ 'title.text': 'U' }));
    assert.deepEqual(gd.heard.map(fromKernel), [true, true]);
  });
});

describe('installQuietEdits: every instance that names itself window.Plotly', () => {
  it('the one named already and those named later', async () => {
    const scope = globalThis as unknown as { window?: Record<string, unknown> };
    const before = plotly();
    scope.window = { Plotly: before };
    try {
      installQuietEdits();
      const later = plotly();
      scope.window.Plotly = later;
      assert.equal(scope.window.Plotly, later);
      for (const instance of [before, later]) {
        const gd = new Figure();
        await instance.relayout(gd, marked({ 'title.text': 'T' }));
        assert.deepEqual(gd.heard.map(fromKernel), [true]);
      }
    } finally {
      delete scope.window;
    }
  });
});
