/**
 * Notes of other channels: the cross-channel context (who is signed in, the synced channel on
 * screen and the channels this account holds on this computer) and opening a note of another
 * channel, from a link inside a note or a backlink across channels.
 */
import { getNoteMeta } from "../native/commands";
import type { AppState } from "./appStateTypes";
import { boundFolders, boundFoldersStamp, folderOwners } from "./boundFolders";
import type { ChannelActions } from "./channelActionTypes";
import { notify } from "../bridge/notices";

/** A channel with a folder on this computer whose owner is this account (or unknown). */
interface HeldChannel {
  vaultId: string;
  orgId: string;
  name: string;
  orgName: string;
}

export interface CrossChannelContext {
  accountId: string;
  vaultId: string;
  orgId: string;
  held: HeldChannel[];
}

/** The context, only while signed in with a synced channel open; null otherwise. */
export function crossChannelContext(state: AppState): CrossChannelContext | null {
  if (state.authStatus !== "signed-in" || state.session === null || state.vault === null) return null;
  const accountId = state.session.user.id;
  const folders = boundFolders(state.serverUrl);
  const owners = folderOwners(state.serverUrl);
  const openId = Object.keys(folders).find((id) => folders[id] === state.vault!.path);
  const open = state.vaults.find((v) => v.id === openId);
  if (open === undefined) return null;
  const held = state.vaults
    .filter((v) => {
      const folder = folders[v.id];
      const owner = folder === undefined ? undefined : (owners[folder] ?? null);
      return owner === null || owner === accountId;
    })
    .map((v) => ({ vaultId: v.id, orgId: v.orgId, name: v.name, orgName: v.orgName }));
  return { accountId, vaultId: open.id, orgId: open.orgId, held };
}

/** What the context's text was last made from, and that text. */
let lastText: { from: unknown[]; text: string } | null = null;

/**
 * The context as JSON text, for a selector run at every change of the store: made again only when
 * the state it reads or the stored folders and owners changed since it was last made.
 */
export function crossChannelContextText(state: AppState): string {
  if (state.authStatus !== "signed-in" || state.session === null || state.vault === null) return "null";
  const from = [state.session, state.vault, state.vaults, state.serverUrl, boundFoldersStamp()];
  if (lastText !== null && from.every((part, i) => part === lastText!.from[i])) return lastText.text;
  lastText = { from, text: JSON.stringify(crossChannelContext(state)) };
  return lastText.text;
}

export interface CrossChannelActions {
  /** Opens `path` of the channel `vaultId`: here, after switching to it, or says why it can't. */
  openNoteInChannel(target: { vaultId: string; path: string }): Promise<void>;
}

type Switcher = { setActiveOrganization?(orgId: string, options?: { vaultId?: string }): Promise<void> };

export interface CrossChannelStoreContext {
  get(): AppState & ChannelActions & Switcher;
}

/** Builds the cross-channel actions over the store's `get`. */
export function crossChannelActions({ get }: CrossChannelStoreContext): CrossChannelActions {
  return {
    async openNoteInChannel({ vaultId, path }) {
      const context = crossChannelContext(get());
      if (context === null) {
        notify("That note is in another channel. Open that channel to read it.", "neutral");
        return;
      }
      if (vaultId === context.vaultId) {
        await get().openNoteByPath(path);
        return;
      }
      const channel = context.held.find((c) => c.vaultId === vaultId);
      if (channel === undefined) {
        const name = get().vaults.find((v) => v.id === vaultId)?.name;
        notify(
          name
            ? `That note is in ${name}, which isn't on this computer yet`
            : "That note is in a channel that isn't on this computer yet",
          "neutral",
        );
        return;
      }
      await get().setActiveOrganization?.(channel.orgId, { vaultId });
      const after = crossChannelContext(get());
      if (after === null || after.vaultId !== vaultId || after.accountId !== context.accountId) return;
      const meta = await getNoteMeta(path).catch(() => null);
      if (meta !== null && meta !== undefined) await get().openNoteByPath(path);
      else notify("That note is not on this computer yet. Try again once the channel has synced.", "neutral");
    },
  };
}
