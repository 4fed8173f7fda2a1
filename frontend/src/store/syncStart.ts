/**
 * Turning sync on for the folder on screen: the folder must be the active workspace's (bound to or
 * stamped for it) and this account's, else whose it is is shown or asked; a second copy of a
 * channel that syncs from another folder here stays unsynced. Then the screen sync starts with the
 * user's name and photo in the workspace, and once primed the folder's records are written. A
 * start stops when sync was turned off or the folder changed meanwhile. May call the screen sync,
 * the fleet, the folder records and the store's refreshes.
 */
import { photoVersionOf } from "../rules/looks";
import { bootMark } from "../sync/bootMarks";
import { boundFolders } from "./boundFolders";
import { readStamp } from "./folderLookups";
import { bindFolder, folderOwnerOf, recordOwner, rememberLastUsed, serverMap, writeServerMap } from "./folderRecords";
import { homeShown, serverOf, type FolderWork } from "./folderWork";
import { notify } from "../bridge/notices";
import { reloadTreeAndTitles } from "./treeReload";

/** The store action that turns sync on. */
export interface SyncStartActions {
  enableSyncForVault(options?: { background?: boolean; seedIfEmpty?: boolean; landOn?: string | null }): Promise<void>;
}

/** Builds the sync start action over the shared folder work. */
export function syncStartActions(w: FolderWork): SyncStartActions {
  const { set, get, screenSync, fleet, accounts } = w;

  return {
    async enableSyncForVault(options = {}) {
      const state = get();
      const vault = state.vault;
      const session = state.session;
      const active = session?.activeOrganizationId ?? null;
      const stop = (line?: string) => {
        if (line !== undefined) console.info(line);
        set({ syncEnabled: false, syncStarting: false });
        w.releaseWaiters();
      };
      if (session === null || vault === null || active === null) return stop();
      const turn = w.syncTurn();
      const still = () => get().vault === vault && w.syncTurn() === turn;
      const server = serverOf(w);
      const stamp = await readStamp(vault.path);
      if (!still()) return;
      const bound = boundFolders(server);
      const boundId = Object.keys(bound).find((id) => bound[id] === vault.path) ?? null;
      const boundChannel = boundId === null ? undefined : get().vaults.find((v) => v.id === boundId);
      const older = serverMap("context.orgVaults", server)[active] === vault.path;
      if (stamp?.organizationId && stamp.organizationId !== active)
        return stop(
          `[sync] not enabled: folder is stamped for vault ${stamp.organizationId}, not active vault ${active}`,
        );
      if (boundChannel !== undefined && boundChannel.orgId !== active)
        return stop("[sync] not enabled: folder is bound to a vault of another organisation");
      if (boundId === null && stamp?.organizationId !== active && !older)
        return stop(`[sync] not enabled: folder is not bound to or stamped for vault ${active}`);
      const vaultId = boundId ?? (stamp?.organizationId === active ? (stamp.serverVaultId ?? null) : null);
      const owner = (vaultId === null ? null : folderOwnerOf(server, vaultId)) ?? stamp?.accountUserId ?? null;
      const me = session.user.id;
      if (owner !== null && owner !== me) {
        const account = accounts.accounts().find((a) => a.userId === owner);
        set({
          folderHeldBy: {
            vaultId: vaultId ?? "",
            vaultName: boundChannel?.name ?? vault.name,
            orgId: active,
            ownerKey: account?.key ?? null,
            ownerEmail: account?.email ?? null,
            ownerStatus: account?.status ?? null,
          },
        });
        return stop("[sync] not enabled: this folder belongs to another account on this computer");
      }
      if (owner === null && stamp?.serverVaultId && vaultId !== null) {
        const activeKey = accounts.activeKey();
        const candidates = accounts
          .accounts()
          .filter((a) => a.key === activeKey || hasWorkspace(a.organisations, active))
          .sort((a, b) => (a.key === activeKey ? -1 : b.key === activeKey ? 1 : 0));
        if (candidates.length > 1) {
          set({
            folderOwnerAsk: {
              vaultId,
              vaultName: boundChannel?.name ?? vault.name,
              orgId: active,
              choices: candidates.map((a) => ({
                key: a.key,
                email: a.email,
                onScreen: a.key === activeKey,
                signedIn: a.status === "signed-in",
              })),
            },
          });
          return stop("[sync] not enabled: which account this folder belongs to is asked first");
        }
      }
      if (vaultId !== null) {
        const other = fleet.claim(vaultId, vault.path);
        if (other !== null) {
          notify(
            `This folder is a second copy of ${boundChannel?.name ?? vault.name}, which syncs from ${homeShown(other)}. This one is not synced.`,
            "neutral",
            { ttl: 0 },
          );
          return stop("[sync] not enabled: this vault syncs from another folder on this computer");
        }
      }
      fleet.handOver(vault.key);
      const record = () => {
        if (vaultId === null) return;
        bindFolder(server, vaultId, vault.path);
        recordOwner(server, vaultId, me);
        writeServerMap("context.removedHere", server, { [vaultId]: null });
        rememberLastUsed(server, active, vaultId);
      };
      const channel = {
        orgId: active,
        vaultId,
        name: boundChannel?.name ?? vault.name,
        path: vault.path,
        epoch: vault.epoch,
        seedIfEmpty: options.seedIfEmpty ?? false,
      };
      let primed: () => void = () => {};
      const primedOrEnded = new Promise<void>((done) => (primed = done));
      const presence = screenSync as PresenceParts;
      const applyPresence = () => presence.setPresenceStatus?.(get().activityStatus);
      const onPrimed = () => {
        if (still()) {
          set({ syncEnabled: true });
          applyPresence();
          record();
          bootMark("sync-primed");
          w.releaseWaiters();
        }
        primed();
      };
      const profile = profileIn(get().organizations.find((o) => o.id === active));
      const named = profile.name ? { ...session, user: { ...session.user, name: profile.name } } : session;
      const showSeedNotice = () => {
        const notice = w.seeder?.takeSeedNotice();
        if (notice) notify(notice.text, notice.tone);
      };
      const starting = (async () => {
        try {
          const enabling = screenSync.enable(named, channel, { onPrimed }, accounts.activeAccount());
          void get()
            .refreshOrgProfiles(active)
            .catch(() => {});
          presence.setPresencePhoto?.(profile.photo);
          const answer = (await enabling) as { ok: boolean; reason?: string; seeded?: boolean };
          if (!still()) return;
          // A folder that now syncs with its channel is a synced channel, whatever it was opened as.
          set({ syncEnabled: answer.ok, syncStarting: false, ...(answer.ok ? { openFolderIsSynced: true } : {}) });
          w.releaseWaiters();
          if (answer.ok) {
            bootMark("sync-enabled");
            applyPresence();
            record();
            reloadTreeAndTitles(get());
            void get()
              .refreshLocks()
              .catch(() => {});
            void get()
              .refreshVaultSettings()
              .catch(() => {});
            showSeedNotice();
            const landing = options.landOn || (answer.seeded ? w.seeder?.landingNote() : null);
            if (get().openNote === null && landing) await get().openNoteByPath(landing);
          } else {
            set({ locks: null });
            console.info(`[sync] not enabled: ${answer.reason ?? "refused"}`);
            showSeedNotice();
          }
        } finally {
          primed();
          if (still()) w.releaseWaiters();
          fleet.runPass();
        }
      })();
      if (!options.background) return starting;
      starting.catch((error) => console.warn("[sync] background enable failed", error));
      await primedOrEnded;
    },
  };
}

/** Presence setters of the screen sync manager, where the one given has them. */
type PresenceParts = { setPresenceStatus?(status: string): void; setPresencePhoto?(photo: string | null): void };

/** The user's profile in a workspace: the display name, and the photo's version from its image address. */
function profileIn(org: Record<string, unknown> | undefined): { name: string | null; photo: string | null } {
  const profile = (org?.profile ?? null) as { displayName?: unknown; image?: unknown; photo?: unknown } | null;
  if (profile === null || typeof profile !== "object") return { name: null, photo: null };
  const name = typeof profile.displayName === "string" && profile.displayName.trim() ? profile.displayName : null;
  return { name, photo: photoVersionOf(typeof profile.image === "string" ? profile.image : profile.photo) };
}

/** True when an account's workspace list names `orgId`. */
const hasWorkspace = (orgs: unknown[], orgId: string) =>
  orgs.some((o) => o === orgId || (o !== null && typeof o === "object" && (o as { id?: unknown }).id === orgId));
