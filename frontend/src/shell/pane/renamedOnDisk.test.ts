// @vitest-environment node
// The open note of a kept channel renamed on disk: it follows its file only once the file's index
// row has taken the note's id.
import { afterEach, describe, expect, it, vi } from "vitest";
import { createAppStore } from "../../store/appStore";
import { channelHost, vaultAt } from "../../store/testing/testHost";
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
