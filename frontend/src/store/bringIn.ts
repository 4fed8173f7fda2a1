/**
 * The bring-in run: outside folders come into a workspace's folder (moved, copied or left where
 * they are, as the host decides), one at a time, and each becomes a channel of that workspace.
 * Every row's state is kept in `bringIn` as it starts and ends, so the dialog can show progress
 * and offer what the user may do about a row that stopped. Also the look at a chosen folder
 * that the bring-in dialog shows.
 */
import {
  bringInArrive,
  bringInCheck,
  bringInMoveBack,
  clearBringInLeftovers,
  cloudSyncService,
  copySize,
  freeSpace,
  listSubfolders,
  type CopyFailure,
} from "../native/commands";
import { setTeamAccess } from "../server/endpoints";
import { notify } from "../bridge/notices";
import { runPool } from "../sync/runPool";
import { boundFolders, isBoundFolder } from "./boundFolders";
import type {
  BringInActions,
  BringInChannel,
  BringInRow,
  FileGroup,
  FolderLook,
  FolderToBringIn,
} from "./bringInState";
import { baseNameOf } from "./folderNames";
import { workspaceFolderOf } from "./folderLookups";
import { messageOf, serverOf, type FolderWork } from "./folderWork";
import { localWorkspaceSync } from "./localWorkspaceSync";

/** The server could not be reached before anything moved. */
export class OfflineBeforeMove extends Error {
  override name = "OfflineBeforeMove";
  constructor() {
    super("You are offline. Nothing was moved. Try again when you are back online.");
  }
}

interface CheckAnswer {
  refusal?: string | null;
  census?: { notes?: number; bytes?: number; leftOut?: FileGroup[]; skippedFolders?: string[] } | null;
  syncTool?: string | null;
}

interface Subfolders {
  obsidian?: boolean;
  looseNotes?: number;
  folders?: { path: string; name?: string }[];
}

const known = (w: FolderWork) => Object.values(boundFolders(serverOf(w)));

/** What the bring-in run needs besides the store: the follow-ups of a first channel. */
export interface BringInParts {
  firstChannelFollowUps?: () => void;
}

export function bringInActions(w: FolderWork, parts: BringInParts = {}): BringInActions {
  const { get, set } = w;
  const signedIn = () => get().authStatus === "signed-in" && w.accounts.activeAccount() !== undefined;
  const online = async () => {
    const account = w.accounts.activeAccount();
    if (account === undefined) return false;
    return account.client.health().then(
      () => true,
      () => false,
    );
  };

  /** Puts the row of `from` in the run as it now stands. */
  function report(row: BringInRow): BringInRow {
    const run = get().bringIn;
    if (run !== null) set({ bringIn: { ...run, rows: run.rows.map((r) => (r.from === row.from ? row : r)) } });
    return row;
  }

  const failed = (row: BringInRow, why: string, extra: Partial<BringInRow> = {}): BringInRow =>
    report({ ...row, state: "failed", why, actions: ["try-again"], ...extra });
  /** Folders already in their place (by `from`): a row tried again goes on from its upload. */
  const arrivedAt = new Map<string, string>();

  /** One folder: checked for space, brought in by the host, then made a channel of the workspace. */
  async function runRow(orgId: string, row: BringInRow, channel: BringInChannel): Promise<BringInRow> {
    let current = report({ ...row, state: "arriving", why: null, file: null, note: null, actions: [] });
    if (!signedIn()) return failed(current, "Sign in first, then try again.");
    const workspace = await workspaceFolderOf(w, orgId);
    if (workspace === null) return failed(current, "Choose this workspace's folder on this computer first.");
    const leftOut = current.leftOut;
    const asked = channel.how.kind;
    if (asked === "copied") {
      const [needed, free] = await Promise.all([copySize(current.from), freeSpace(workspace)]).catch(() => [0, 0]);
      if (needed > 0 && free < needed) {
        return report({
          ...current,
          state: "no-space",
          why: "There is not enough space on this computer.",
          actions: ["try-again", "leave-it-out"],
        });
      }
    }
    // A folder that stays where it is has nothing to move; the host is asked only to move or copy.
    const before = arrivedAt.get(current.from);
    let outcome = before ?? "stays";
    try {
      if (asked !== "stays" && before === undefined)
        outcome = String(await bringInArrive(current.from, current.to, workspace, known(w), leftOut));
    } catch (error) {
      const one = oneFileFailure(error);
      if (one !== null) return failed(current, one.why, { file: one.file, actions: ["try-again", "leave-file-out"] });
      return failed(current, messageOf(error) || "It did not finish.");
    }
    const arrived = outcome === "stays" ? current.from : current.to;
    arrivedAt.set(current.from, outcome);
    const notes: string[] = [];
    if (asked === "moves" && outcome === "copied")
      notes.push("Copied in, not moved: the original is still where it was.");
    if (asked === "copied" && outcome === "moved") notes.push("Moved in: it was not kept by another tool after all.");
    if (asked !== "stays" && outcome === "stays") notes.push("It was already in the workspace's folder.");
    if (leftOut.length > 0) {
      notes.push(
        outcome === "copied"
          ? `Left out: ${leftOut.join(", ")}. It is still in the original folder.`
          : `Left out of the upload: ${leftOut.join(", ")}. It stays where it is.`,
      );
    }
    current = report({
      ...current,
      state: "uploading",
      to: arrived,
      canMoveBack: outcome === "moved",
      note: notes.length > 0 ? notes.join(" ") : null,
    });
    if (leftOut.length > 0 && outcome !== "copied") {
      return failed(current, "Leaving a file out of an upload is not available yet. Nothing was uploaded.");
    }
    const workspaceName = String(get().organizations.find((o) => o.id === orgId)?.name ?? "");
    let vaultId: string;
    try {
      ({ vaultId } = await get().createVaultFromChoice(
        {
          name: current.name,
          owner: { kind: "organisation", id: orgId, name: workspaceName },
          start: { kind: "folder" },
          place: { path: arrived },
        },
        { offerAi: false },
      ));
    } catch (error) {
      if (!(await online())) return report({ ...current, state: "waiting", actions: [] });
      return failed(current, messageOf(error));
    }
    arrivedAt.delete(current.from);
    current = { ...current, id: vaultId, canMoveBack: false };
    if (get().bringIn?.plan.sharing === "everyone") {
      const client = w.accounts.activeAccount()?.client;
      await (client ? setTeamAccess(client, vaultId, "open") : Promise.reject(new Error("Sign in first."))).catch(
        (error) =>
          notify(`${current.name} is made, but could not be shared with everyone: ${messageOf(error)}`, "error"),
      );
    }
    return report({ ...current, state: "done", actions: [], why: null });
  }

  const followUps = (rows: BringInRow[]) => {
    if (rows.some((r) => r.state === "done" || r.state === "waiting")) parts.firstChannelFollowUps?.();
  };

  const channelOf = (from: string) => get().bringIn?.plan.channels.find((c) => c.from === from);

  async function describe(path: string, orgId: string): Promise<FolderToBringIn> {
    const server = serverOf(w);
    const boundTo = Object.entries(boundFolders(server)).find(([, p]) => p === path)?.[0];
    const listed = boundTo === undefined ? undefined : get().vaults.find((v) => v.id === boundTo);
    const [check, cloud] = await Promise.all([
      bringInCheck(path, known(w), null).catch((error) => ({ refusal: messageOf(error) })) as Promise<CheckAnswer>,
      cloudSyncService(path).catch(() => null),
    ]);
    return {
      path,
      name: baseNameOf(path),
      bytes: check.census?.bytes ?? 0,
      notes: check.census?.notes ?? 0,
      refusal: listed !== undefined ? null : (check.refusal ?? null),
      cloud: cloud ?? null,
      syncTool: check.syncTool ?? null,
      channel: listed === undefined ? null : { name: listed.name, workspace: listed.orgName || orgId },
      filesThatStay: check.census?.leftOut ?? [],
      skippedFolders: check.census?.skippedFolders ?? [],
    };
  }

  return {
    async lookAtFolderToBringIn(orgId, path) {
      const folder = await workspaceFolderOf(w, orgId);
      if (folder === null) throw new Error("Choose this workspace's folder on this computer first.");
      await clearBringInLeftovers(path, known(w)).catch(() => {});
      const inside = ((await listSubfolders(path)) ?? {}) as Subfolders;
      const paths = [path, ...(inside.folders ?? []).map((f) => f.path)];
      const described: FolderToBringIn[] = new Array(paths.length);
      await runPool(paths, async (p, i) => void (described[i] = await describe(p, orgId)), { concurrency: 4 });
      const name = String(get().organizations.find((o) => o.id === orgId)?.name ?? "");
      const look: FolderLook = {
        chosen: { ...described[0]!, obsidian: inside.obsidian === true },
        looseNotes: inside.looseNotes ?? 0,
        subfolders: described.slice(1),
        workspace: { name, folder },
      };
      return look;
    },

    async bringFoldersIn(orgId, plan, leftOut = {}) {
      if (!orgId) throw new Error("Choose a workspace first.");
      if (!signedIn()) throw new Error("Sign in first, then bring the folders in.");
      for (const channel of plan.channels) {
        if ((leftOut[channel.from] ?? []).length > 0 && channel.how.kind !== "copied") {
          throw new Error(
            `A file can be left out only when its folder is copied in, and ${channel.name} is not. Nothing was moved.`,
          );
        }
      }
      if (!(await online())) throw new OfflineBeforeMove();
      const rows: BringInRow[] = [
        ...plan.channels.map((c) => newRow(c, leftOut[c.from] ?? [])),
        ...plan.refused.map((r): BringInRow => ({ ...newRow({ ...r, to: r.from }, []), state: "refused", why: r.why })),
      ];
      set({ bringIn: { orgId, plan, rows, running: true } });
      try {
        for (const channel of plan.channels) {
          const row = get().bringIn?.rows.find((r) => r.from === channel.from);
          if (row !== undefined) await runRow(orgId, row, channel);
        }
      } finally {
        const run = get().bringIn;
        if (run !== null) set({ bringIn: { ...run, running: false } });
      }
      const done = get().bringIn?.rows ?? [];
      followUps(done);
      return done;
    },

    async retryBringInRow(from, options = {}) {
      const run = get().bringIn;
      const row = run?.rows.find((r) => r.from === from);
      const channel = channelOf(from);
      if (run === null || row === undefined || channel === undefined) throw new Error("That folder is not in the run.");
      const leftOut =
        options.leaveFileOut === undefined ? row.leftOut : [...new Set([...row.leftOut, options.leaveFileOut])];
      set({ bringIn: { ...run, running: true } });
      try {
        const again = await runRow(run.orgId, { ...row, leftOut }, channel);
        followUps([again]);
        return again;
      } finally {
        const now = get().bringIn;
        if (now !== null) set({ bringIn: { ...now, running: false } });
      }
    },

    async moveBackBringInRow(from) {
      const row = get().bringIn?.rows.find((r) => r.from === from);
      if (row === undefined || !mayMoveBack(row, serverOf(w)))
        throw new Error("That folder can no longer be moved back.");
      await bringInMoveBack(row.from, row.to);
      arrivedAt.delete(from);
      const run = get().bringIn;
      if (run !== null) set({ bringIn: { ...run, rows: run.rows.filter((r) => r.from !== from) } });
    },

    leaveOutOfBringIn(from) {
      const run = get().bringIn;
      if (run !== null) set({ bringIn: { ...run, rows: run.rows.filter((r) => r.from !== from) } });
    },

    clearBringIn() {
      arrivedAt.clear();
      set({ bringIn: null });
    },

    syncLocalWorkspace: (path) => localWorkspaceSync(w, path),
  };
}

/** Whether a row's folder may go back where it was: moved in, and its new place not yet a channel's folder. */
export const mayMoveBack = (row: BringInRow, server: string): boolean =>
  row.canMoveBack && !isBoundFolder(server, row.to);

function newRow(channel: Pick<BringInChannel, "name" | "from" | "to">, leftOut: string[]): BringInRow {
  return {
    name: channel.name,
    state: "queued",
    actions: [],
    canMoveBack: false,
    from: channel.from,
    to: channel.to,
    leftOut,
    note: null,
    why: null,
    file: null,
    id: null,
  };
}

/** The one file a failed copy names: from the host's answer, or its message, unless it was already there. */
function oneFileFailure(error: unknown): { file: string; why: string } | null {
  const named = (error as Partial<CopyFailure> | null)?.copyFailure;
  if (named) return named;
  const text = messageOf(error);
  const found = /^Couldn't copy the folder: (.+?): (.+)$/.exec(text);
  if (found === null || /already (there|exists)/i.test(found[2]!)) return null;
  return { file: found[1]!, why: found[2]! };
}
