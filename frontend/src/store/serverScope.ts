/**
 * What the store's server-side actions work with: an account's REST client, the server id of the
 * channel on screen and whether sync is on for it.
 */
import type { ServerClient } from "../server/serverClient";
import type { AppState } from "./appStateTypes";
import { boundFolders } from "./boundFolders";
import type { AccountManager } from "./syncParts";

export interface ServerScope {
  /** The client of the account with this key, else the active account's; null when none is held. */
  client(accountKey?: string | null): ServerClient | null;
  /** The server id of the channel on screen (its `serverVaultId`, else the channel its folder is bound to), or null. */
  channelId(): string | null;
  /** True while sync is on for the channel on screen. */
  syncOn(): boolean;
}

/** The scope over the store's state and the account manager. */
export function serverScope(get: () => AppState, accounts: AccountManager): ServerScope {
  return {
    client(accountKey) {
      const held = accountKey ? accounts.accounts().find((a) => a.key === accountKey) : undefined;
      return (held ?? accounts.activeAccount())?.client ?? null;
    },
    channelId: () => channelIdOnScreen(get()),
    syncOn: () => get().syncEnabled,
  };
}

/** The server id of the channel on screen: its `serverVaultId`, else the channel its folder is bound to; or null. */
export function channelIdOnScreen(state: AppState): string | null {
  const { vault, serverUrl } = state;
  const id = vault?.serverVaultId;
  if (typeof id === "string" && id !== "") return id;
  if (!vault) return null;
  const bound = Object.entries(boundFolders(serverUrl)).find(([, path]) => path === vault.path);
  return bound?.[0] ?? null;
}

/** An error's message (a thrown text as it is). */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}
