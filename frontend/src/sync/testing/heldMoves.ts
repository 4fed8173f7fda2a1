// For the held-move tests: a computer settled on a channel, moving in the program while the stand-in
// answers every move with 503 until told to stop.
import * as commands from "../../native/commands";
import { computerPerTest, untilSettled } from "./assembledHosts";

type PerTest = ReturnType<typeof computerPerTest>;

/** A computer settled on a channel of `notes`, with the server refusing moves until `stop`. */
export async function heldMoves({ channel, computer }: PerTest, notes: Record<string, string>, plan: string) {
  const ch = await channel(notes);
  const ids = new Map(ch.standin.state.notesOf(ch.vaultId).map((n) => [n.docId, n.relPath]));
  const docId = [...ids].find(([, path]) => path === plan)![0];
  const a = await computer(ch, notes);
  await untilSettled(a, ch, notes, ids);
  const registry = a.assembled.registry;
  const move = (from: string, to: string) =>
    a.as(() => registry.moveInApp(from, to, (f, t) => commands.renamePath(f, t, a.epoch)));
  const stop = ch.standin.faults.set("*", {
    status: 503,
    match: ({ method }: { method: string }) => method === "PATCH",
  });
  return { ch, docId, a, registry, move, stop };
}
