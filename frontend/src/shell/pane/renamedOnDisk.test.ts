// @vitest-environment node
// The open note of a kept channel renamed on disk: it follows its file only once the file's index
// row has taken the note's id.
import { afterEach, describe, expect, it, vi } from "vitest";
import { createAppStore } from "../../store/appStore";
import { channelHost, vaultAt } from "../../store/testing/testHost";
import { afterPaneDraws, paneOpening } from "../../store/paneDrawing";
import { followRenamesOnDisk } from "./renamedOnDisk";

let uninstall: (() => void) | undefined;
afterEach(() => {
  uninstall?.();
  vi.restoreAllMocks();
});

async function renamedWhileOpen(rebind: "kept" | "refused") {
  const host = channelHost({ notes: { "Projects/Plan.md": "# Plan\n" } });
  uninstall = host.install();
  const rebound: unknown[] = [];
  if (rebind === "kept") host.answer("rebind_note_id", (a) => void rebound.push(a.docId));
  else host.refuse("rebind_note_id", "the index is busy");
  const store = createAppStore();
  store.getState().setVault(vaultAt("/fake/channel"));
  store.setState({
    openFolderIsSynced: false,
    openNote: { path: "Projects/Plan.md", id: "note-1", title: "Plan" },
    openTabs: ["Projects/Plan.md"],
  });
  const follow = followRenamesOnDisk(store, (path) => (path === "Projects/Plan.md" ? ["# Plan\n", "# Plan\nx"] : null));
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
  host.notes.delete("Projects/Plan.md");
  host.notes.set("Archive/Plan.md", "# Plan\n");
  follow([
    { path: "Projects/Plan.md", kind: "removed" },
    { path: "Archive/Plan.md", kind: "modified" },
  ]);
  await vi.waitFor(() => expect(host.names()).toContain("rebind_note_id"));
  await new Promise((settle) => setTimeout(settle, 0));
  return { store, rebound };
}

describe("the open note renamed on disk", () => {
  it("follows its file once the file's row keeps the note's id", async () => {
    const { store, rebound } = await renamedWhileOpen("kept");
    await vi.waitFor(() => expect(store.getState().openNote?.path).toBe("Archive/Plan.md"));
    expect(store.getState().openTabs).toEqual(["Archive/Plan.md"]);
    expect(rebound).toEqual(["note-1"]);
  });

  it("stays where it is when the file's row could not take the note's id", async () => {
    const { store } = await renamedWhileOpen("refused");
    expect(store.getState().openNote).toMatchObject({ path: "Projects/Plan.md", id: "note-1" });
    expect(store.getState().openTabs).toEqual(["Projects/Plan.md"]);
  });
});

describe("the open note's hash", () => {
  // The hash its opening had from the host stands for the file until a change comes; a change
  // before the note shows makes it ask again.
  it.each([
    ["is the one its opening asked for", false, 1],
    ["is asked again when a change came before the note showed", true, 2],
  ])("%s, and finds the note's file by it once renamed", async (_name, changedMeanwhile, asked) => {
    const host = channelHost({ notes: { "Projects/Plan.md": "# Plan\n" }, keptHere: true });
    uninstall = host.install();
    const hashes = new Map([
      ["Projects/Plan.md", "h-plan"],
      ["Archive/Plan.md", "h-plan"],
    ]);
    host.answer("get_note_meta", (a) => {
      const path = String(a.path);
      return host.notes.has(path) ? { id: `id:${path}`, path, title: "Plan", sha256: hashes.get(path) } : null;
    });
    host.answer("rebind_note_id", () => null);
    const store = createAppStore();
    store.getState().setVault(vaultAt("/fake/channel"));
    store.setState({ openFolderIsSynced: false });
    // The editor knows no text of it: only the index's hash can find where it went.
    const follow = followRenamesOnDisk(store, () => null);
    vi.spyOn(console, "info").mockImplementation(() => {});
    const pane = paneOpening("Projects/Plan.md");
    await store.getState().openNoteByPath("Projects/Plan.md");
    if (changedMeanwhile) follow([{ path: "Other.md", kind: "modified" }]);
    pane.drawn();
    // The hash is taken in turn after the frame that paints the note, before the rename below.
    await afterPaneDraws("Projects/Plan.md", 1_000);
    await vi.waitFor(() => expect(host.names().filter((n) => n === "get_note_meta")).toHaveLength(asked));
    host.notes.delete("Projects/Plan.md");
    host.notes.set("Archive/Plan.md", "# Plan, edited elsewhere\n");
    follow([
      { path: "Projects/Plan.md", kind: "removed" },
      { path: "Archive/Plan.md", kind: "modified" },
    ]);
    await vi.waitFor(() => expect(store.getState().openNote?.path).toBe("Archive/Plan.md"));
  });
});
