import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppStore } from "../../store/appStore";
import { currentNotices, dismissNotice } from "../../bridge/notices";
import { idleFleet } from "../../store/syncParts";
import { channelHost, vaultAt } from "../../store/testing/testHost";
import { titleColumns } from "../../native/testing/fakeHost";
import { bootSequence, reopenLastChannel } from "./boot";

// The pane's drawing of a note, as the test sets it: none is opening unless a test says so.
const pane = vi.hoisted(() => ({ drawn: null as Promise<void> | null }));
vi.mock("../../store/paneDrawing", async (original) => ({
  ...(await original<typeof import("../../store/paneDrawing")>()),
  paneDrawn: () => pane.drawn,
}));

// The views' chunks are the page's build: the start only asks for them ahead.
vi.mock("../lazyViews", () => ({ fetchEditorAhead: () => {}, fetchTreeAhead: () => {} }));

let uninstall: (() => void) | undefined;
beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, "info").mockImplementation(() => {});
});
afterEach(() => {
  uninstall?.();
  vi.restoreAllMocks();
  for (const n of currentNotices()) dismissNotice(n.id);
});

const LAST = "/home/me/Documents/Team/Notes";

describe("reopening the last channel", () => {
  it.each([
    ["a plain folder is forgotten", {}, false],
    ["a channel kept here in a local workspace is reopened", { keptHere: true }, true],
    ["a folder whose record names a workspace is reopened", { stamp: { organizationId: "o1" } }, true],
    ["a folder bound to a channel here is reopened", { bound: true }, true],
  ])("%s", async (_name, setup: { keptHere?: boolean; stamp?: Record<string, unknown>; bound?: boolean }, reopened) => {
    const host = channelHost({ notes: { "a.md": "", "Sub/b.md": "" }, keptHere: setup.keptHere, stamp: setup.stamp });
    uninstall = host.install();
    host.answer("get_last_vault", () => vaultAt(LAST));
    host.answer("open_vault", (a) => vaultAt(String(a.path)));
    if (setup.bound) localStorage.setItem("context.vaultFolders", JSON.stringify({ c1: LAST }));
    const store = createAppStore();
    expect(await reopenLastChannel(store, 1)).toBe(reopened);
    if (reopened) {
      expect(store.getState().vault?.path).toBe(LAST);
      expect(store.getState().tree!.children.map((n) => n.path)).toEqual(["Sub", "a.md"]);
      expect(store.getState().titles.map((t) => t.path)).toEqual(["a.md", "Sub/b.md"]);
      // The session note goes first, naming nobody signed in.
      expect(host.names().indexOf("note_session")).toBeLessThan(host.names().indexOf("open_vault"));
      // The opened channel's identity record is read once, and tells whether it syncs.
      const opened = host.names().slice(host.names().indexOf("open_vault"));
      expect(opened.filter((n) => n === "peek_vault_stamp")).toHaveLength(1);
      expect(store.getState().openFolderIsSynced).toBe(setup.stamp !== undefined);
    } else {
      expect(host.names()).toContain("clear_last_vault");
      expect(host.names()).not.toContain("open_vault");
      expect(store.getState().vault).toBeNull();
    }
  });

  it("reads the identity record once when the host's vault-opened set the channel on screen first", async () => {
    const host = channelHost({ notes: { "a.md": "" }, stamp: { organizationId: "o1" } });
    uninstall = host.install();
    host.answer("get_last_vault", () => vaultAt(LAST));
    const store = createAppStore();
    host.answer("open_vault", (a) => {
      // The event comes before the answer, with the same channel as an object of its own.
      store.getState().setVault(vaultAt(String(a.path)));
      return vaultAt(String(a.path));
    });
    expect(await reopenLastChannel(store, 1)).toBe(true);
    const opened = host.names().slice(host.names().indexOf("open_vault"));
    expect(opened.filter((n) => n === "peek_vault_stamp")).toHaveLength(1);
    expect(store.getState().openFolderIsSynced).toBe(true);
  });

  it.each([
    ["a check that fails once is asked again and the channel reopens", 1, true],
    ["a check that keeps failing leaves the channel off and remembered for the next start", Infinity, false],
  ])("%s", async (_name, failures, reopened) => {
    const host = channelHost({ notes: { "a.md": "" }, keptHere: true });
    uninstall = host.install();
    host.answer("get_last_vault", () => vaultAt(LAST));
    host.answer("open_vault", (a) => vaultAt(String(a.path)));
    let asked = 0;
    host.answer("channel_kept_here", () =>
      asked++ < failures ? Promise.reject(new TypeError("Failed to fetch")) : true,
    );
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const store = createAppStore();
    expect(await reopenLastChannel(store, 1)).toBe(reopened);
    expect(store.getState().vault?.path ?? null).toBe(reopened ? LAST : null);
    expect(host.names()).not.toContain("clear_last_vault");
  });

  it("reads the titles once when the channel's index-ready read them while its tree came", async () => {
    const host = channelHost({ notes: { "a.md": "" }, keptHere: true });
    uninstall = host.install();
    host.answer("get_last_vault", () => vaultAt(LAST));
    host.answer("open_vault", (a) => vaultAt(String(a.path)));
    const store = createAppStore();
    // As the index-ready handler does when the event comes between the opening and the tree.
    let indexReady = false;
    host.answer("peek_vault_stamp", () => {
      if (store.getState().vault !== null && !indexReady) {
        indexReady = true;
        void store.getState().refreshTitles({ held: true });
      }
      return null;
    });
    expect(await reopenLastChannel(store, 1)).toBe(true);
    await vi.waitFor(() => expect(store.getState().titles.map((t) => t.path)).toEqual(["a.md"]));
    expect(host.names().filter((n) => n === "list_note_titles")).toHaveLength(1);
  });

  it("reads the titles when the index-ready read of them was refused", async () => {
    const host = channelHost({ notes: { "a.md": "" }, keptHere: true });
    uninstall = host.install();
    host.answer("get_last_vault", () => vaultAt(LAST));
    host.answer("open_vault", (a) => vaultAt(String(a.path)));
    const store = createAppStore();
    let reads = 0;
    host.answer("list_note_titles", () => {
      if (++reads === 1) throw "the index is busy";
      return titleColumns([{ id: "id:a.md", path: "a.md", title: null }]);
    });
    let indexReady: Promise<void> | null = null;
    host.answer("peek_vault_stamp", () => {
      if (store.getState().vault !== null && indexReady === null)
        indexReady = store.getState().refreshTitles({ held: true });
      return null;
    });
    expect(await reopenLastChannel(store, 1)).toBe(true);
    await expect(indexReady).rejects.toBe("the index is busy");
    await vi.waitFor(() => expect(store.getState().titles.map((t) => t.path)).toEqual(["a.md"]));
    expect(reads).toBe(2);
  });

  it("reads beside what must come before the opening, and opens only once it is settled, a failure too", async () => {
    const host = channelHost({ notes: { "a.md": "" }, keptHere: true });
    uninstall = host.install();
    host.answer("get_last_vault", () => vaultAt(LAST));
    host.answer("open_vault", (a) => vaultAt(String(a.path)));
    const store = createAppStore();
    let refuse!: (error: unknown) => void;
    const before = new Promise((_done, fail) => (refuse = fail));
    const reopened = reopenLastChannel(store, 1, undefined, before);
    await vi.waitFor(() => expect(host.names()).toContain("note_session"));
    expect(host.names()).toEqual(expect.arrayContaining(["get_last_vault", "channel_kept_here"]));
    expect(host.names()).not.toContain("open_vault");
    refuse(new Error("the recent channels could not be read"));
    expect(await reopened).toBe(true);
    expect(store.getState().vault?.path).toBe(LAST);
  });

  it("tries an open four times, then goes on without a channel", async () => {
    const host = channelHost({ keptHere: true });
    uninstall = host.install();
    host.answer("get_last_vault", () => LAST);
    host.refuse("open_vault", "the disk is busy");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const store = createAppStore();
    expect(await reopenLastChannel(store, 1)).toBe(false);
    expect(host.names().filter((n) => n === "open_vault")).toHaveLength(4);
    expect(warn).toHaveBeenCalledWith("auto-reopen failed", "the disk is busy");
  });

  it("forgets a folder that holds the settings, with one toast", async () => {
    const host = channelHost({ keptHere: true });
    uninstall = host.install();
    host.answer("get_last_vault", () => LAST);
    host.refuse(
      "open_vault",
      "This folder keeps its own settings, so it can't be a channel's folder: it holds the folder where …",
    );
    const store = createAppStore();
    expect(await reopenLastChannel(store, 1)).toBe(false);
    expect(host.names().filter((n) => n === "open_vault")).toHaveLength(1);
    expect(host.names()).toContain("clear_last_vault");
    expect(currentNotices().map((n) => n.text)).toEqual([
      "This folder can't be a channel because it holds Tavlen's own settings. Open a folder inside it instead.",
    ]);
  });
});

describe("the boot sequence", () => {
  it("holds the fleet, ends booting, starts sign-in and releases the fleet after the first paint", async () => {
    const host = channelHost();
    uninstall = host.install();
    const fleet = { ...idleFleet(), hold: vi.fn(), release: vi.fn() };
    const store = createAppStore({ fleet });
    const ended = vi.fn();
    await bootSequence(store, ended, { nextFrame: async () => {}, releaseAfterPaintMs: 1 });
    expect(fleet.hold).toHaveBeenCalledOnce();
    expect(ended).toHaveBeenCalledOnce();
    expect(store.getState().authStatus).toBe("signed-out");
    await vi.waitFor(() => expect(fleet.release).toHaveBeenCalledWith("after the first paint"), { timeout: 10_000 });
  });

  it("opens the note kept on screen again before it reads the channel's titles", async () => {
    const host = channelHost({ notes: { "a.md": "# A", "b.md": "" }, keptHere: true });
    uninstall = host.install();
    host.answer("get_last_vault", () => vaultAt(LAST));
    host.answer("open_vault", (a) => vaultAt(String(a.path)));
    host.answer("note_exists", () => true);
    localStorage.setItem("context.noteOnScreen", JSON.stringify({ vault: LAST, path: "a.md" }));
    const store = createAppStore();
    await bootSequence(store, () => {}, { nextFrame: async () => {}, releaseAfterPaintMs: 1 });
    await vi.waitFor(() => expect(store.getState().openNote?.path).toBe("a.md"));
    await vi.waitFor(() => expect(store.getState().titles).toHaveLength(2));
    const names = host.names();
    expect(names.indexOf("get_note_meta")).toBeGreaterThan(-1);
    expect(names.indexOf("get_note_meta")).toBeLessThan(names.indexOf("list_note_titles"));

    // The page going: its channel closing as its requests fail leaves the place for the next page.
    const kept = localStorage.getItem("context.noteOnScreen");
    window.dispatchEvent(new PageTransitionEvent("pagehide"));
    store.getState().setVault(null);
    expect(localStorage.getItem("context.noteOnScreen")).toBe(kept);
    window.dispatchEvent(new PageTransitionEvent("pageshow", { persisted: true }));
  });

  it("reads the channel's titles once the reopened note's text is on screen in its pane, signing in meanwhile", async () => {
    const host = channelHost({ notes: { "a.md": "# A", "b.md": "" }, keptHere: true });
    uninstall = host.install();
    host.answer("get_last_vault", () => vaultAt(LAST));
    host.answer("open_vault", (a) => vaultAt(String(a.path)));
    host.answer("note_exists", () => true);
    localStorage.setItem("context.noteOnScreen", JSON.stringify({ vault: LAST, path: "a.md" }));
    const store = createAppStore();
    // The pane is opening the note; its text shows once `drawn` is called.
    let drawn = () => {};
    pane.drawn = new Promise((done) => (drawn = done));
    try {
      const booted = bootSequence(store, () => {}, { nextFrame: async () => {}, releaseAfterPaintMs: 1 });
      await vi.waitFor(() => expect(store.getState().openNote?.path).toBe("a.md"));
      await new Promise((done) => setTimeout(done, 50));
      expect(host.names()).not.toContain("list_note_titles");
      // A synced note opens once its channel's sync is ready, which comes only after the sign-in.
      await vi.waitFor(() => expect(store.getState().authStatus).toBe("signed-out"));
      drawn();
      await vi.waitFor(() => expect(store.getState().titles).toHaveLength(2));
      await booted;
    } finally {
      pane.drawn = null;
    }
  });
});
