/**
 * The store's actions for the channel on screen, put together: setting the channel on screen
 * (what a new channel resets and reads first) here, and the parts beside it: the tree's listings
 * (`channelTree`), the index's titles, tags and backlinks (`channelIndex`), opening notes
 * (`noteOpening`), making and renaming them (`noteMaking`, `noteRenaming`), the tabs and closing
 * (`noteTabs`), the views' requests (`screenRequests`), the items' colours and order
 * (`channelColours`), and the sync indicators (`syncIndicators`) with the screen pacing that
 * batches them during a large sync run (`screenPacing`). Its type is in `channelActionTypes.ts`.
 *
 * Every action that awaits the host first takes the channel it works for (its vault scope: key and
 * epoch) and checks after each await that the same channel is still on screen; an answer for a
 * channel that has left is dropped. Host calls carry the epoch as their guard, so the host itself
 * refuses a stale call with "vault-mismatch", which these actions end on silently.
 */
import { peekVaultStamp } from "../native/commands";
import { sendFileTypesOnOpen } from "./fileTypeSending";
import { setCurrentVaultKey } from "../native/vaultKey";
import { readItemColours, readItemOrder } from "../rules/itemColours";
import { channelReset } from "./appState";
import type { AppState, OpenVault } from "./appStateTypes";
import { finishKeptRewrites } from "./keptLinks";
import { paceRunner } from "../sync/paceRunner";
import type { ChannelActions, ChannelContext } from "./channelActionTypes";
import { channelScope, sameChannel } from "./channelScope";
import { screenPacing } from "./screenPacing";
import { noteMaking, notesMadeHere } from "./noteMaking";
import { channelTree } from "./channelTree";
import { channelIndex } from "./channelIndex";
import { noteOpening } from "./noteOpening";
import { noteRenaming } from "./noteRenaming";
import { noteTabs } from "./noteTabs";
import { screenRequests } from "./screenRequests";
import { channelColours } from "./channelColours";
import { syncIndicators } from "./syncIndicators";

/** Builds the channel actions over the store's `set` and `get`. */
export function channelActions(ctx: ChannelContext): ChannelActions {
  const { set, get } = ctx;
  const pacer = ctx.pacer ?? paceRunner();
  const scope = channelScope(get);
  const made = notesMadeHere();
  const screen = screenPacing(get, pacer);
  const { resetPacing } = screen;
  const tree = channelTree(ctx, scope, screen);
  const { readTopAhead, relistAfterTypes } = tree;
  // The titles' patches wait for a note opening meanwhile; an opening by a title entry merges it.
  const index = channelIndex(ctx, scope, screen, () => opening.settled());
  const opening = noteOpening(ctx, scope, made, index.mergeIntoTitles);
  // The identity record read as the channel came on screen, for the opening that set it there.
  let stampRead: { vault: OpenVault; record: Promise<unknown> } | null = null;

  const actions: ChannelActions = {
    setVault(vault) {
      const before = get().vault;
      // The host's `vault-opened` repeats the answer an open already put on screen.
      if (before !== null && vault !== null && sameChannel(before, vault)) return;
      const otherFolder = before?.path !== vault?.path;
      setCurrentVaultKey(vault?.key ?? null);
      sendFileTypesOnOpen(vault, relistAfterTypes);
      if (vault !== null) readTopAhead(vault);
      resetPacing();
      const changes: Partial<AppState> = { vault };
      if (otherFolder || vault === null) {
        Object.assign(changes, channelReset(), {
          tree: null,
          titles: [],
          tags: [],
          backlinks: [],
          openNote: null,
          noteRemoved: false,
          noteRemovedSynced: false,
          noteRemovedByTeammate: null,
        });
      }
      if (vault !== null) {
        changes.itemColors = readItemColours(vault.path);
        changes.itemOrder = readItemOrder(vault.path);
      } else {
        changes.itemColors = {};
        changes.itemOrder = {};
      }
      set(changes);
      if (vault !== null && otherFolder) {
        void finishKeptRewrites(vault.path, vault.epoch);
        // Whether the folder is synced: its identity record names a workspace. An opening that
        // knows already (a channel's folder, whose record may still be on its way) has said so.
        const record = peekVaultStamp(vault.path).catch(() => null);
        stampRead = { vault, record };
        void record.then((stamp) => {
          if (get().vault !== vault || get().openFolderIsSynced !== null) return;
          const read = (stamp ?? {}) as { organizationId?: unknown };
          set({ openFolderIsSynced: typeof read.organizationId === "string" && read.organizationId !== "" });
        });
      }
    },

    openedStamp(vault) {
      // The host's `vault-opened` may have set the channel on screen first, as an object of its own.
      if (stampRead !== null && sameChannel(stampRead.vault, vault)) return stampRead.record;
      return peekVaultStamp(vault.path).catch(() => null);
    },

    ...channelColours(ctx),
    ...tree.actions,
    ...index.actions,
    ...opening.actions,
    ...noteMaking(ctx, scope, made),
    ...screenRequests(ctx),
    ...noteRenaming(ctx, scope, made),
    ...noteTabs(ctx),
    ...syncIndicators(ctx, screen),
  };
  return actions;
}
