// `[[` completion timed on a page's editor, the shipped page's and the bare completion page's alike:
// each key from its keydown to the frame after the list for the text typed so far shows.
import {
  BARE_VIEW,
  TAVLEN_VIEW,
  openFromTree,
  openShipped,
  withHost,
  withPage,
} from "./shippedPage.mjs";

/**
 * Types one key in the editor of `page` (`viewOf` reaches its view) and answers the time from its
 * keydown to the frame after the completion list changed and its chosen option holds `query`, or,
 * where the list before the key held it already (a list that the key leaves as it was), to the
 * frame after the key is in the text; fails after 20 s.
 */
async function completionKey(page, viewOf, key, query) {
  await page.evaluate(
    ([q, source]) => {
      window.__done = null;
      const view = new Function(`return ${source}`)();
      const tip = () => document.querySelector(".cm-tooltip-autocomplete");
      const chosen = () =>
        tip()
          ?.querySelector('[aria-selected="true"] .cm-completionLabel')
          ?.textContent.toLowerCase() ?? null;
      const heldBefore = chosen()?.includes(q) ?? false;
      const typed = () => {
        const head = view.state.selection.main.head;
        return view.state
          .sliceDoc(view.state.doc.lineAt(head).from, head)
          .toLowerCase()
          .endsWith(`[[${q}`);
      };
      let changed = false;
      const watch = new MutationObserver((records) => {
        for (const r of records) {
          const at =
            r.target.nodeType === 1 ? r.target : r.target.parentElement;
          if (
            at?.closest(".cm-tooltip-autocomplete") ||
            [...r.addedNodes].some((n) =>
              n.querySelector?.(".cm-completionLabel"),
            )
          )
            changed = true;
        }
      });
      watch.observe(document.body, {
        subtree: true,
        childList: true,
        characterData: true,
      });
      document.querySelector(".cm-content").addEventListener(
        "keydown",
        () => {
          const start = performance.now();
          const check = () => {
            const label = chosen();
            if (
              label !== null &&
              label.includes(q) &&
              (changed || (heldBefore && typed()))
            ) {
              watch.disconnect();
              requestAnimationFrame(() =>
                setTimeout(() => (window.__done = performance.now() - start)),
              );
            } else if (performance.now() - start > 20_000) {
              watch.disconnect();
              window.__why = JSON.stringify({
                label,
                changed,
                heldBefore,
                typed: typed(),
                line: view.state.doc.lineAt(view.state.selection.main.head)
                  .text,
              });
              window.__done = -1;
            } else requestAnimationFrame(check);
          };
          requestAnimationFrame(check);
        },
        { capture: true, once: true },
      );
    },
    [query, viewOf],
  );
  await page.keyboard.type(key);
  await page.waitForFunction(() => window.__done !== null, null, {
    timeout: 30_000,
  });
  const ms = await page.evaluate(() => window.__done);
  if (ms < 0)
    throw new Error(
      `no completion list held "${query}" after 20 s ${await page.evaluate(() => window.__why)}`,
    );
  return ms;
}

/**
 * `[[` and each of `queries` a key at a time on a new last line of the note (`viewOf` reaches the
 * page's editor view), `runs` rounds, `bracketMs` between the brackets; answers the keys' times.
 */
async function completionTimes(page, viewOf, { queries, runs, bracketMs = 0 }) {
  const freshLine = () =>
    page.evaluate((source) => {
      const view = new Function(`return ${source}`)();
      const end = view.state.doc.length;
      const line = view.state.doc.lineAt(end);
      view.dispatch({
        changes: {
          from: line.from,
          to: end,
          insert: line.from === end ? "" : "\n",
        },
      });
      view.dispatch({ selection: { anchor: view.state.doc.length } });
      view.focus();
    }, viewOf);
  // The list over every title first, untimed: it waits for the titles to come.
  await freshLine();
  await page.keyboard.type("[");
  await completionKey(page, viewOf, "[", "");
  await page.keyboard.press("Escape");
  const times = [];
  for (let run = 0; run < runs; run++) {
    for (const query of queries) {
      await freshLine();
      await page.keyboard.type("[");
      if (bracketMs > 0) await page.waitForTimeout(bracketMs);
      times.push(await completionKey(page, viewOf, "[", ""));
      for (let i = 1; i <= query.length; i++)
        times.push(
          await completionKey(page, viewOf, query[i - 1], query.slice(0, i)),
        );
      await page.keyboard.press("Escape");
    }
  }
  await freshLine();
  return times;
}

/** The keys' times on the shipped page of a host on `home`, typed in its note `name` opened from the tree. */
export function shippedCompletion(binary, home, browser, name, options) {
  return withHost(binary, home, (server) =>
    withPage(browser, async (page) => {
      await openShipped(page, server);
      await openFromTree(page, name);
      // A click gives the editor the page's focus (a focus call alone leaves keys on the body).
      await page.click(".cm-content");
      return await completionTimes(page, TAVLEN_VIEW, options);
    }),
  );
}

/** The keys' times on the bare completion page at `base`. */
export function bareCompletion(browser, base, options) {
  return withPage(browser, async (page) => {
    await page.goto(base);
    await page.waitForFunction(() => window.bare !== undefined);
    await page.click(".cm-content");
    return await completionTimes(page, BARE_VIEW, options);
  });
}
