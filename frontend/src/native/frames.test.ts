// @vitest-environment node
// Layouts the host does not produce today but the reader must take as its format says; the
// host's own replies are read in frames.host.test.ts.
import { expect, it } from "vitest";
import { decodeYjsState, encodeBinaryRequest } from "./frames";

const u32 = (n: number) => [n & 0xff, (n >>> 8) & 0xff, (n >>> 16) & 0xff, n >>> 24];

it("skips a snapshot whose flag is off, whatever its length says", () => {
  const state = decodeYjsState(new Uint8Array([0, ...u32(2), 7, 7, ...u32(1), ...u32(1), 5]));
  expect(state.snapshot).toBeNull();
  expect(state.updates).toStrictEqual([new Uint8Array([5])]);
  expect([state.diskReplica, state.diskReplicaPending]).toStrictEqual([null, null]);
});

it("returns views into the reply, not copies", () => {
  const reply = new Uint8Array([1, ...u32(1), 9, ...u32(0), ...u32(0xffffffff), ...u32(1), 4, ...u32(1), 0x68]);
  const state = decodeYjsState(reply);
  expect(state.snapshot!.buffer).toBe(reply.buffer);
  expect(state.diskReplica).toBeNull();
  expect(state.diskReplicaPending).toStrictEqual({ state: new Uint8Array([4]), fileHash: "h" });
});

it("measures the meta in UTF-8 bytes, not characters", () => {
  const frame = encodeBinaryRequest({ docId: "ü" }, new Uint8Array([1]));
  expect([...frame.subarray(0, 4)]).toEqual(u32(14));
  expect(frame.length).toBe(4 + 14 + 1);
});
