// @vitest-environment node
// Faults during a channel's first content run, with the real parts on a real `tavlen --serve`
// against the stand-in: whatever fails on the way, every note ends on the server once with its
// text (after Sync now when the run gave up on some), and no note the server held text for ever
// reads empty there again.
import { describe, expect, it } from "vitest";
import { computerPerTest } from "./testing/assembledHosts";
import type { Channel } from "./testing/channelSocketFixture";
import { until } from "./testing/standinFixture";

const NOTES = { "a.md": "alpha\n", "b.md": "bravo\n", "c.md": "charlie\n", "d.md": "delta\n" };

type Faults = Channel["standin"]["faults"];
// A 429 is left out here: its pause lasts at least 30 s (sessionLive.test.ts runs it with a short recheck).
const FAULTS: [string, (f: Faults) => void][] = [
  ["a 503 on a note token", (f) => f.set("POST /api/sync-token", { status: 503, times: 1 })],
  ["a 401 on a note token", (f) => f.set("POST /api/sync-token", { status: 401, afterCalls: 1, times: 1 })],
  ["a dropped note socket", (f) => f.set("WS /sync", { on: "connect", close: 1011, times: 1 })],
  ["a dropped channel socket", (f) => f.set("WS /vault-sync", { on: "hello", close: 1011, afterCalls: 1, times: 1 })],
  ["a 401 on a channel token", (f) => f.set("POST /api/vault-sync-token", { status: 401, afterCalls: 1, times: 1 })],
];
const STARTS: [string, Record<string, string>][] = [
  ["new notes", {}],
  ["notes the server holds empty", Object.fromEntries(Object.keys(NOTES).map((p) => [p, ""]))],
];
const CASES = STARTS.flatMap(([start, server]) =>
  FAULTS.map(([fault, inject]) => [start, fault, server, inject] as const),
);

const each = computerPerTest();

describe("faults during the first content run", { timeout: 90_000 }, () => {
  it.each(CASES)("%s, %s: every note's text on the server", async (_start, _fault, server, inject) => {
    const c = await each.channel(server);
    inject(c.standin.faults);
    const texts = () => {
      const notes = [...c.standin.state.notesOf(c.vaultId)].sort((x, y) => x.relPath.localeCompare(y.relPath));
      return Object.fromEntries(notes.map((n) => [n.relPath, c.standin.docs.text(n.docId)]));
    };
    // Watches the server: a note that once held text must never read empty again.
    const held = new Set<string>();
    const emptied = new Set<string>();
    const watch = setInterval(() => {
      for (const [path, text] of Object.entries(texts())) {
        if (text) held.add(path);
        else if (held.has(path)) emptied.add(path);
      }
    }, 5);
    try {
      const computer = await each.computer(c, NOTES);
      const done = () => JSON.stringify(texts()) === JSON.stringify(NOTES);
      const phase = () => computer.assembled.session.currentReport().progress?.phase ?? "";
      await until(() => done() || phase() === "done" || phase() === "error", "the first run", 40_000);
      if (!done()) {
        c.standin.faults.clear();
        await computer.as(() => computer.assembled.session.syncNow());
      }
      try {
        await until(done, "every note on the server", 40_000);
      } catch (error) {
        throw new Error(`${(error as Error).message}; the server holds ${JSON.stringify(texts())}`, { cause: error });
      }
      expect(c.standin.state.notesOf(c.vaultId)).toHaveLength(Object.keys(NOTES).length);
      expect([...emptied]).toEqual([]);
    } finally {
      clearInterval(watch);
    }
  });
});
