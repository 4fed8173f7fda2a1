// @vitest-environment node
// The channel socket's reconnect back-off and its wire frames, on a clock the test moves.
import { describe, expect, it } from "vitest";
import { ManualClock } from "./testing/manualClock";
import { VaultSyncClient } from "./vaultSyncClient";
import { encodeVoiceFrame, parseBinaryFrame, parseServerFrame, vaultSyncUrl } from "./vaultSyncFrames";

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("reconnect back-off", () => {
  it.each([
    [1, [50, 300, 600, 1_200, 2_400, 4_800, 9_600, 15_000, 15_000]],
    [0, [25, 150, 300, 600, 1_200, 2_400, 4_800, 7_500, 7_500]],
  ])("with random() = %d the delays are %j", async (r, delays) => {
    const clock = new ManualClock();
    const client = new VaultSyncClient({
      api: { getBaseUrl: () => "http://x", getClientId: () => "c", vaultSyncToken: async () => ({ token: "t" }) },
      vaultId: "v",
      sink: {
        whenReady: async () => {},
        knownDocs: () => [],
        stateVector: () => null,
        recentDocs: () => [],
        applyUpdate: async () => {},
        drop: () => {},
      },
      random: () => r,
      ...clock,
      log: () => {},
      wsFactory: () => {
        throw new Error("no network");
      },
    });
    client.start();
    const seen: number[] = [];
    for (const _ of delays) {
      await settle();
      seen.push(...clock.pending());
      clock.next();
    }
    expect(seen).toEqual(delays);
    await client.stop();
  });
});

describe("frames", () => {
  it("socket URLs", () => {
    expect(vaultSyncUrl("https://sync.example.test/base//")).toBe("wss://sync.example.test/base/vault-sync");
    expect(vaultSyncUrl("http://127.0.0.1:8080")).toBe("ws://127.0.0.1:8080/vault-sync");
    expect(vaultSyncUrl("not a url", true)).toBe("ws://localhost:3010/vault-sync");
    expect(vaultSyncUrl("not a url", false)).toBeNull();
  });

  it("a ready keeps only non-empty ids, true flags and a positive beat", () => {
    const f = parseServerFrame(
      JSON.stringify({
        t: "ready",
        empty: ["a", "", 3],
        retryTruncated: "yes",
        behindTruncated: true,
        beat: -1,
        marker: "",
      }),
    );
    expect(f).toMatchObject({ empty: ["a"], retryTruncated: false, behindTruncated: true, beat: null, marker: null });
    for (const text of ["[1]", "null", "{", '{"t":"retry","docs":[]}', '{"t":"err"}'])
      expect(parseServerFrame(text)).toBeNull();
  });

  it.each([
    ["one byte", new Uint8Array([0])],
    ["an id longer than the frame", new Uint8Array([0, 9, 97])],
    ["a voice frame of 2 bytes", new Uint8Array([1, 0])],
    ["a voice header past the end", new Uint8Array([1, 0, 9, 123])],
    ["a voice frame with n = -1", encodeVoiceFrame({ s: "s", n: -1, u: "u" }, new Uint8Array())],
    ["a voice frame without a speaker", encodeVoiceFrame({ s: "s", n: 0 }, new Uint8Array())],
  ])("ignores %s", (_name, bytes) => {
    expect(parseBinaryFrame(bytes)).toBeNull();
  });

  it("reads a document frame and a voice frame", () => {
    expect(parseBinaryFrame(new Uint8Array([0, 2, 104, 105, 7, 8]))).toEqual({
      kind: "doc",
      docId: "hi",
      update: new Uint8Array([7, 8]),
    });
    const voice = parseBinaryFrame(encodeVoiceFrame({ s: "s", n: 2, u: "u", f: 1 }, new Uint8Array([5])));
    expect(voice).toEqual({ kind: "voice", header: { s: "s", n: 2, u: "u", f: 1 }, audio: new Uint8Array([5]) });
  });
});
