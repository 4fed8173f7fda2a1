// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import type { SyncFailures } from "../sync/channelSyncSession";
import { createAppStore } from "./appStore";
import { syncCommandActions, type SyncCommandSync } from "./syncCommands";

const NOT_SYNCING = "sync is not enabled for this channel";

vi.mock("../native/commands", () => ({
  getNoteMeta: vi.fn(async (path: string) =>
    path === "Untitled.md" ? { title: "", id: "" } : { title: "Plan", id: "n1" },
  ),
}));

describe("the store's sync commands", () => {
  it("refuse on a store whose channel does not sync", async () => {
    const store = createAppStore();
    await expect(store.getState().syncNow()).rejects.toThrow(NOT_SYNCING);
    await expect(store.getState().resetNoteHistory("d1")).rejects.toThrow(NOT_SYNCING);
  });

  it.each<[string, Partial<SyncCommandSync>]>([
    ["sync is off", { isEnabled: () => false }],
    ["the sync has no such commands", { isEnabled: () => true, retrySync: undefined, resetNoteHistory: undefined }],
  ])("refuse and send nothing when %s", async (_, overrides) => {
    const sync = {
      isEnabled: () => true,
      retrySync: vi.fn(),
      resetNoteHistory: vi.fn(async () => ({ bytesFreed: 1 })),
      ...overrides,
    };
    const actions = syncCommandActions({ screenSync: sync });
    await expect(actions.syncNow()).rejects.toThrow(NOT_SYNCING);
    await expect(actions.resetNoteHistory("d1")).rejects.toThrow(NOT_SYNCING);
    if (sync.retrySync) expect(sync.retrySync).not.toHaveBeenCalled();
    if (sync.resetNoteHistory) expect(sync.resetNoteHistory).not.toHaveBeenCalled();
  });

  it("pass a synced channel's commands on, with the session's answer and refusal", async () => {
    const sync = {
      isEnabled: () => true,
      retrySync: vi.fn(),
      resetNoteHistory: vi.fn(async (docId: string) => {
        if (docId === "nope") throw new Error("no note is mapped to nope");
        return { bytesFreed: 2048 };
      }),
    };
    const actions = syncCommandActions({ screenSync: sync });
    await actions.syncNow();
    expect(sync.retrySync).toHaveBeenCalledTimes(1);
    expect(await actions.resetNoteHistory("d1")).toEqual({ bytesFreed: 2048 });
    await expect(actions.resetNoteHistory("nope")).rejects.toThrow("no note is mapped to nope");
  });

  it("registers a note again with its title and id, then sends it; a refusal names the newest reason for that path", async () => {
    const failures: SyncFailures = { registry: [{ kind: "note", path: "Plan.md", reason: "an old one" }], content: [] };
    const registerNote = vi.fn(async (path: string) => {
      if (path === "Plan.md") return "d9";
      failures.registry.push({ kind: "note", path: "Other.md", reason: "not this one" });
      failures.registry.push({ kind: "note", path, reason: "the folder is locked" });
      return null;
    });
    const sync = {
      isEnabled: () => true,
      retryDoc: vi.fn(),
      syncFailures: () => failures,
      registry: () => ({ registerNote }),
    };
    const actions = syncCommandActions({ screenSync: sync });
    expect(await actions.reregisterNote("Plan.md", 3)).toBe("d9");
    expect(registerNote).toHaveBeenCalledWith("Plan.md", "Plan", "n1");
    expect(sync.retryDoc).toHaveBeenCalledWith("d9");
    await expect(actions.reregisterNote("Untitled.md", 3)).rejects.toThrow(
      "This note couldn't be registered: the folder is locked.",
    );
    expect(registerNote).toHaveBeenLastCalledWith("Untitled.md", "Untitled", null);
    registerNote.mockResolvedValueOnce(null);
    await expect(actions.reregisterNote("Plan.md", 3)).rejects.toThrow(
      "This note couldn't be registered: the channel isn't reconciled with the server yet. Try again once the connection is back.",
    );
    expect(sync.retryDoc).toHaveBeenCalledTimes(1);
  });

  it("lets go of the dead mapping of a note left on disk before registering it again", async () => {
    const order: string[] = [];
    const registry = {
      forgetNote: (docId: string) => order.push(`forget ${docId}`),
      registerNote: async (path: string) => (order.push(`register ${path}`), "d2"),
    };
    const failures: SyncFailures = {
      registry: [{ kind: "orphan", path: "Plan.md", docId: "d1", reason: "deleted on the server" }],
      content: [],
    };
    const sync = { isEnabled: () => true, retryDoc: vi.fn(), syncFailures: () => failures, registry: () => registry };
    expect(await syncCommandActions({ screenSync: sync }).reregisterNote("Plan.md", 3)).toBe("d2");
    expect(order).toEqual(["forget d1", "register Plan.md"]);
    expect(sync.retryDoc).toHaveBeenCalledWith("d2");
  });
});
