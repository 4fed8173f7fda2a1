/**
 * Syncing a workspace kept on this computer: it gets a workspace on the server (made from its
 * name the first time, and remembered in its mark), its folder becomes that workspace's folder,
 * and each of its channels is brought in where it is. One run per folder at a time; a second
 * request joins the running one. The state of each run is kept in `localWorkspaceSyncs`.
 */
import {
  clearLocalWorkspaceSyncing,
  listLocalWorkspaces,
  markLocalWorkspaceSyncing,
  releaseLocalWorkspace,
  setWorkspaceFolder,
} from "../native/commands";
import { createOrganization, getSession, setActiveOrganization as setActiveOnServer } from "../server/endpoints";
import { withFreeAddress } from "../server/freeAddress";
import type { BringInRow, LocalWorkspaceSync } from "./bringInState";
import { baseNameOf } from "./folderNames";
import { clientOf, serverOf, workspaceKeyOf, type FolderWork } from "./folderWork";

interface LocalWorkspace {
  name: string;
  path: string;
  channels: { name: string; path: string }[];
  syncingTo?: { server: string; orgId: string };
  syncedChannels?: number;
  unsettledChannels?: number;
}

const running = new WeakMap<FolderWork, Map<string, Promise<LocalWorkspaceSync>>>();
const sameServer = (a: string, b: string) =>
  a.trim().toLowerCase().replace(/\/+$/, "") === b.trim().toLowerCase().replace(/\/+$/, "");

async function readLocal(path: string): Promise<LocalWorkspace | null> {
  const all = (await listLocalWorkspaces().catch(() => null)) as LocalWorkspace[] | null;
  return all?.find((l) => l.path === path) ?? null;
}

/** Syncs the local workspace at `path`; joins a run already under way for it. */
export function localWorkspaceSync(w: FolderWork, path: string): Promise<LocalWorkspaceSync> {
  const runs = running.get(w) ?? new Map<string, Promise<LocalWorkspaceSync>>();
  running.set(w, runs);
  const under = runs.get(path);
  if (under !== undefined) return under;
  const run = syncOnce(w, path).finally(() => runs.delete(path));
  runs.set(path, run);
  return run;
}

async function syncOnce(w: FolderWork, path: string): Promise<LocalWorkspaceSync> {
  const { get, set } = w;
  const report = (state: LocalWorkspaceSync) => {
    set({ localWorkspaceSyncs: { ...get().localWorkspaceSyncs, [path]: state } });
    return state;
  };
  const ended = (step: LocalWorkspaceSync["step"], message: string | null, rows: BringInRow[] = []) =>
    report({ path, step, message, rows });
  if (get().authStatus !== "signed-in" || w.accounts.activeAccount() === undefined) return ended("sign-in", null);
  report({ path, step: "running", message: null, rows: [] });

  const local = await readLocal(path);
  const name = local?.name ?? baseNameOf(path);
  if (local === null) {
    return ended(
      "failed",
      `${name} is not there, or its folder could not be read. Check the disk is connected, then try again.`,
    );
  }
  if (local.channels.length === 0 && !local.syncedChannels) {
    return ended("failed", `${name} has no channel to sync. Add a channel to it, then try again.`);
  }

  const server = serverOf(w);
  const client = clientOf(w);
  let orgId: string | null =
    local.syncingTo && sameServer(local.syncingTo.server, server) ? local.syncingTo.orgId : null;
  if (orgId !== null && !get().organizations.some((o) => o.id === orgId)) {
    await clearLocalWorkspaceSyncing(path).catch(() => {});
    orgId = null;
  }
  try {
    if (orgId === null) {
      const org = (await withFreeAddress(
        name,
        (slug) => createOrganization(client, { name, slug }) as Promise<{ id: string }>,
      )) as { id: string };
      orgId = String(org.id);
      await markLocalWorkspaceSyncing(path, server, orgId);
    }
    await setActiveOnServer(client, orgId);
    const session = await getSession(client);
    if (session !== null) set({ session });
    await get().refreshVault();
    await setWorkspaceFolder(workspaceKeyOf(w, orgId) as unknown as string, path);
  } catch (error) {
    return ended("failed", error instanceof Error ? error.message : String(error));
  }

  const rows = await get().bringFoldersIn(orgId, {
    channels: local.channels.map((c) => ({ name: c.name, from: c.path, to: c.path, how: { kind: "stays" }, bytes: 0 })),
    refused: [],
    sharing: "only-me",
  });
  if (rows.every((r) => r.state === "done")) {
    await releaseLocalWorkspace(path).catch((error) =>
      console.warn(`[workspace] couldn't release ${path} after its sync`, error),
    );
    return ended("done", null, rows);
  }
  const after = await readLocal(path);
  const settled =
    after !== null &&
    after.channels.length === 0 &&
    after.syncingTo?.orgId === orgId &&
    (after.syncedChannels ?? 0) > 0 &&
    !after.unsettledChannels;
  if (settled) {
    await releaseLocalWorkspace(path).catch((error) =>
      console.warn(`[workspace] couldn't release ${path} after its sync`, error),
    );
    return ended(
      "done",
      null,
      rows.map((r) => ({ ...r, state: "done", actions: [], why: null })),
    );
  }
  return ended("partly", null, rows);
}
