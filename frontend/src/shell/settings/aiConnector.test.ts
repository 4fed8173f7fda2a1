// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  ageText,
  clientApp,
  dateText,
  isConnected,
  keyOptions,
  keyState,
  limitsKept,
  offeredChannels,
  reachLine,
  toolsOf,
  usageLine,
  type AccessKey,
  type ConnectorTool,
} from "./aiConnector";

const NOW = Date.parse("2026-03-01T12:00:00Z");
const ago = (ms: number) => new Date(NOW - ms).toISOString();
const ahead = (ms: number) => new Date(NOW + ms).toISOString();
const S = 1_000;
const DAY = 24 * 3_600 * S;
const key = (fields: Partial<AccessKey> = {}): AccessKey => ({ id: "k1", name: "Desk", ...fields });

describe("an access key's state", () => {
  it.each([
    [ago(179 * S), true],
    [ago(181 * S), false],
    [null, false],
  ])("used at %s counts as connected: %s", (lastUsedAt, connected) => {
    expect(isConnected(key({ lastUsedAt }), NOW)).toBe(connected);
  });

  it.each([
    [{ expiresAt: ahead(14 * DAY) }, "ending"],
    [{ expiresAt: ahead(15 * DAY) }, "active"],
    [{ expiresAt: ago(S) }, "expired"],
    [{ expiresAt: ahead(90 * DAY), expired: true }, "expired"],
    [{}, "active"],
  ] as const)("%o is %s", (fields, state) => {
    expect(keyState(key(fields), NOW)).toBe(state);
  });
});

describe("the app a key was last used from", () => {
  it.each([
    ["claude-code/1.0.3", "Claude Code"],
    ["Claude Code (cli)", "Claude Code"],
    ["CLAUDE-ai", "Claude"],
    ["cursor-vscode 0.4", "Cursor"],
    ["node-fetch", "Node app"],
    ["Zed/0.1 extra", "Zed"],
    ["   ", "Unknown app"],
    [null, "Unknown app"],
    ["x".repeat(50), "x".repeat(40)],
  ])("%s reads as %s", (client, shown) => {
    expect(clientApp(client)).toBe(shown);
  });
});

describe("a key's lines", () => {
  const channels = [
    { id: "v1", label: "Plans (Acme)" },
    { id: "v2", label: "Notes (Acme)" },
    { id: "v3", label: "Ideas" },
  ];
  it.each([
    [{ readOnly: true }, null, "Read only, every channel"],
    [{ vaultIds: ["v1", "v2"] }, null, "Read and write, 2 chosen channels"],
    [{ vaultIds: ["v1"] }, null, "Read and write, 1 chosen channel"],
    [{ vaultIds: ["v1", "v2", "v3"] }, channels, "Read and write, Plans (Acme), Notes (Acme) and Ideas"],
    [
      { vaultIds: ["v1", "gone1", "gone2"] },
      channels,
      "Read and write, Plans (Acme) and 2 channels you no longer reach",
    ],
    [{ vaultIds: ["gone"] }, channels, "Read and write, 1 channel you no longer reach"],
  ] as const)("%o reaches: %s", (fields, listed, line) => {
    expect(reachLine(key(fields as Partial<AccessKey>), listed as never, NOW)).toBe(line);
  });

  it("adds when the key ends, in the word of its state", () => {
    expect(reachLine(key({ expiresAt: ahead(40 * DAY) }), null, NOW)).toBe(
      `Read and write, every channel · Ends ${dateText(NOW + 40 * DAY)}`,
    );
    expect(reachLine(key({ expiresAt: ahead(3 * DAY) }), null, NOW)).toBe(
      `Read and write, every channel · Ending ${dateText(NOW + 3 * DAY)}`,
    );
    expect(reachLine(key({ expiresAt: ago(DAY) }), null, NOW)).toBe(
      `Read and write, every channel · Ended ${dateText(NOW - DAY)}`,
    );
  });

  it("says the app, the prefix, the calls and the last use", () => {
    expect(
      usageLine(
        key({ lastClient: "claude-code", tokenPrefix: "tvk_ab12", useCount: 1, lastUsedAt: ago(5 * 60 * S) }),
        NOW,
      ),
    ).toBe("Claude Code · tvk_ab12 · 1 call · last active 5m ago");
    expect(usageLine(key({ useCount: 0 }), NOW)).toBe("Unknown app · 0 calls · never used");
  });

  it.each([
    [ago(30 * S), "just now"],
    [ago(3 * 3_600 * S), "3h ago"],
    [ago(6 * DAY), "6d ago"],
    [ago(8 * DAY), dateText(NOW - 8 * DAY)],
    [null, null],
  ])("an age of %s reads %s", (at, shown) => {
    expect(ageText(at, NOW)).toBe(shown);
  });
});

describe("making a key", () => {
  it("offers no options while only some channels is ticked with none chosen", () => {
    expect(keyOptions({ lasts: 90, readOnly: false, someChannels: true, chosen: [] })).toBeNull();
    expect(keyOptions({ lasts: 30, readOnly: true, someChannels: true, chosen: ["v2"] })).toEqual({
      expiresInDays: 30,
      readOnly: true,
      vaultIds: ["v2"],
    });
    expect(keyOptions({ lasts: 365, readOnly: false, someChannels: false, chosen: ["v2"] })).toEqual({
      expiresInDays: 365,
      readOnly: false,
    });
  });

  it.each([
    [{ readOnly: false }, { expiresAt: ahead(DAY), readOnly: false }, true],
    [{ readOnly: false }, { readOnly: false }, false],
    [{ readOnly: true }, { expiresAt: ahead(DAY), readOnly: false }, false],
    [{ readOnly: false, vaultIds: ["b", "a"] }, { expiresAt: ahead(DAY), vaultIds: ["a", "b"] }, true],
    [{ readOnly: false, vaultIds: ["a"] }, { expiresAt: ahead(DAY), vaultIds: null }, false],
    [{ readOnly: false }, { expiresAt: ahead(DAY), vaultIds: ["a"] }, false],
  ])("asked %o, answered %o: kept %s", (asked, answer, kept) => {
    expect(limitsKept(asked, answer)).toBe(kept);
  });

  it("offers only channels where neither the channel nor the person turned AI off", () => {
    const offered = offeredChannels([
      { id: "v1", name: "Plans", organizationName: "Acme" },
      { id: "v2", name: "Off", ai_allowed: false },
      { id: "v3", name: "Mine off", my_ai: false },
      { id: "v4", name: "Camel off", aiAllowed: false },
      { id: "v5", organization_name: "Acme" },
      { id: "v6", name: "Loose" },
    ]);
    expect(offered).toEqual([
      { id: "v1", label: "Plans (Acme)" },
      { id: "v5", label: "v5" },
      { id: "v6", label: "Loose" },
    ]);
  });
});

it("a read-only key lists only its reading tools", () => {
  const tools: ConnectorTool[] = [
    { name: "read_note", access: "read" },
    { name: "edit_note", access: "write" },
    { name: "delete_note", access: "destructive" },
  ];
  expect(toolsOf(key({ readOnly: true }), tools).map((t) => t.name)).toEqual(["read_note"]);
  expect(toolsOf(key(), tools)).toHaveLength(3);
});
