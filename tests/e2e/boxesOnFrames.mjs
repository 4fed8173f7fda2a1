// Where the page's controls are drawn on every frame, for the tests of controls that must not move
// under a person's click as the screen fills in. Each control is named by its label or its text,
// the second of a name "<name> #2", so that one taken down and drawn again counts as the same.

/**
 * From the page's first frame on, records of every element matching `selector` that a click could
 * reach, where it was first drawn and how far it has been from there since; and how many frames
 * ago any of them moved.
 */
export async function recordBoxes(page, selector, within = null) {
  await page.addInitScript(([selector, within]) => {
    const record = { selector, within, seen: new Map(), last: new Map(), still: 0 };
    window.__boxes = record;
    const frame = () => {
      const count = new Map();
      let moved = false;
      // Measured from the top left of `within` when given: a dialog that is centred moves as a
      // whole when it grows, and what is watched then is its rows within it.
      const frameOf = record.within && document.querySelector(record.within);
      const origin = frameOf ? frameOf.getBoundingClientRect() : { x: 0, y: 0 };
      for (const element of document.querySelectorAll(record.selector)) {
        const drawn = element.getBoundingClientRect();
        // Only what a click at its middle would reach: not unseen, scrolled out of its list or covered.
        const hit =
          drawn.height === 0
            ? null
            : document.elementFromPoint(
                drawn.x + drawn.width / 2,
                drawn.y + drawn.height / 2,
              );
        if (hit === null || !element.contains(hit)) continue;
        const box = { x: drawn.x - origin.x, y: drawn.y - origin.y };
        const text = (
          element.getAttribute("aria-label") ??
          element.textContent ??
          ""
        )
          .trim()
          .replace(/\s+/g, " ");
        const n = (count.get(text) ?? 0) + 1;
        count.set(text, n);
        const name = n === 1 ? text : `${text} #${n}`;
        const before = record.seen.get(name);
        const first = before?.first ?? { x: box.x, y: box.y };
        const away = Math.max(
          Math.abs(box.x - first.x),
          Math.abs(box.y - first.y),
        );
        record.seen.set(name, {
          first,
          away: Math.max(away, before?.away ?? 0),
        });
        if (record.last.get(name) !== `${box.x},${box.y}`) moved = true;
        record.last.set(name, `${box.x},${box.y}`);
      }
      record.still = moved ? 0 : record.still + 1;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }, [selector, within]);
}

/** Starts the records afresh, watching `selector` from now on when given (a step's own screen). */
export const forgetBoxes = (page, selector) =>
  page.evaluate((selector) => {
    const record = window.__boxes;
    if (selector) record.selector = selector;
    record.seen.clear();
    record.last.clear();
    record.still = 0;
  }, selector);

/**
 * Once no control has moved for 30 frames, those that moved more than `slack` pixels from where
 * they were first drawn, as "<name> by <n> px".
 */
export async function movedControls(page, expect, slack = 1) {
  await expect
    .poll(() => page.evaluate(() => window.__boxes.still))
    .toBeGreaterThan(30);
  return page.evaluate(
    (slack) =>
      [...window.__boxes.seen]
        .filter(([, s]) => s.away > slack)
        .map(([name, s]) => `${name} by ${Math.round(s.away)} px`),
    slack,
  );
}
