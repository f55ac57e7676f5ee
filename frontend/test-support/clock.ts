import type { TestContext } from 'node:test';

/** Lets every promise callback queued so far run, and those they queue. */
export const settle = (): Promise<void> =>
  new Promise<void>(resolve => setImmediate(resolve));

/**
 * The time of one test: its timers (setTimeout, setInterval) and its clock
 * (Date) are mocked from `now` on, and move only as the test moves them.
 * The test's mocks are undone when it ends, passed or failed, and the
 * timers still pending go with them: nothing the test started keeps its
 * file running.
 */
export class Clock {
  constructor(
    private readonly t: TestContext,
    now: number = Date.UTC(2024, 2, 1)
  ) {
    t.mock.timers.enable({ apis: ['setTimeout', 'setInterval', 'Date'], now });
  }

  /** The mocked time, in ms since the epoch. */
  get now(): number {
    return Date.now();
  }

  /**
   * Moves time on by `ms`, a millisecond at a time: after each, what came
   * due runs, and the promise callbacks it queued.
   */
  async advance(ms: number): Promise<void> {
    await settle();
    for (let step = 0; step < ms; step++) {
      this.t.mock.timers.tick(1);
      await settle();
    }
  }

  /**
   * Moves time on until `promise` settles, by `limitMs` at most; returns
   * its value and the ms it took. Throws when it is still pending then.
   */
  async until<T>(promise: Promise<T>, limitMs: number): Promise<[T, number]> {
    let done = false;
    let value: T | undefined;
    let failure: { error: unknown } | undefined;
    promise.then(
      result => {
        done = true;
        value = result;
      },
      error => {
        done = true;
        failure = { error };
      }
    );
    const start = Date.now();
    await settle();
    while (!done && Date.now() - start < limitMs) {
      this.t.mock.timers.tick(1);
      await settle();
    }
    if (failure) {
      throw failure.error;
    }
    if (!done) {
      throw new Error(`still pending after ${limitMs} ms`);
    }
    return [value as T, Date.now() - start];
  }
}
