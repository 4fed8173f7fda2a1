/**
 * What a press on a channel tile of the column does: a channel of the workspace in view is made
 * the active one when signed in (which opens its folder, or offers to download or place it); while
 * signed out, a channel with a folder here opens through its workspace, and any other asks for a
 * sign-in, remembering the channel to open once it succeeds.
 */
import { notify } from "../../bridge/notices";
import type { AppStore } from "../../store/appStoreType";
import { boundFolders } from "../../store/boundFolders";
import { messageOf } from "../../store/folderWork";

export async function openChannelTile(state: AppStore, vaultId: string): Promise<void> {
  const channel = state.vaults.find((v) => v.id === vaultId);
  if (channel === undefined) return;
  if (state.authStatus === "signed-in") return state.setActiveOrganization(channel.orgId, { vaultId });
  if (boundFolders(state.serverUrl)[vaultId] !== undefined) return state.openOrganisation(channel.orgId);
  state.setAuthPrompt("sign-in", { orgId: channel.orgId, vaultId });
}

/** Logs an opening that failed; the store has already said so on the page where it could. */
export function openFailed(error: unknown): void {
  console.warn("[shell] opening from a tile failed", error);
}

/** A kept channel's tile that could not open it says why (its index unwritable, its folder unreadable). */
export function keptOpenFailed(error: unknown): void {
  openFailed(error);
  notify(`This channel's folder couldn't be opened: ${messageOf(error)}`, "error");
}
