import { describe, expect, test } from "vitest";
import {
  connectedLabel,
  connectPromptOff,
  markConnectAiOffered,
  newConnector,
  pageFlags,
  shouldOfferConnectAi,
  shouldPromptConnectAi,
  turnConnectPromptOff,
} from "./connectAi";

const flags = (entries: Record<string, string> = {}) => {
  const m = new Map(Object.entries(entries));
  return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v) };
};
const broken = {
  getItem: () => {
    throw new Error("no storage");
  },
  setItem: () => {
    throw new Error("no storage");
  },
};

describe("the connector offer", () => {
  test("labels cut long names to 59 characters and an ellipsis", () => {
    const label = connectedLabel({ clientId: "a", name: "x".repeat(70) });
    expect(label).toBe(`Connected to ${"x".repeat(59)}…`);
    expect(connectedLabel({ clientId: "a", name: "  " })).toBe("Connected to your AI");
    expect(connectedLabel({ clientId: "a", name: "x".repeat(60) })).toBe(`Connected to ${"x".repeat(60)}`);
  });

  test("offer and prompt conditions, storage failures included", () => {
    const base = { accountKey: "s|u", hasChannels: true, connectors: [] };
    expect(shouldOfferConnectAi(base, flags())).toBe(true);
    expect(shouldOfferConnectAi(base, flags({ "connectAiOffered:s|u": "1" }))).toBe(false);
    expect(shouldOfferConnectAi(base, broken)).toBe(false);
    expect(shouldPromptConnectAi({ connectors: null, accountKey: "s|u" }, flags())).toBe(false);
    expect(shouldPromptConnectAi({ connectors: [], accountKey: "s|u" }, flags())).toBe(true);
    expect(shouldPromptConnectAi({ connectors: [], accountKey: "s|u" }, broken)).toBe(false);
  });

  test("a new connector is the first one the earlier list lacks", () => {
    expect(newConnector([], [{ clientId: "a" }, { clientId: "b" }])?.clientId).toBe("a");
    expect(newConnector([{ clientId: "a" }], [{ clientId: "a" }])).toBeUndefined();
  });

  const off = { "connectAiPromptOff:s|u": "1" };
  test.each([
    ["connectors still unknown", null, {}, false],
    ["no connector, not turned off", [], {}, true],
    ["a connector already there", [{ clientId: "a" }], {}, false],
    ["turned off for this account", [], off, false],
    ["turned off for another account only", [], { "connectAiPromptOff:s|other": "1" }, true],
    ["a flag other than 1", [], { "connectAiPromptOff:s|u": "0" }, true],
    ["storage that throws", [], "broken", false],
  ] as const)("the prompt with %s", (_case, connectors, stored, shown) => {
    const storage = stored === "broken" ? broken : flags(stored);
    expect(shouldPromptConnectAi({ connectors: connectors as never, accountKey: "s|u" }, storage)).toBe(shown);
  });

  test("turning the prompt off is read back as off, and storage that throws is off and refuses quietly", () => {
    const storage = flags();
    expect(connectPromptOff("s|u", storage)).toBe(false);
    turnConnectPromptOff("s|u", storage);
    expect(connectPromptOff("s|u", storage)).toBe(true);
    expect(connectPromptOff("s|other", storage)).toBe(false);
    expect(() => turnConnectPromptOff("s|u", broken)).not.toThrow();
    expect(connectPromptOff("s|u", broken)).toBe(true);
  });

  test("a page whose local storage cannot even be reached makes no offer and shows no prompt", () => {
    const own = Object.getOwnPropertyDescriptor(window, "localStorage");
    Object.defineProperty(window, "localStorage", {
      configurable: true,
      get() {
        throw new DOMException("denied", "SecurityError");
      },
    });
    try {
      expect(shouldOfferConnectAi({ accountKey: "s|u", hasChannels: true, connectors: [] }, pageFlags)).toBe(false);
      expect(shouldPromptConnectAi({ connectors: [], accountKey: "s|u" }, pageFlags)).toBe(false);
      expect(() => markConnectAiOffered("s|u", pageFlags)).not.toThrow();
      expect(() => turnConnectPromptOff("s|u", pageFlags)).not.toThrow();
    } finally {
      if (own) Object.defineProperty(window, "localStorage", own);
      else delete (window as { localStorage?: Storage }).localStorage;
    }
  });
});
