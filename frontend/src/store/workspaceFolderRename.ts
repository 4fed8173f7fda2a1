/**
 * A workspace folder's name: offering to rename it after the workspace's new name (the first of the
 * user's workspaces whose folder is still named after its recorded name, when the name was not
 * declined and nothing else is under way), renaming it with its channels stopped and the one on
 * screen opened again inside it, and keeping the name. May call the host's workspace folder
 * records and rename, the folder records, the closing of the channel on screen, and the store's
 * applyVaultFolder and openNoteByPath.
 */
import { folderExists, getWorkspaceFolderName, renameWorkspaceFolder } from "../native/commands";
import { boundFolders } from "./boundFolders";
import {
  baseNameOf,
  escapeForPattern,
  joinFolder,
  NUMBER,
  numberedName,
  parentOf,
  workspaceFolderName,
} from "./folderNames";
import { movePathsUnder, serverMap, writeServerMap } from "./folderRecords";
import { messageOf, serverOf, userIdOf, workspaceKeyOf, type FolderWork } from "./folderWork";
import { workspaceFolderOf } from "./folderLookups";
import { closeIfOnScreen } from "./screenClose";

/** The store actions on the workspace folder rename offer. */
export interface WorkspaceFolderRenameActions {
  acceptWorkspaceFolderRename(): Promise<string | null>;
  keepWorkspaceFolderName(): void;
}

/** Builds the workspace folder rename actions over the shared folder work. */
export function workspaceFolderRenameActions(w: FolderWork): WorkspaceFolderRenameActions {
  const { set, get, fleet } = w;

  return {
    async acceptWorkspaceFolderRename() {
      const offer = get().workspaceRenameOffer;
      if (offer === null) return null;
      if (offer.accountUserId !== userIdOf(w)) {
        set({ workspaceRenameOffer: null });
        return null;
      }
      if (get().authStatus !== "signed-in") return "Sign in to rename the folder.";
      if (get().pendingVaultFolder !== null || get().pendingWorkspaceFolder !== null)
        return "Finish what you are doing first, then rename the folder.";
      const recorded = await workspaceFolderOf(w, offer.orgId);
      if (recorded !== offer.path)
        return "The folder for this workspace has changed since it was offered, so it was not renamed.";
      const inside = Object.entries(boundFolders(serverOf(w))).filter(([, p]) => parentOf(p) === offer.path);
      const vault = get().vault;
      const shown = inside.find(([, p]) => p === vault?.path);
      const tabs = get().openTabs;
      const note = get().openNote?.path ?? null;
      /** Lets the channels go on: a fleet pass, and the one on screen opened again at `folder`. */
      const resume = async (folder: string | null) => {
        try {
          if (shown !== undefined && folder !== null && get().vault === null) {
            const [vaultId, path] = shown;
            const at = folder + path.slice(offer.path.length);
            const channel = get().vaults.find((v) => v.id === vaultId);
            await get().applyVaultFolder(channel?.orgId ?? offer.orgId, at, { vaultId });
            set({ openTabs: tabs });
            if (note !== null) await get().openNoteByPath(note);
          }
        } finally {
          set({ landingVault: false });
          fleet.runPass();
        }
      };
      if (shown !== undefined) set({ landingVault: true });
      try {
        for (const [, p] of inside) if (!(await closeIfOnScreen(w, p))) fleet.handOver(p);
      } catch (error) {
        await resume(offer.path);
        return `A channel in it could not be stopped safely (${messageOf(error)}), so the folder was not renamed.`;
      }
      let answer: { renamed: boolean; path?: string; reason?: string | null };
      try {
        answer = (await renameWorkspaceFolder(
          workspaceKeyOf(w, offer.orgId) as unknown as string,
          offer.to,
        )) as typeof answer;
      } catch (error) {
        answer = { renamed: false, reason: messageOf(error) };
      }
      if (!answer.renamed || answer.path === undefined) {
        const reason = answer.reason ?? "The folder could not be renamed.";
        set({ workspaceRenameOffer: { ...offer, refused: reason } });
        await resume(offer.path);
        return reason;
      }
      movePathsUnder(serverOf(w), offer.path, answer.path);
      set({ workspaceRenameOffer: null });
      await resume(answer.path);
      return null;
    },

    keepWorkspaceFolderName() {
      const offer = get().workspaceRenameOffer;
      if (offer === null) return;
      writeServerMap("context.workspaceFolderFollowsDeclined", serverOf(w), {
        [`${offer.accountUserId}/${offer.orgId}`]: offer.newName,
      });
      set({ workspaceRenameOffer: null });
    },
  };
}

/**
 * Offers to rename a workspace's folder after the workspace's new name: for the first of the user's
 * workspaces whose folder is still named after the name it was recorded with, when that name was
 * not declined and no other offer, prompt or rename is under way.
 */
export async function offerWorkspaceFolderRename(w: FolderWork): Promise<void> {
  const state = w.get();
  const me = userIdOf(w);
  const busy =
    state.workspaceRenameOffer !== null ||
    state.folderRenameOffer !== null ||
    state.pendingVaultFolder !== null ||
    state.pendingWorkspaceFolder !== null ||
    w.renames.busy;
  if (me === null || state.authStatus !== "signed-in" || busy) return;
  const declined = serverMap("context.workspaceFolderFollowsDeclined", serverOf(w));
  for (const org of state.organizations) {
    const key = workspaceKeyOf(w, org.id) as unknown as string;
    const recordedName = (await getWorkspaceFolderName(key).catch(() => null)) as string | null;
    if (recordedName === null || recordedName === org.name || declined[`${me}/${org.id}`] === org.name) continue;
    const path = await workspaceFolderOf(w, org.id);
    if (path === null || (await folderExists(path).catch(() => false)) !== true) continue;
    const guest = org.role === "guest";
    const from = baseNameOf(path);
    const parent = parentOf(path);
    const oldFolder = workspaceFolderName(recordedName, guest);
    const numbered = (name: string) =>
      from === name || new RegExp(`^${escapeForPattern(name)} ${NUMBER}$`, "u").test(from);
    const next = workspaceFolderName(org.name, guest);
    if (parent === null || !numbered(oldFolder) || numbered(next)) continue;
    let to = next;
    for (let n = 2; n <= 999 && (await folderExists(joinFolder(parent, to)).catch(() => false)) === true; n += 1)
      to = numberedName(next, n);
    w.set({
      workspaceRenameOffer: {
        orgId: org.id,
        accountUserId: me,
        oldName: recordedName,
        newName: org.name,
        path,
        from,
        to,
        refused: null,
      },
    });
    return;
  }
}
