// Work spread over the frames, and what was made kept by key: the live
// preview typesets formulas as they come into view, and a page of formulas
// scrolled into view at once would hold its frame for as long as all of them
// take (and for as long as laying out all of them takes). The work of a frame runs while the frame's budget lasts; the rest
// waits for later frames, first come first served, and a job whose result is
// no longer wanted is cancelled.

/**
 * Jobs run within `budgetMs` of work a frame. `now()` gives the time in
 * milliseconds; `schedule(fn)` runs `fn` at the next frame (requestAnimationFrame
 * in the page). A job started in a frame with budget left runs at once, even
 * when it then overruns the budget; a frame runs at least one waiting job.
 */
export class FrameBudget {
  constructor({ budgetMs, now, schedule }) {
    this.budgetMs = budgetMs;
    this.now = now;
    this.schedule = schedule;
    this.spent = 0;
    this.framed = false; // whether the next frame's callback is asked for
    this.queue = new Set(); // the waiting jobs, in order
  }

  /**
   * Runs `job()` now when this frame's budget has room (answers null), or
   * keeps it for a later frame and answers its ticket, for `cancel`. (A job
   * asked for now runs before those waiting: it is what was drawn last.)
   */
  run(job) {
    if (this.spent < this.budgetMs) {
      this.timed(job);
      return null;
    }
    const ticket = { job };
    this.queue.add(ticket);
    this.askFrame();
    return ticket;
  }

  /** A waiting job that is no longer wanted does not run. */
  cancel(ticket) {
    if (ticket) this.queue.delete(ticket);
  }

  /** How many jobs wait. */
  get waiting() {
    return this.queue.size;
  }

  timed(job) {
    const t0 = this.now();
    try {
      job();
    } finally {
      this.spent += this.now() - t0;
      this.askFrame();
    }
  }

  askFrame() {
    if (this.framed) return;
    this.framed = true;
    this.schedule(() => this.frame());
  }

  // A new frame: the budget is whole again, and the waiting jobs run while
  // it lasts (at least one).
  frame() {
    this.framed = false;
    this.spent = 0;
    let first = true;
    for (const ticket of this.queue) {
      if (!first && this.spent >= this.budgetMs) break;
      first = false;
      this.queue.delete(ticket);
      this.timed(ticket.job);
    }
    if (this.queue.size) this.askFrame();
  }
}

/**
 * Jobs put off to later frames, at most `size` a frame, first come first
 * served: for work whose cost is not its own time but the layout it brings
 * about in the frame it is done. `schedule(fn)` runs `fn` in a later frame.
 */
export class FrameBatches {
  constructor({ size, schedule }) {
    this.size = size;
    this.schedule = schedule;
    this.queue = [];
  }

  /** `job()` runs in a later frame. */
  add(job) {
    this.queue.push(job);
    if (this.queue.length === 1) this.schedule(() => this.frame());
  }

  /** How many jobs wait. */
  get waiting() {
    return this.queue.length;
  }

  frame() {
    const batch = this.queue.splice(0, this.size);
    if (this.queue.length) this.schedule(() => this.frame());
    for (const job of batch) job();
  }
}

/**
 * Values kept by key, at most `limit` of them: the least recently used go
 * first. A Map keeps insertion order, which is the order of last use here.
 */
export class KeptByKey {
  constructor(limit) {
    this.limit = limit;
    this.kept = new Map();
  }

  get(key) {
    const value = this.kept.get(key);
    if (value === undefined) return undefined;
    this.kept.delete(key);
    this.kept.set(key, value);
    return value;
  }

  set(key, value) {
    this.kept.delete(key);
    this.kept.set(key, value);
    for (const k of this.kept.keys()) {
      if (this.kept.size <= this.limit) break;
      this.kept.delete(k);
    }
  }
}
