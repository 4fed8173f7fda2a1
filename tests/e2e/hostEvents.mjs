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
