// For the crash tests: one channel folder with one note, the bridge IO that records which edits
// the host answered, and the check a new bridge must pass after a crash.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect } from "vitest";
import type { BridgeIo } from "../bridgeIo";
import { NoteBridge } from "../noteBridge";
import { bridgeIo } from "../standardIo";

/** Rounds of a crash test: ROUNDS when set, else the test's own default. */
export const crashRounds = (standard: number) => Number(process.env.ROUNDS ?? standard);
export const NOTE = "crash.md";
export const DOC = "crash-doc";

export const tokensIn = (text: string) => text.match(/r\d+k\d+/g) ?? [];

/** A channel folder outside the host's home (which goes when the host stops), holding the note. */
export function crashChannel(): { folder: string; fileText(): string; remove(): void } {
  const folder = mkdtempSync(join(tmpdir(), "tavlen-crash-"));
  writeFileSync(join(folder, NOTE), "crash note\n");
  return {
    folder,
    fileText: () => readFileSync(join(folder, NOTE), "utf8"),
    remove: () => rmSync(folder, { recursive: true, force: true }),
  };
}

/** The standard IO, quiet (a dead host answers every call with an error), adding the tokens of answered writes. */
export function quietIo(epoch: number, acked: Set<string>): BridgeIo {
  const io = bridgeIo(epoch);
  io.onError = () => {};
  const write = io.writeFileAtomic;
  io.writeFileAtomic = async (...args) => {
    const answer = await write(...args);
    if (answer === "written") tokensIn(args[1]).forEach((t) => acked.add(t));
    return answer;
  };
  return io;
}

/** Opens the note anew and checks it against what the host had answered before the crash. */
export async function reopenAndCheck(epoch: number, acked: Set<string>, fileText: () => string): Promise<NoteBridge> {
  const bridge = await NoteBridge.open(quietIo(epoch, new Set()), { docId: DOC, path: NOTE });
  await bridge.ingestNow();
  const doc = new Set(tokensIn(bridge.serialize()));
  expect(
    [...acked].filter((t) => !doc.has(t)),
    "answered edits lost",
  ).toEqual([]);
  // The file's text is all in the document: merged, nothing of it dropped.
  expect(
    tokensIn(fileText()).filter((t) => !doc.has(t)),
    "file text lost",
  ).toEqual([]);
  expect(await bridge.writeThrough()).toBe(true);
  expect(fileText()).toBe(bridge.serialize());
  return bridge;
}
