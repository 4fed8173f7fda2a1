import { describe, expect, it, vi } from "vitest";
import { createAppStore } from "./appStore";
import { syncCommandActions, type SyncCommandSync } from "./syncCommands";

const NOT_SYNCING = "sync is not enabled for this channel";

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
});
