// @vitest-environment node
// The host killed with SIGKILL at a random moment while the bridge writes a note in a loop, through
// the serve door: after each restart (a new host, a new bridge, a new epoch) the note holds every
// edit whose append or write the host had answered, and its file agrees with it once merged.
// ROUNDS (default 100) sets the rounds.
import { afterAll, describe, expect, it } from "vitest";
import * as commands from "../native/commands";
import { serveForPage, stopServed, type ServedHost } from "../native/testing/hostForTests";
import { DOC, NOTE, crashChannel, crashRounds, quietIo, reopenAndCheck } from "./testing/crashForTests";
import { NoteBridge } from "./noteBridge";

const ROUNDS = crashRounds(100);
const channel = crashChannel();
let server: ServedHost | undefined;

afterAll(async () => {
  await stopServed(server);
  channel.remove();
});

describe("the host killed while the bridge writes", { timeout: 600_000 }, () => {
  it("keeps every answered edit when the host is killed at random moments", async () => {
    const acked = new Set<string>();
    for (let round = 0; round < ROUNDS; round += 1) {
      server = await serveForPage();
      const epoch = ((await commands.openVault(channel.folder)) as { epoch: number }).epoch;
      (await reopenAndCheck(epoch, acked, channel.fileText)).destroy();

      const host = server;
      let dead = false;
      // The kill falls at a random moment after the round's first answered edit, not after the
      // open: on a busy machine the first answer alone can take longer than the whole spread.
      let killer: ReturnType<typeof setTimeout> | undefined;
      const armKiller = () => {
        killer ??= setTimeout(
          () => {
            dead = true;
            (host as unknown as { child: { kill(signal: string): void } }).child.kill("SIGKILL");
          },
          Math.floor(Math.random() * 40),
        );
      };
      const io = quietIo(epoch, acked);
      const tokenOf = new WeakMap<Uint8Array, string>();
      const append = io.persistence.appendUpdate;
      io.persistence.appendUpdate = async (docId, update) => {
        await append(docId, update);
        const typed = tokenOf.get(update);
        if (typed) {
          acked.add(typed);
          armKiller();
        }
      };
      const bridge = await NoteBridge.open(io, { docId: DOC, path: NOTE, config: { egestDebounceMs: 1 } });
      let current: string | null = null;
      bridge.doc.on("update", (update: Uint8Array) => {
        if (current) tokenOf.set(update, current);
      });
      for (let k = 0; !dead; k += 1) {
        current = `r${round}k${k}`;
        bridge.edit((t) => t.insert(t.length, `${current}\n`));
        current = null;
        if (k % 3 === 2) await bridge.writeThrough();
        else await bridge.whenPersisted();
      }
      clearTimeout(killer);
      await bridge.whenPersisted();
      bridge.destroy();
      await stopServed(server);
      server = undefined;
    }
    server = await serveForPage();
    const epoch = ((await commands.openVault(channel.folder)) as { epoch: number }).epoch;
    (await reopenAndCheck(epoch, acked, channel.fileText)).destroy();
    // The kills fell while edits were being answered: every round had one answered before its kill.
    expect(acked.size).toBeGreaterThanOrEqual(ROUNDS);
  });
});
