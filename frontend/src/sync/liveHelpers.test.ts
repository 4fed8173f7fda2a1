// @vitest-environment node
import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { isReachable, presenceColour, presenceRecord, presenceStatus, PRESENCE_PALETTE } from "./presence";
import { updateAddsTo } from "./serverState";
import { sessionDocumentName, sessionSocketUrl } from "./noteSession";
import { refreshDelayMs, tokenLifetimeSeconds, TokenRefreshTimer } from "./tokenRefresh";

const b64url = (value: unknown) =>
  btoa(JSON.stringify(value)).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
const jwt = (claims: unknown) => `${b64url({ alg: "HS256" })}.${b64url(claims)}.sig`;

describe("token lifetime and refresh", () => {
  const now = 1_700_000_000_000;
  it.each([
    ["no exp in the payload", jwt({ sub: "u" }), 540_000],
    ["expires in 30 s", jwt({ exp: now / 1000 + 30 }), 5_000],
    ["expires in an hour", jwt({ exp: now / 1000 + 3600 }), 3_540_000],
    ["already expired", jwt({ exp: now / 1000 - 100 }), 5_000],
    ["not a JWT", "opaque-token", 540_000],
    ["a payload that is not JSON", "a.!!!.c", 540_000],
  ])("%s refreshes after the right delay", (_name, token, delay) => {
    expect(refreshDelayMs(tokenLifetimeSeconds(token, now))).toBe(delay);
  });

  it("keeps one renewal pending at a time and fires it when due", () => {
    const pending: { fn: () => void; ms: number }[] = [];
    let fired = 0;
    const timer = new TokenRefreshTimer(() => fired++, {
      setTimeout: (fn, ms) => pending.push({ fn, ms }),
      clearTimeout: (handle) => void pending.splice((handle as number) - 1, 1, { fn: () => {}, ms: -1 }),
      now: () => now,
    });
    timer.schedule(jwt({ exp: now / 1000 + 120 }));
    timer.schedule(jwt({ exp: now / 1000 + 30 }));
    expect(pending.map((p) => p.ms)).toEqual([-1, 5_000]);
    pending[1].fn();
    expect([fired, timer.pending]).toEqual([1, false]);
  });
});

describe("presence", () => {
  it("gives every user id one colour of the palette, the empty id the first", () => {
    expect(presenceColour("")).toBe("#6366f1");
    // FNV-1a of "a": (2166136261 ^ 97) * 16777619 mod 2^32 = 3826002220, mod 12 = 4.
    expect(presenceColour("a")).toBe(PRESENCE_PALETTE[4]);
    // Code units above 0xff take part whole.
    expect(presenceColour("ā")).not.toBe(presenceColour("\u0001"));
    expect(presenceColour("user-42")).toBe(presenceColour("user-42"));
  });

  it.each([
    ["away", "away", false],
    ["busy", "busy", true],
    ["invisible", "offline", false],
    ["online", "online", true],
    [null, "online", true],
    ["anything", "online", true],
  ] as const)("activity %s shows as %s", (activity, status, reachable) => {
    expect(presenceStatus(activity)).toBe(status);
    expect(isReachable(presenceStatus(activity))).toBe(reachable);
  });

  it("makes the record with the colour of the id and a photo only when known", () => {
    expect(presenceRecord({ id: "", name: "Ada" }, "busy")).toEqual({
      id: "",
      name: "Ada",
      color: "#6366f1",
      status: "busy",
    });
    expect(presenceRecord({ id: "", name: "Ada" }, null, "p.png").photo).toBe("p.png");
  });
});

describe("session address", () => {
  it.each([
    ["https://sync.example.test/", "wss://sync.example.test/sync"],
    ["http://127.0.0.1:4000//", "ws://127.0.0.1:4000/sync"],
    ["https://host.test/base/", "wss://host.test/base/sync"],
  ])("%s → %s", (base, url) => expect(sessionSocketUrl(base)).toBe(url));

  it("falls back to the development address only outside release builds", () => {
    expect(sessionSocketUrl("not a url", true)).toBe("ws://127.0.0.1:3010/sync");
    expect(sessionSocketUrl("not a url", false)).toBeNull();
    expect(sessionDocumentName("v1", "d1")).toBe("vault:v1/note:d1");
  });
});

describe("comparing states", () => {
  const base = new Y.Doc();
  base.getText("content").insert(0, "hello");
  const a = Y.encodeStateAsUpdate(base);

  it("tells whether an update adds insertions or deletions", () => {
    const more = new Y.Doc();
    Y.applyUpdate(more, a);
    more.getText("content").delete(0, 1);
    const deleted = Y.encodeStateAsUpdate(more);
    expect([updateAddsTo(a, a), updateAddsTo(a, deleted), updateAddsTo(deleted, a)]).toEqual([false, true, false]);
  });
});
