/**
 * The locks of the channel on screen: its shares with permission `locked` (and the `denied` and
 * `edit` ones beside them), read from the server, made and revoked; and the shares of one folder or
 * note, which the share dialog lists, makes and revokes. Only a synced channel with a server id has
 * any.
 */
import { createShare, listShares, listVaultShares, revokeShare as revokeOnServer } from "../server/endpoints";
import { principalIdOf, principalTypeOf } from "../server/records";
import type { ServerClient } from "../server/serverClient";
import type { AppState } from "./appStateTypes";

export interface LockActions {
  refreshLocks(): Promise<void>;
  /** Locks a resource for one user, or for the whole workspace without one. */
  createLock(resourceType: string, resourceId: string, userId: string | null): Promise<void>;
  removeLock(shareId: string): Promise<void>;
  /** The shares of one folder or note. */
  itemShares(resourceType: string, resourceId: string): Promise<ItemShare[]>;
  /** Gives one person `permission` on a folder or note; answers the share the server made. */
  shareItem(resourceType: string, resourceId: string, userId: string, permission: string): Promise<ItemShare>;
  revokeShare(shareId: string): Promise<void>;
}

/** A share as the server sends it; `effectivePermission` only in the answer to a new share. */
export interface ItemShare {
  id: string;
  principalType: string;
  principalId: string | null;
  permission: string;
  effectivePermission?: string;
}

const text = (v: unknown) => (typeof v === "string" ? v : null);

/** A server share read leniently: snake-case keys too, a missing principal type meaning a person. */
function itemShareOf(value: unknown): ItemShare {
  const r = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  const effective = text(r.effectivePermission ?? r.effective_permission);
  return {
    id: text(r.id) ?? "",
    principalType: principalTypeOf(r),
    principalId: principalIdOf(r) || null,
    permission: text(r.permission) ?? "",
    ...(effective === null ? {} : { effectivePermission: effective }),
  };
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
  const signedIn = () => {
    const client = ctx.client();
    if (client === null) throw new Error("This channel isn't synced yet.");
    return client;
  };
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
      await revokeOnServer(signedIn(), shareId);
      await actions.refreshLocks();
    },

    async itemShares(resourceType, resourceId) {
      return (await listShares(signedIn(), resourceType, resourceId)).map(itemShareOf);
    },

    async shareItem(resourceType, resourceId, userId, permission) {
      const made = await createShare(signedIn(), {
        resourceType,
        resourceId,
        principalType: "user",
        principalId: userId,
        permission,
      });
      return itemShareOf(made);
    },

    async revokeShare(shareId) {
      await revokeOnServer(signedIn(), shareId);
    },
  };
  return actions;
}
