// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { createAppStore } from "../../store/appStore";
import { idleFleet, idleScreenSync } from "../../store/syncParts";
import { channelHost, vaultAt } from "../../store/testing/testHost";
import { closeNoticeShown } from "../dialogs/closeNotice";
import { currentNotices } from "../../bridge/notices";
import { wireHostEvents } from "./hostEvents";

let uninstall: (() => void) | undefined;
let unwire: (() => void) | undefined;
afterEach(() => {
  unwire?.();
  uninstall?.();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function setUp() {
  const host = channelHost({ notes: { "a.md": "", "Sub/b.md": "" } });
  uninstall = host.install();
  const screenSync = { ...idleScreenSync(), handleLocalFilesChanged: vi.fn(), handlePicturesChanged: vi.fn() };
  const fleet = { ...idleFleet(), handleFilesChanged: vi.fn(), handleFolderGone: vi.fn() };
  const store = createAppStore({ screenSync, fleet });
  store.getState().setVault({ ...vaultAt("/fake/channel"), key: "/fake/channel" });
  unwire = wireHostEvents(store, { refreshDelayMs: 120 });
  return { host, store, screenSync, fleet };
}

describe("the host's events in the store", () => {
  it("refreshes the whole tree and all titles once, 120 ms after batches holding a tree change", async () => {
    vi.useFakeTimers();
    const { host, store, screenSync } = setUp();
    await store.getState().refreshTree();
    host.calls.length = 0;
    host.notes.set("c.md", "");
    host.emit("files-changed", { vault: "/fake/channel", changes: [{ path: "Sub", kind: "tree" }] });
    await vi.advanceTimersByTimeAsync(60);
    host.emitFilesChanged(["c.md", ".context/pictures/p.png"]);
    await vi.advanceTimersByTimeAsync(100);
    expect(host.names()).toEqual([]);
    await vi.advanceTimersByTimeAsync(30);
    await vi.waitFor(() => expect(store.getState().tree!.children.map((n) => n.path)).toContain("c.md"), {
      timeout: 10_000,
    });
    expect(host.names().filter((n) => n === "list_note_titles")).toHaveLength(1);
    expect(host.names().filter((n) => n === "list_children")).toHaveLength(1);
    expect(screenSync.handlePicturesChanged).toHaveBeenCalledWith([".context/pictures/p.png"]);
    expect(screenSync.handleLocalFilesChanged).toHaveBeenLastCalledWith([{ path: "c.md", kind: "modified" }]);
  });

  it("patches only the changed titles, and hands another channel's changes and gone folders to the fleet", async () => {
    vi.useFakeTimers();
    const { host, store, fleet } = setUp();
    await store.getState().refreshTitles();
    host.calls.length = 0;
    host.titles.set("a.md", "Alpha");
    host.emitFilesChanged(["a.md"]);
    host.emit("files-changed", { vault: "/other", changes: [{ path: "x.md", kind: "modified" }] });
    host.emit("vault-folder-gone", { vault: "/other", path: "/other" });
    await vi.advanceTimersByTimeAsync(130);
    await vi.waitFor(() => expect(store.getState().titles.find((t) => t.path === "a.md")?.title).toBe("Alpha"), {
      timeout: 10_000,
    });
    expect(host.names()).not.toContain("list_note_titles");
    expect(fleet.handleFilesChanged).toHaveBeenCalledWith("/other", [{ path: "x.md", kind: "modified" }]);
    expect(fleet.handleFolderGone).toHaveBeenCalledWith({ vault: "/other", path: "/other" });
  });

  it("reads no titles for a channel that changed while they were asked for, and leaves nothing unhandled", async () => {
    const { host, store } = setUp();
    host.answer("list_note_titles", () => {
      store.getState().setVault({ ...vaultAt("/fake/other"), key: "/fake/other" });
      throw "vault-mismatch: the channel changed while the call waited";
    });
    await expect(store.getState().refreshTitles()).resolves.toBeUndefined();
    expect(store.getState().titles).toEqual([]);
  });

  it("closes the channel on screen when its folder goes", async () => {
    const { host, store } = setUp();
    host.emit("vault-folder-gone", { vault: "/fake/channel", path: "/fake/channel" });
    await vi.waitFor(() => expect(store.getState().vault).toBeNull());
  });

  it("marks the open note removed when its file goes", async () => {
    const { host, store } = setUp();
    store.setState({ openNote: { path: "a.md", id: "x", title: "a" } });
    host.emitFilesChanged(["a.md"], "removed");
    expect(store.getState().noteRemoved).toBe(true);
  });

  it("takes index-ready only for the open channel's epoch", async () => {
    const { host } = setUp();
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    host.emit("index-ready", { epoch: 7, ok: false });
    expect(info).not.toHaveBeenCalled();
    host.emit("index-ready", { epoch: 1, ok: true });
    expect(info.mock.calls.some(([line]) => String(line).startsWith("[boot] index-ready"))).toBe(true);
  });

  it("reads the titles again at index-ready only when the opening's own read did not already wait for it", async () => {
    const reads = (host: ReturnType<typeof setUp>["host"]) => host.names().filter((n) => n === "list_note_titles");
    const { host, store } = setUp();
    host.emit("index-ready", { epoch: 1, ok: true });
    await vi.waitFor(() => expect(reads(host)).toHaveLength(1));
    // The next opening reads its titles as it opens; its index-ready adds no second read of them.
    store.getState().setVault({ ...vaultAt("/fake/channel"), key: "/fake/channel", epoch: 2 });
    await store.getState().refreshTitles();
    host.calls.length = 0;
    host.emit("index-ready", { epoch: 2, ok: true });
    await new Promise((done) => setTimeout(done, 0));
    expect(reads(host)).toEqual([]);
    // A rebuild asked for later tells of titles that may have changed.
    host.emit("index-ready", { epoch: 2, ok: true });
    await vi.waitFor(() => expect(reads(host)).toHaveLength(1));
  });

  it("tells of a damaged index kept aside, for any channel, in a notice that stays", () => {
    const { host } = setUp();
    const kept = "/else/Work/.context/index.sqlite.damaged-17";
    host.emit("index-set-aside", { vault: "/else/Work", path: "/else/Work", keptAs: kept, historyLost: true });
    host.emit("index-set-aside", {
      vault: "/b",
      path: "/b",
      keptAs: "/b/.context/index.sqlite-wal.damaged-3",
      historyLost: false,
    });
    host.emit("index-set-aside", { vault: "/c" });
    const [lost, whole] = currentNotices().slice(-2);
    expect(lost.text).toMatch(/^The index of “Work” was damaged\. It was kept aside as index\.sqlite\.damaged-17 /);
    expect(lost.text).toContain("could not be kept, with any edits not yet saved");
    expect(lost.ttl).toBe(0);
    expect(whole.text).toContain("index.sqlite-wal.damaged-3");
    expect(whole.text).toMatch(/Nothing else was lost\.$/);
    expect(currentNotices().some((n) => n.text.includes("“c”"))).toBe(false);
  });

  it("puts the opened channel on screen, and raises the close notice only where a tray icon keeps the app running", async () => {
    const { host, store } = setUp();
    host.emit("vault-opened", vaultAt("/else", 4));
    expect(store.getState().vault?.path).toBe("/else");
    // No notification-area icon: closing quits, so the notice would be untrue.
    host.answer("get_open_at_login", () => ({ supported: true, enabled: false, ask: false, tray: false }));
    host.emit("lifecycle:close-notice");
    await vi.waitFor(() => expect(host.names()).toContain("get_open_at_login"));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(closeNoticeShown()).toBe(false);
    host.answer("get_open_at_login", () => ({ supported: true, enabled: false, ask: false, tray: true }));
    host.emit("lifecycle:close-notice");
    await vi.waitFor(() => expect(closeNoticeShown()).toBe(true));
  });

  it("runs the quit flow once for two quit requests, ending with quit_ready", async () => {
    const { host } = setUp();
    host.answer("quit_ready", () => null);
    host.emit("lifecycle:quit-requested");
    host.emit("lifecycle:quit-requested");
    await vi.waitFor(() => expect(host.names()).toContain("quit_ready"), { timeout: 10_000 });
    expect(host.names().filter((n) => n === "quit_ready")).toHaveLength(1);
  });
});
