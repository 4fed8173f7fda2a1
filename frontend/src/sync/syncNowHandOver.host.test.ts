// @vitest-environment node
// Sync now while an upload run holds a note's document: the stopped run and the run that follows
// share the one resident document of the note. Here the interleaving is forced with the real parts
// on a real `tavlen --serve` against the stand-in: a local-change push takes a note while its file
// is still empty, its text is written, Sync now stops the push, and the stopped push lets go of the
// note only after the push that follows has taken it and before that one sends it. The note must still reach the server with its text, and
// must never count as sent while the server holds it empty.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { computerPerTest } from "./testing/assembledHosts";
import { until } from "./testing/standinFixture";
import type { StoreBridge } from "./storeBridge";

const NOTE = "n.md";
const TEXT = "nova: the one note of this channel\n";

function gate() {
  let open!: () => void;
  const opened = new Promise<void>((resolve) => (open = resolve));
  return { open, opened };
}

const each = computerPerTest();

describe("Sync now while a run holds a note", { timeout: 90_000 }, () => {
  it("the note reaches the server with its text and is never marked sent while empty there", async () => {
    const c = await each.channel({});
    // Each run's taking of the note is held at its own gate; the lettings-go are counted.
    const gates = [gate(), gate()];
    const taken: StoreBridge[] = [];
    let letGo = 0;
    const computer = await each.computer(
      c,
      { [NOTE]: "" },
      {
        beforeStart: ({ store }) => {
          const promote = store.promote.bind(store);
          store.promote = async (docId, path, options) => {
            const bridge = await promote(docId, path, options);
            if (path === NOTE && taken.length < gates.length) {
              const held = gates[taken.length]!;
              taken.push(bridge);
              await held.opened;
            }
            return bridge;
          };
          const release = store.letGo.bind(store);
          store.letGo = async (docId) => {
            await release(docId);
            letGo += 1;
          };
        },
      },
    );
    const { session, registry } = computer.assembled;
    const docId = () => registry.getMapping(NOTE)?.docId ?? null;
    const serverText = () => {
      const id = docId();
      return id === null ? null : c.standin.docs.text(id);
    };
    // Once the file holds text, the note may be marked sent only when the server holds that text.
    let written = false;
    const sentWhileEmpty: string[] = [];
    const markPushed = registry.markPushed.bind(registry);
    registry.markPushed = (id) => {
      if (written && id === docId() && serverText() !== TEXT)
        sentWhileEmpty.push(`${id}: ${JSON.stringify(serverText())}`);
      markPushed(id);
    };
    await until(() => taken.length === 1, "the first run to take the note", 40_000);
    writeFileSync(join(computer.folder, NOTE), TEXT);
    written = true;
    const syncing = computer.as(() => session.syncNow());
    await until(() => taken.length === 2, "the run after Sync now to take the note", 40_000);
    // Both runs hold the same resident document.
    expect(taken[1]).toBe(taken[0]);
    const before = letGo;
    gates[0]!.open();
    // The stopped run ends its turn with the note and lets go of it.
    await until(() => letGo > before, "the stopped run to let go of the note", 40_000);
    gates[1]!.open();
    await syncing;
    try {
      await until(() => serverText() === TEXT, "the note's text on the server", 40_000);
    } catch (error) {
      throw new Error(`${(error as Error).message}; the server holds ${JSON.stringify(serverText())}`, {
        cause: error,
      });
    }
    await until(() => registry.isPushed(docId()!), "the note marked sent", 40_000);
    expect(sentWhileEmpty).toEqual([]);
  });
});
