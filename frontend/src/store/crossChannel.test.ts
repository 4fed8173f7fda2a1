import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { acrossRows } from "../shell/backlinks/backlinkRows";
import { createAppStore } from "./appStore";
import type { AppState, ListedVault } from "./appStateTypes";
import { crossChannelContext, crossChannelContextText } from "./crossChannel";
import { currentNotices, dismissNotice } from "../bridge/notices";
import { channelHost } from "./testing/testHost";

const SERVER = "http://sync.test";
const channel = (id: string, orgId: string, name: string, orgName: string): ListedVault => ({
  id,
  orgId,
  name,
  orgName,
  access: "edit",
});
const VAULTS = [
  channel("v-here", "o1", "Notes", "Team"),
  channel("v-mine", "o1", "Plans", "Team"),
  channel("v-away", "o2", "Ops", "Other"),
  channel("v-theirs", "o1", "Private", "Team"),
  channel("v-nofolder", "o1", "Later", "Team"),
];

function signedIn(): Partial<AppState> {
  return {
    authStatus: "signed-in",
    serverUrl: SERVER,
    session: { user: { id: "u1", name: "Ann", email: "a@x" } } as AppState["session"],
    vault: { path: "/f/here", name: "Notes", epoch: 1, key: "k" },
    vaults: VAULTS,
  };
}

let uninstall: () => void;
beforeEach(() => {
  localStorage.clear();
  localStorage.setItem(
    "context.vaultFolders",
    JSON.stringify({
      [`${SERVER}|v-here`]: "/f/here",
      [`${SERVER}|v-mine`]: "/f/mine",
      [`${SERVER}|v-away`]: "/f/away",
      [`${SERVER}|v-theirs`]: "/f/theirs",
    }),
  );
  localStorage.setItem(
    "context.folderAccount",
    JSON.stringify({ [`${SERVER}|v-theirs`]: "u2", [`${SERVER}|v-here`]: "u1" }),
  );
  uninstall = channelHost({ notes: { "a.md": "a", "b.md": "b" } }).install();
});
afterEach(() => {
  uninstall();
  for (const n of currentNotices()) dismissNotice(n.id);
});

const QUICK = { waits: { syncMs: 5, fileTypesMs: 5, fileTypesStepMs: 1 } };
const lastNotice = () => currentNotices().at(-1)?.text;

describe("crossChannelContext", () => {
  it("holds the channels with a folder here owned by this account or nobody, only while signed in", () => {
    const store = createAppStore(QUICK);
    store.setState(signedIn());
    const context = crossChannelContext(store.getState())!;
    expect(context).toMatchObject({ accountId: "u1", vaultId: "v-here", orgId: "o1" });
    expect(context.held.map((c) => c.vaultId)).toEqual(["v-here", "v-mine", "v-away"]);
    store.setState({ authStatus: "offline" });
    expect(crossChannelContext(store.getState())).toBeNull();
  });

  it("gives its text anew as the channels, the session or the folders and owners stored here change", () => {
    const store = createAppStore(QUICK);
    store.setState(signedIn());
    const held = () =>
      (JSON.parse(crossChannelContextText(store.getState())) as { held: { vaultId: string }[] } | null)?.held.map(
        (c) => c.vaultId,
      );
    expect(held()).toEqual(["v-here", "v-mine", "v-away"]);
    // Another account now owns the folder of v-mine, with no change of the store.
    localStorage.setItem(
      "context.folderAccount",
      JSON.stringify({ [`${SERVER}|v-theirs`]: "u2", [`${SERVER}|v-here`]: "u1", [`${SERVER}|v-mine`]: "u2" }),
    );
    expect(held()).toEqual(["v-here", "v-away"]);
    store.setState({ vaults: VAULTS.filter((v) => v.id !== "v-away") });
    expect(held()).toEqual(["v-here"]);
    store.setState({ authStatus: "offline" });
    expect(crossChannelContextText(store.getState())).toBe("null");
    store.setState({ authStatus: "signed-in" });
    expect(crossChannelContextText(store.getState())).toBe(JSON.stringify(crossChannelContext(store.getState())));
  });

  it("keeps the backlinks from held channels only, labelled with their channel and other workspace", () => {
    const store = createAppStore(QUICK);
    store.setState(signedIn());
    const answer = ["v-mine", "v-away", "v-theirs", "v-nofolder"].map((vaultId) => ({
      id: `n-${vaultId}`,
      path: "x.md",
      vaultId,
      linkText: "see",
    }));
    expect(acrossRows(answer, crossChannelContext(store.getState())!).map((r) => r.from)).toEqual([
      "Plans",
      "Ops, Other",
    ]);
  });
});

describe("openNoteInChannel", () => {
  it.each([
    ["not signed in", false, "v-mine", "That note is in another channel. Open that channel to read it."],
    ["a channel not held here", true, "v-nofolder", "That note is in Later, which isn't on this computer yet"],
    ["an unknown channel", true, "v-gone", "That note is in a channel that isn't on this computer yet"],
    ["a channel another account holds", true, "v-theirs", "That note is in Private, which isn't on this computer yet"],
  ])("says why it can't open a note of %s", async (_what, signed, vaultId, text) => {
    const store = createAppStore(QUICK);
    if (signed) store.setState(signedIn());
    await store.getState().openNoteInChannel({ vaultId, path: "a.md" });
    expect(lastNotice()).toBe(text);
    expect(store.getState().openNote).toBeNull();
  });

  it("opens a note of the channel on screen at once", async () => {
    const store = createAppStore(QUICK);
    store.setState(signedIn());
    await store.getState().openNoteInChannel({ vaultId: "v-here", path: "b.md" });
    expect(store.getState().openNote?.path).toBe("b.md");
  });

  it("switches to a held channel, then opens the note once the index has it, or says it has not synced", async () => {
    const store = createAppStore(QUICK);
    store.setState(signedIn());
    const setActiveOrganization = vi.fn(async (_org: string, options?: { vaultId?: string }) => {
      const folder = options?.vaultId === "v-away" ? "/f/away" : "/f/mine";
      store.setState({ vault: { path: folder, name: "x", epoch: 1, key: "k2" } });
    });
    store.setState({ setActiveOrganization } as never);
    await store.getState().openNoteInChannel({ vaultId: "v-away", path: "a.md" });
    expect(setActiveOrganization).toHaveBeenCalledWith("o2", { vaultId: "v-away" });
    expect(store.getState().openNote?.path).toBe("a.md");
    await store.getState().openNoteInChannel({ vaultId: "v-mine", path: "missing.md" });
    expect(lastNotice()).toBe("That note is not on this computer yet. Try again once the channel has synced.");
  });
});
