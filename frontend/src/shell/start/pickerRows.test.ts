// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { AuthStatus, ListedVault } from "../../store/appStateTypes";
import { openRow } from "./openRow";
import {
  badgeOf,
  homeShortened,
  inRecentOrder,
  localRows,
  openDecision,
  remoteRows,
  timeSince,
  type PickerRow,
} from "./pickerRows";
import { formServerAddress } from "./serverAddress";

const listed = (id: string, orgId = "o1"): ListedVault => ({ id, orgId, name: id, orgName: "Acme", access: "edit" });
const remote = (folder: string | null) => remoteRows([listed("v1")], () => folder, null, "signed-in")[0];
const local = (orgId: string | null): PickerRow => ({
  kind: "local",
  key: "/f",
  name: "F",
  path: "/f",
  openedAt: 0,
  orgId,
  vaultId: orgId === null ? null : "v9",
});

describe("a row's decision and badge", () => {
  const cases: [string, PickerRow, AuthStatus, string, string][] = [
    ["remote, here, unknown", remote("/a"), "unknown", "wait-for-auth", "Synced"],
    ["remote, here, signed in", remote("/a"), "signed-in", "switch-to-vault", "Synced"],
    ["remote, here, offline", remote("/a"), "offline", "open-folder", "Offline"],
    ["remote, here, signed out", remote("/a"), "signed-out", "sign-in-first", "Sync off"],
    ["remote, not here, signed in", remote(null), "signed-in", "switch-to-vault", "Remote"],
    ["remote, not here, offline", remote(null), "offline", "needs-connection", "Remote"],
    ["remote, not here, signed out", remote(null), "signed-out", "sign-in-first", "Remote"],
    ["recent with a workspace, offline", local("o1"), "offline", "open-folder", "Offline"],
    ["recent without a workspace", local(null), "signed-in", "unlinked", "Kept on this computer"],
  ];
  it.each(cases)("%s", (_, row, auth, decision, badge) => {
    expect(openDecision(row, auth)).toBe(decision);
    expect(badgeOf(row, auth).text).toBe(badge);
  });

  it("places a listed channel by its folder and says where it is", () => {
    const rows = remoteRows(
      [listed("a"), listed("b"), listed("c")],
      (id) => ({ a: "/x/a", b: "/x/b" })[id] ?? null,
      "/x/b",
      "offline",
    );
    expect(rows.map((r) => [r.key, r.place, r.note])).toEqual([
      ["vault:a", "here", "/x/a"],
      ["vault:b", "open", "/x/b"],
      ["vault:c", "not-here", "Not on this computer yet. You can download it when you’re back online."],
    ]);
  });

  it("shows a recent synced folder once, as the remote row, and leaves out folders with no workspace", () => {
    const rows = remoteRows([listed("v1")], () => "/t/Notes", null, "signed-in");
    const stamps = new Map<string, Record<string, unknown>>([
      ["/t/Notes", { organizationId: "o1", serverVaultId: "v1" }],
      ["/t/Old", { organizationId: "o2", serverVaultId: "v2" }],
      ["/t/Plain", {}],
    ]);
    const recents = ["/t/Notes", "/t/Old", "/t/Plain", "/t/Unread"].map((path) => ({ path, openedAt: 5 }));
    expect(localRows(recents, stamps, rows).map((r) => [r.path, r.orgId, r.vaultId])).toEqual([["/t/Old", "o2", "v2"]]);
  });
});

describe("row texts", () => {
  it.each([
    [10, "just now"],
    [50, "1m ago"],
    [59 * 60, "59m ago"],
    [3 * 3600, "3h ago"],
    [29 * 86400, "29d ago"],
    [40 * 86400, "1mo ago"],
    [800 * 86400, "2y ago"],
  ])("%i seconds ago reads %s", (seconds, text) => {
    expect(timeSince(0, seconds * 1000)).toBe(text);
  });

  it("shortens paths under the home folder", () => {
    expect(homeShortened("/home/ada/Team/Notes", "/home/ada")).toBe("~/Team/Notes");
    expect(homeShortened("/home/adam/Notes", "/home/ada")).toBe("/home/adam/Notes");
    expect(homeShortened("/home/ada", "/home/ada/")).toBe("~");
  });
});

describe("the rows' order", () => {
  it("puts the most recently opened first, a remote row by its folder's time, then the rest by name", () => {
    const rows = [
      ...remoteRows(
        [listed("Zeta"), listed("Alpha"), listed("Here")],
        (id) => (id === "Here" ? "/h" : null),
        null,
        "signed-in",
      ),
      { ...local("o1"), key: "/f", openedAt: 5 },
    ];
    const recents = [
      { path: "/h", openedAt: 9 },
      { path: "/f", openedAt: 5 },
    ];
    expect(inRecentOrder(rows, recents, null).map((r) => r.name)).toEqual(["Here", "F", "Alpha", "Zeta"]);
  });
});

describe("opening a row", () => {
  const openers = (auth: AuthStatus[], orgIds = ["o1"], owner: string | null = null) => {
    const calls: string[] = [];
    let step = 0;
    return {
      calls,
      openers: {
        authStatus: () => auth[Math.min(step, auth.length - 1)],
        workspaceIds: () => orgIds,
        openLocalVault: async (p: string) => void calls.push(`open ${p}`),
        folderOwner: () => owner,
        onScreenUser: () => "ada",
        heldAccounts: () => [{ userId: "bob", key: "k-bob" }],
        openOrganisation: async (o: string, key: string) => void calls.push(`open ${o} as ${key}`),
        downloadVault: async (id: string) => void calls.push(`download ${id}`),
        setActiveOrganization: async (o: string, x: { vaultId: string }) => void calls.push(`switch ${o} ${x.vaultId}`),
        signOut: async () => void calls.push("sign out"),
        setPendingTarget: (t: { orgId: string; vaultId: string } | null) => void calls.push(`pending ${t?.vaultId}`),
        pause: async () => void (step += 1),
      },
    };
  };

  it.each([
    ["a remote row not here downloads", remote(null), ["signed-in"], ["download v1"], null],
    ["a remote row here switches to it", remote("/a"), ["signed-in"], ["switch o1 v1"], null],
    ["offline, a folder here opens", remote("/a"), ["offline"], ["open /a"], null],
    ["signed out keeps the target for after the sign-in", remote("/a"), ["signed-out"], ["pending v1"], null],
    ["waits for the sign-in state, then decides", remote("/a"), ["unknown", "unknown", "offline"], ["open /a"], null],
  ] as const)("%s", async (_, row, auth, calls, error) => {
    const double = openers([...auth]);
    expect((await openRow(row, double.openers)).error).toBe(error);
    expect(double.calls).toEqual(calls);
  });

  it.each([
    ["the account on screen opens the folder", "ada", ["open /a"]],
    ["no recorded owner opens the folder", null, ["open /a"]],
    ["another held account opens the workspace as it", "bob", ["open o1 as k-bob"]],
    ["an owner not held here opens nothing", "cy", []],
  ])("offline, a folder whose owner is %s", async (_, owner, calls) => {
    const double = openers(["offline"], ["o1"], owner);
    await openRow(remote("/a"), double.openers);
    expect(double.calls).toEqual(calls);
  });

  it("a channel of a workspace the account is not in signs out and says so", async () => {
    const double = openers(["signed-in"], ["other"]);
    const outcome = await openRow(remote("/a"), double.openers);
    expect(outcome.error).toBe('"v1" was synced under a different account. Sign in with that account to open it.');
    expect(double.calls).toEqual(["sign out", "pending v1"]);
  });

  it("gives up waiting for the sign-in state after four seconds", async () => {
    const double = openers(["unknown"]);
    await openRow(remote("/a"), double.openers);
    expect(double.calls).toEqual([]);
  });
});

describe("the server address", () => {
  it.each([
    ["notes.example.org", { ok: true, address: "https://notes.example.org", plainHttp: false }],
    [" https://notes.example.org/team/// ", { ok: true, address: "https://notes.example.org/team", plainHttp: false }],
    ["http://localhost:8787", { ok: true, address: "http://localhost:8787", plainHttp: false }],
    ["http://127.0.0.1:9/", { ok: true, address: "http://127.0.0.1:9", plainHttp: false }],
    ["http://notes.example.org", { ok: true, address: "http://notes.example.org", plainHttp: true }],
    [
      "ftp://notes.example.org",
      { ok: false, error: "That doesn't look like a server address. Try https://notes.example.com" },
    ],
    ["", { ok: false, error: "That doesn't look like a server address. Try https://notes.example.com" }],
  ])("%j", (text, formed) => {
    expect(formServerAddress(text)).toEqual(formed);
  });
});
