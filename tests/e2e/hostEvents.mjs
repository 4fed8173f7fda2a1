// Events the serve door never sends (the window's quit request, its close notice), played into
// the page's own stream of host events as if the host had sent them.

/** Keeps the page's event streams where `sendHostEvent` finds them; call before the page loads. */
export async function keepHostEventStreams(page) {
  await page.addInitScript(() => {
    const Original = window.EventSource;
    window.EventSource = class extends Original {
      constructor(...args) {
        super(...args);
        (window.__hostEventStreams ??= []).push(this);
      }
    };
  });
}

/** Delivers the host event `name` with `payload` on every stream the page has open, `times` over. */
export async function sendHostEvent(page, name, payload = null, times = 1) {
  await page.evaluate(
    ([event, data, n]) => {
      const streams = window.__hostEventStreams ?? [];
      if (streams.length === 0) throw new Error("the page has no stream of host events open");
      for (let i = 0; i < n; i++)
        for (const stream of streams) stream.dispatchEvent(new MessageEvent(event, { data: JSON.stringify(data) }));
    },
    [name, payload, times],
  );
}

/**
 * Lets the test hold back the host's `name` events on their way to the page, as a busy machine
 * delays them; call before the page loads. Answers `hold()`, after which the events wait, and
 * `release()`, which delivers them in order and lets the next ones through.
 */
export async function holdableHostEvents(page, name) {
  await page.addInitScript((event) => {
    const waiting = [];
    window.__hostEventsHeld = { on: false, waiting };
    const wrapped = new WeakMap();
    const { addEventListener: add, removeEventListener: remove } =
      EventSource.prototype;
    EventSource.prototype.addEventListener = function (
      type,
      listener,
      options,
    ) {
      if (type !== event || typeof listener !== "function")
        return add.call(this, type, listener, options);
      const held = (message) => {
        if (window.__hostEventsHeld.on)
          waiting.push(() => listener.call(this, message));
        else listener.call(this, message);
      };
      wrapped.set(listener, held);
      return add.call(this, type, held, options);
    };
    EventSource.prototype.removeEventListener = function (
      type,
      listener,
      options,
    ) {
      return remove.call(
        this,
        type,
        wrapped.get(listener) ?? listener,
        options,
      );
    };
  }, name);
  return {
    hold: () => page.evaluate(() => (window.__hostEventsHeld.on = true)),
    release: () =>
      page.evaluate(() => {
        const held = window.__hostEventsHeld;
        held.on = false;
        for (const deliver of held.waiting.splice(0)) deliver();
      }),
  };
}
