/**
 * The locks of the channel on screen: its shares with permission `locked` (and the `denied` and
 * `edit` ones beside them), read from the server, made and revoked. Only a synced channel with a
 * server id has any.
 */
import { createShare, listVaultShares, revokeShare } from "../server/endpoints";
import type { ServerClient } from "../server/serverClient";
import type { AppState } from "./appState";

export interface LockActions {
  refreshLocks(): Promise<void>;
  /** Locks a resource for one user, or for the whole workspace without one. */
  createLock(resourceType: string, resourceId: string, userId: string | null): Promise<void>;
  removeLock(shareId: string): Promise<void>;
}

export interface LockContext {
  set(partial: Partial<AppState>): void;
  get(): AppState;
  /** The active account's client, when one is signed in. */
  client(): ServerClient | null;
  /** The server id of the channel on screen, when it is synced. */
  channelId(): string | null;
}

export function lockActions(ctx: LockContext): LockActions {
  const { set, get } = ctx;
  const actions: LockActions = {
    async refreshLocks() {
      const client = ctx.client();
      const vaultId = ctx.channelId();
      if (client === null || vaultId === null || !get().syncEnabled) return;
      try {
        const shares = await listVaultShares(client, vaultId);
        set({
          locks: shares.filter((s) => s.permission === "locked"),
          denies: shares.filter((s) => s.permission === "denied"),
          lifts: shares.filter((s) => s.permission === "edit"),
        });
      } catch (error) {
        console.warn("[locks] refresh failed", error);
        set({ locks: [], denies: [], lifts: [] });
      }
    },

    async createLock(resourceType, resourceId, userId) {
      const client = ctx.client();
      const vaultId = ctx.channelId();
      if (client === null || vaultId === null) throw new Error("This channel isn't synced yet.");
      const orgId = get().vaults.find((v) => v.id === vaultId)?.orgId;
      await createShare(client, {
        resourceType,
        resourceId,
        principalType: userId === null ? "org" : "user",
        principalId: userId ?? orgId,
        permission: "locked",
      });
      await actions.refreshLocks();
    },

    async removeLock(shareId) {
      const client = ctx.client();
      if (client === null) throw new Error("This channel isn't synced yet.");
      await revokeShare(client, shareId);
      await actions.refreshLocks();
    },
  };
  return actions;
}
