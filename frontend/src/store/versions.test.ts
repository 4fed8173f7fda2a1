// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { idleScreenSync, type ChannelRegistry } from "./syncParts";
import { storeOnStandin, type StoreOnStandin } from "./testing/storeOnStandin";
import { NEEDS_SYNC, NO_NOTE_OPEN } from "./versions";

let run: StoreOnStandin | undefined;
afterEach(async () => {
  await run?.stop();
  run = undefined;
});

const ids = (list: unknown) => (list as { id: string }[]).map((v) => v.id);

describe("note versions against the stand-in", () => {
  it("lists, previews and restores a version; the server copy holds the old text again", async () => {
    run = await storeOnStandin();
    const { store, standin, docId } = run;
    standin.docs.setText(docId, "first draft");
    await store.getState().openVersionPanel(docId);
    const [first] = ids(store.getState().noteVersions);
    standin.docs.setText(docId, "second draft");
    await store.getState().openVersionPanel(docId);
    expect(ids(store.getState().noteVersions)).toHaveLength(2);
    expect(ids(store.getState().noteVersions)[1]).toBe(first);

    await store.getState().previewVersion(first);
    expect(store.getState().versionPreview).toEqual({ versionId: first, content: "first draft" });

    await store.getState().revertToVersion(first);
    expect(standin.docs.text(docId)).toBe("first draft");
    expect(store.getState().versionPreview).toBeNull();
    expect(ids(store.getState().noteVersions)).toHaveLength(3);
  });

  it("shows only the list of the note whose panel was opened last", async () => {
    run = await storeOnStandin();
    const { store, standin, docId, vaultId } = run;
    const other = standin.state.addNote({ vaultId, relPath: "b.md" }).docId;
    standin.docs.setText(docId, "in a");
    standin.docs.setText(other, "in b");
    standin.faults.set(`GET /api/notes/${docId}/versions`, { delayMs: 300 });
    const slow = store.getState().openVersionPanel(docId);
    await store.getState().openVersionPanel(other);
    await slow;
    expect(store.getState().versionPanelDocId).toBe(other);
    await store.getState().previewVersion(ids(store.getState().noteVersions)[0]);
    expect(store.getState().versionPreview).toMatchObject({ content: "in b" });
  });

  it("gives an empty list when the listing fails", async () => {
    run = await storeOnStandin();
    const { store, standin, docId } = run;
    standin.faults.set(`GET /api/notes/${docId}/versions`, { status: 500 });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await store.getState().openVersionPanel(docId);
    expect(store.getState().noteVersions).toEqual([]);
  });
});

describe("channel checkpoints against the stand-in", () => {
  it("makes, reverts (after confirming the deletes) and deletes a checkpoint, then asks for a pull", async () => {
    const pulls: string[] = [];
    const registry = { requestPull: (reason: string) => pulls.push(reason) } as unknown as ChannelRegistry;
    run = await storeOnStandin({ screenSync: { ...idleScreenSync(), registry: () => registry } });
    const { store, standin, docId, vaultId } = run;
    standin.docs.setText(docId, "kept");
    await store.getState().createCheckpoint("  Before the rewrite  ");
    const [made] = store.getState().checkpoints as { id: string; label: string }[];
    expect(made.label).toBe("Before the rewrite");

    standin.docs.setText(docId, "rewritten");
    const later = standin.state.addNote({ vaultId, relPath: "later.md" }).docId;
    await expect(store.getState().revertVaultToCheckpoint(made.id)).rejects.toMatchObject({
      status: 409,
      body: { code: "revert_confirm_deletes", wouldDelete: 1 },
    });
    expect(standin.docs.text(docId)).toBe("rewritten");

    expect(await store.getState().revertVaultToCheckpoint(made.id, { confirmDeletes: true })).toEqual({
      changed: 1,
      restored: 0,
      removed: 1,
    });
    expect(standin.docs.text(docId)).toBe("kept");
    expect(standin.state.notes.has(later)).toBe(false);
    expect(pulls).toEqual(["revert"]);

    await store.getState().deleteCheckpoint(made.id);
    expect(store.getState().checkpoints).toEqual([]);
  });
});

describe("refusals", () => {
  it.each([
    ["createCheckpoint", NEEDS_SYNC],
    ["deleteCheckpoint", NEEDS_SYNC],
    ["revertVaultToCheckpoint", NEEDS_SYNC],
    ["revertToVersion", NO_NOTE_OPEN],
  ] as const)("%s refuses with %j", async (action, text) => {
    run = await storeOnStandin();
    run.store.setState({ syncEnabled: false });
    await expect(run.store.getState()[action]("x")).rejects.toThrow(text);
  });

  it("without sync the panel lists nothing and there are no checkpoints", async () => {
    run = await storeOnStandin();
    const { store, docId } = run;
    store.setState({ syncEnabled: false });
    await store.getState().openVersionPanel(docId);
    await store.getState().refreshCheckpoints();
    expect([store.getState().noteVersions, store.getState().checkpoints]).toEqual([[], null]);
  });
});
