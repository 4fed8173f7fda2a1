/**
 * Switching to a workspace and its channel: choosing the channel, opening its folder here (bound,
 * found again, kept when access was lost, or moved) or else raising the folder prompts or the
 * download offer, making the workspace active on the server and starting sync; and downloading a
 * channel, which is a switch to it. A switch takes a new number; every step after an await stops
 * when a newer switch began. May call the channel choice and folder readers, the folder prompts,
 * the moved-folder search and the store's opening actions (applyVaultFolder, enableSyncForVault,
 * refreshVault).
 */
import { folderExists } from "../native/commands";
import { getSession, setActiveOrganization as setActiveOrganizationOnServer } from "../server/endpoints";
import { channelReset } from "./appState";
import { channelChoice } from "./channelChoice";
import { folderFinding, type Channel } from "./channelFolderFinding";
import { offerChannelDownload, raiseVaultFolderPrompt, raiseWorkspaceFolderPrompt } from "./folderPrompts";
import { workspaceFolderOf } from "./folderLookups";
import { serverMap } from "./folderRecords";
import { clientOf, homeShown, messageOf, serverOf, userIdOf, type FolderWork } from "./folderWork";
import { notify } from "../bridge/notices";
import { knownChannels } from "./knownChannels";
import { announceMoved, findMovedFolder } from "./movedFolders";
import { placementFor } from "./placement";
import { closeOnScreen } from "./screenClose";

export interface SetActiveOptions {
  vaultId?: string | null;
  seedIfEmpty?: boolean;
  download?: boolean;
}

/** The store actions that switch workspaces. */
export interface SwitchActions {
  setActiveOrganization(orgId: string, options?: SetActiveOptions): Promise<void>;
  downloadVault(vaultId: string): Promise<void>;
}

/** Builds the switch actions over the shared folder work. */
export function switchActions(w: FolderWork): SwitchActions {
  const { set, get, accounts } = w;
  const { orgNameOf, isGuest, chooseChannel, canSeeChannels } = channelChoice(w);
  const { folderOfChannel, heldByOther, rediscover, keptWhenLost } = folderFinding(w);
  let switches = 0;

  /** Makes the workspace active on the server and takes the new session. */
  async function activateOnServer(orgId: string): Promise<void> {
    const client = clientOf(w);
    await setActiveOrganizationOnServer(client, orgId);
    const session = await getSession(client);
    if (session !== null) set({ session });
  }

  /**
   * True when opening `channel` can only go on by asking for its workspace's folder: no folder of
   * the channel is bound, found again or kept here, and none is recorded for the workspace.
   */
  async function asksWorkspaceFolderFirst(
    orgId: string,
    channel: Channel,
    options: SetActiveOptions,
  ): Promise<boolean> {
    if (heldByOther(channel) !== null || folderOfChannel(channel) !== null) return false;
    if ((await workspaceFolderOf(w, orgId)) !== null) return false;
    const removed = serverMap("context.removedHere", serverOf(w))[channel.id] !== undefined;
    if (!options.download && !removed && (await rediscover(channel)) !== null) return false;
    return removed || (await keptWhenLost(channel)) === null;
  }

  /** Opens a folder found for the channel; a failure raises the channel-folder prompt. */
  async function openFound(orgId: string, channel: Channel, path: string, logLine: string): Promise<boolean> {
    try {
      await get().applyVaultFolder(orgId, path, { vaultId: channel.id, deferSync: true });
      void get()
        .enableSyncForVault({ background: true })
        .catch((error) => console.warn("[sync] enable after switch failed", error));
      return true;
    } catch (error) {
      console.warn(logLine, error);
      raiseVaultFolderPrompt(w, channel, {
        reason: { text: `This channel's folder couldn't be opened: ${messageOf(error)}`, path, moved: false },
      });
      return false;
    }
  }

  return {
    async setActiveOrganization(orgId, options = {}) {
      const turn = ++switches;
      const current = () => turn === switches;
      const server = serverOf(w);
      const before = get().vault;
      const beforeOrg = localStorage.getItem("context.lastVault");
      const beforeChannel = localStorage.getItem("context.lastVaultId");
      let chosen = chooseChannel(orgId, options.vaultId);
      set({
        pendingChannelDownload: null,
        connectAiOffer: null,
        joinOrCreate: null,
        switchingVault: { orgId, name: chosen?.name ?? orgNameOf(orgId) ?? "" },
      });
      let opened = false;
      let syncStarted = false;
      try {
        await w.renames.idle();
        if (!current()) return;
        if (before !== null && chosen !== null && (await asksWorkspaceFolderFirst(orgId, chosen, options))) {
          // The channel on screen stays open and syncing while the question is up: cancelling it
          // leaves everything as it was, and an answer opens the workspace again from the start.
          if (current())
            await raiseWorkspaceFolderPrompt(
              w,
              orgId,
              { vaultId: chosen.id, seedIfEmpty: options.seedIfEmpty ?? false, download: options.download ?? false },
              { previousOrgId: null, previousVaultId: null },
            );
          return;
        }
        w.disableSync();
        set({ ...channelReset(), folderHeldBy: null });

        const owner = chosen === null ? null : heldByOther(chosen);
        if (chosen !== null && owner !== null) {
          closeOnScreen(w);
          const account = accounts.accounts().find((a) => a.userId === owner);
          set({
            syncEnabled: false,
            pendingVaultFolder: null,
            folderHeldBy: {
              vaultId: chosen.id,
              vaultName: chosen.name,
              orgId,
              ownerKey: account?.key ?? null,
              ownerEmail: account?.email ?? null,
              ownerStatus: account?.status ?? null,
            },
          });
          await activateOnServer(orgId);
          if (current()) void get().refreshVault();
          return;
        }

        const folder = chosen === null ? null : folderOfChannel(chosen);
        const exists = folder !== null && (await folderExists(folder).catch(() => false)) === true;
        if (!current()) return;
        let openError: unknown = null;
        if (exists && chosen !== null) {
          try {
            await get().applyVaultFolder(orgId, folder, { deferSync: true, vaultId: chosen.id });
            opened = true;
            if (current()) set({ switchingVault: null });
          } catch (error) {
            openError = error;
          }
        }
        if (!current()) return;

        await activateOnServer(orgId);
        if (!current()) return;
        if (opened) {
          void get().refreshVault();
          syncStarted = true;
          void get()
            .enableSyncForVault({ background: true, seedIfEmpty: options.seedIfEmpty })
            .catch((error) => console.warn("[sync] enable after switch failed", error));
          return;
        }

        await get().refreshVault();
        if (!current()) return;
        chosen ??= chooseChannel(orgId, options.vaultId);
        const previous = {
          previousOrgId: beforeOrg === orgId && before === null ? null : beforeOrg,
          previousVaultId: beforeChannel !== chosen?.id ? beforeChannel : null,
        };

        if (exists && openError !== null && chosen !== null) {
          console.warn("[vault] bound folder failed to open", openError);
          raiseVaultFolderPrompt(w, chosen, {
            ...previous,
            reason: {
              text: `This channel's folder couldn't be opened: ${messageOf(openError)}`,
              path: folder,
              moved: false,
            },
          });
          return;
        }

        if (chosen !== null) {
          const removed = serverMap("context.removedHere", server)[chosen.id] !== undefined;
          // A bound folder that went missing is looked for as a moved folder (below), which also
          // moves its stored paths; rediscovery is for a channel with no folder bound here.
          const found = options.download || removed || folder !== null ? null : await rediscover(chosen);
          if (!current()) return;
          if (found !== null) {
            opened = await openFound(orgId, chosen, found, "[vault] rediscovered folder failed to open");
            syncStarted = opened;
            return;
          }
          const kept = folder === null && !removed ? await keptWhenLost(chosen) : null;
          if (!current()) return;
          if (kept !== null) {
            await get().applyVaultFolder(orgId, kept, { deferSync: true });
            opened = true;
            // Nothing starts syncing until the review is answered.
            set({ rejoinReviewFor: chosen.id, syncStarting: false });
            get().requestSettings("general");
            notify(
              `This computer's copy of ${chosen.name}, kept when you lost access, is open. Review what rejoining would add, change and delete: nothing is sent until you choose.`,
              "neutral",
              { ttl: 0 },
            );
            return;
          }
          if (folder !== null) {
            const answer = await findMovedFolder(w, chosen, folder);
            if (!current()) return;
            if (answer.kind === "away") {
              closeOnScreen(w);
              notify(
                `${chosen.name}'s folder is on a disk that isn't connected. It syncs again when the disk is back.`,
                "neutral",
              );
              return;
            }
            if (answer.kind === "found") {
              opened = await openFound(orgId, chosen, answer.path, "[vault] the folder found again failed to open");
              syncStarted = opened;
              if (opened && answer.path !== folder) announceMoved(chosen.name, folder, answer.path);
              return;
            }
            raiseVaultFolderPrompt(w, chosen, {
              ...previous,
              reason: {
                text: `${chosen.name}'s folder is no longer there: it was at ${homeShown(folder)}. If you renamed or moved it, choose it with Find it…; nothing is downloaded or deleted meanwhile.`,
                path: folder,
                moved: true,
              },
            });
            return;
          }
        }

        if (chosen === null) {
          const orgName = orgNameOf(orgId) ?? "";
          const guest = isGuest(orgId);
          const sees = guest ? await canSeeChannels(orgId) : "yes";
          if (!current()) return;
          if (guest && sees === "no") {
            raiseVaultFolderPrompt(
              w,
              { id: "", orgId, name: "", orgName, access: "view" },
              { ...previous, nothingShared: true },
            );
            return;
          }
          if ((await workspaceFolderOf(w, orgId)) === null) {
            if (current())
              await raiseWorkspaceFolderPrompt(
                w,
                orgId,
                { vaultId: null, seedIfEmpty: false, download: false },
                previous,
              );
            return;
          }
          if (!current()) return;
          closeOnScreen(w);
          if (!guest) set({ joinOrCreate: { orgId, orgName, shared: [], canCreate: true } });
          return;
        }

        const resume = {
          vaultId: chosen.id,
          seedIfEmpty: options.seedIfEmpty ?? false,
          download: options.download ?? false,
        };
        const home = await workspaceFolderOf(w, orgId);
        if (!current()) return;
        if (home === null) {
          await raiseWorkspaceFolderPrompt(w, orgId, resume, previous);
          return;
        }
        if (!options.download && (await offerChannelDownload(w, orgId, home, chosen.id, resume, previous))) {
          // The offer is a page of the start screen: the channel left on screen, its sync already
          // off, would hide it.
          if (current()) closeOnScreen(w);
          return;
        }
        if (!current()) return;
        const listed = get().vaults.some((v) => v.id === chosen!.id);
        try {
          const placement = await placementFor(w, chosen, home);
          if (!current()) return;
          raiseVaultFolderPrompt(w, chosen, {
            ...previous,
            placement,
            download: listed,
            seedIfEmpty: resume.seedIfEmpty,
          });
        } catch (error) {
          console.warn("[vault] couldn't work out where the vault goes; asking instead", error);
          raiseVaultFolderPrompt(w, chosen, { ...previous, download: listed, seedIfEmpty: resume.seedIfEmpty });
        }
      } finally {
        if (current()) {
          set({ switchingVault: null });
          if (opened && !syncStarted) w.releaseWaiters();
        }
      }
    },

    async downloadVault(vaultId) {
      const channel =
        get().vaults.find((v) => v.id === vaultId) ??
        knownChannels(serverOf(w), userIdOf(w)).find((k) => k.id === vaultId);
      if (channel === undefined) throw new Error("That channel is not yours to download any more.");
      await get().setActiveOrganization(channel.orgId, { vaultId, download: true });
    },
  };
}
