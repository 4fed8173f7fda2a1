// @vitest-environment node
import { afterEach, describe, expect, it } from "vitest";
import { FakeHost } from "../native/testing/fakeHost";
import { ChannelGate, GATE_CLOSED } from "./channelGate";
import { isVaultMismatch } from "../native/guard";
import { memoryPersistence, nativeDoubleIO } from "./testing/bridgeDouble";

let uninstall: () => void = () => {};
afterEach(() => uninstall());

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

describe("channel gate", () => {
  it("passes gated writes through while open and, once closed, refuses them without writing", async () => {
    const host = new FakeHost({ notes: { "a.md": "one" } });
    uninstall = host.install();
    const gate = new ChannelGate();
    const io = gate.wrapIO(nativeDoubleIO(host.epoch));
    expect(await io.writeFileAtomic("a.md", "two", null)).toBe("written");
    await gate.close();
    const refused = await io.writeFileAtomic("a.md", "three", null).catch((e: Error) => e);
    expect(refused).toBeInstanceOf(Error);
    expect((refused as Error).message).toBe(GATE_CLOSED);
    expect(isVaultMismatch(refused)).toBe(true);
    expect(await io.readFile("a.md").catch((e: Error) => e.message)).toBe(GATE_CLOSED);
    expect(host.notes.get("a.md")).toBe("two");
    expect(host.names().filter((n) => n === "write_note")).toHaveLength(1);
  });

  it("gates the persistence calls and leaves other members as they are", async () => {
    const gate = new ChannelGate();
    const extra = { sha256: async () => "x" };
    const io = gate.wrapIO({ ...nativeDoubleIO(1), persistence: memoryPersistence(), ...extra });
    expect(io.sha256).toBe(extra.sha256);
    await gate.close();
    for (const call of [
      () => io.persistence.loadState("d"),
      () => io.persistence.appendUpdate("d", new Uint8Array([1])),
      () => io.persistence.saveSnapshot("d", new Uint8Array(), new Uint8Array()),
    ])
      await expect(call()).rejects.toThrow(GATE_CLOSED);
  });

  it("waits on close until the calls under way settle, and answers each step's own result", async () => {
    const gate = new ChannelGate();
    const slow = deferred();
    let finished = false;
    const running = gate.run(async () => {
      await slow.promise;
      finished = true;
      return 42;
    });
    const failing = gate.run(() => Promise.reject(new Error("boom")));
    let closed = false;
    const closing = gate.close().then(() => (closed = true));
    await Promise.resolve();
    expect([gate.isClosed, closed]).toEqual([true, false]);
    slow.resolve();
    await closing;
    expect([finished, await running]).toEqual([true, 42]);
    await expect(failing).rejects.toThrow("boom");
    await expect(gate.wrap(() => 1)()).rejects.toThrow(GATE_CLOSED);
  });
});
