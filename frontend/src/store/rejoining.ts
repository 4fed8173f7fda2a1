/**
 * Turning sync on for a folder whose sync was stopped: rejoining the channel it came from (after
 * the review when its sync was not stopped on this computer), or, when that channel cannot be
 * reached, making it a new channel with fresh note ids. Nothing is sent before every check passed.
 */
import { notify } from "../bridge/notices";
import {
  folderNoteHashes,
  getVaultConfig,
  pictureRecordRead,
  pictureRecordWrite,
  rebindNoteIds,
  setVaultConfig,
} from "../native/commands";
import { getOrgFileTypes, listVaultPictures } from "../server/endpoints";
import {
  newChannelOutcome,
  rejoinConfig,
  withRejoin,
  type DetachRecord,
  type RejoinDecision,
} from "../sync/channelPlaces";
import { pictureSyncRecordText, readPictureSyncRecord } from "../sync/pictureSyncRecord";
import { runPool } from "../sync/runPool";
import type { ListedVault, OpenVault } from "./appStateTypes";
import { boundFolders } from "./boundFolders";
import { bindFolder, detachedHere, writeDetachedHere } from "./folderRecords";
import { clientOf, messageOf, serverOf, type FolderWork } from "./folderWork";
import { compareWithChannel } from "./placement";

/** The folder's notes' collaborative documents, as rejoining folds the files into them. */
export interface RejoinDocs {
  /** Ingests the note open in the editor (at `path`, when one is open) now. */
  ingestOpenNote(path: string | null): Promise<void>;
  /**
   * Loads the note's document in the channel on screen without seeding it from the file, ingests
   * the file, persists and unloads it.
   */
  foldNote(path: string, vault: OpenVault): Promise<void>;
}

/** Something was added to the folder after its rejoin review; `added` are those paths. */
export class RejoinReviewChanged extends Error {
  override name = "RejoinReviewChanged";
  constructor(readonly added: string[]) {
    super(
      `Something new is in this folder since you opened the review (${added.join(", ")}). Check it again. Nothing has changed.`,
    );
  }
}

export interface RejoinRequest {
  /** The user asked for a new channel rather than to rejoin. */
  askedForNew: boolean;
  /** The paths to add that the user saw in the review; absent without a review. */
  reviewed?: string[];
  /** The deletes the user chose in the review. */
  deletes?: string[];
}

type Rejoin = Extract<RejoinDecision, { kind: "rejoin" }>;
type NewVault = Extract<RejoinDecision, { kind: "new-vault" }>;

const guardOf = (vault: OpenVault) => ({ epoch: vault.epoch, vault: vault.key });

interface HereFile {
  path: string;
  kind: string;
}

async function filesHere(w: FolderWork, vault: OpenVault, orgId: string | null): Promise<HereFile[]> {
  const types = orgId === null ? undefined : await getOrgFileTypes(clientOf(w), orgId).catch(() => undefined);
  return ((await folderNoteHashes(vault.path, types)) ?? []) as unknown as HereFile[];
}

/** Rejoins the channel the folder on screen was detached from. */
export async function rejoinChannel(
  w: FolderWork,
  vault: OpenVault,
  decision: Rejoin,
  request: RejoinRequest,
  docs?: RejoinDocs,
): Promise<void> {
  const { get, set } = w;
  const channel = decision.vaultName;
  if (request.askedForNew) {
    throw new Error(
      `You can reach ${channel} in ${decision.orgName} again, so rejoin it rather than make a new channel. Nothing has changed.`,
    );
  }
  const server = serverOf(w);
  const records = detachedHere().filter((r) => r.path === vault.path && r.vaultId === decision.vaultId);
  const stoppedHere = records.find(
    (r) => !r.gone && r.instance !== undefined && r.instance === (decision.from as DetachRecord).instance,
  );
  let deletes: "unless-changed" | string[] = "unless-changed";
  if (stoppedHere === undefined) {
    if (request.reviewed === undefined) {
      throw new Error(
        records.some((r) => r.gone)
          ? `You lost access to ${channel} for a while, and this computer kept its copy. Review what rejoining would add, change and delete first. Nothing has changed.`
          : `This folder was not disconnected from ${channel} on this computer. Review what rejoining would add, change and delete first. Nothing has changed.`,
      );
    }
    const listed = get().vaults.find((v) => v.id === decision.vaultId) as ListedVault;
    let added: string[];
    try {
      const again = await compareWithChannel(w, vault.path, listed, { hashes: false, copyCheck: false });
      if ("refused" in again) throw new Error(again.refused);
      added = again.add;
    } catch (error) {
      throw new Error(
        `Couldn't check this folder against ${channel} again (${messageOf(error)}), so it was not rejoined. Nothing has changed.`,
        { cause: error },
      );
    }
    const seen = new Set(request.reviewed);
    const fresh = added.filter((p) => !seen.has(p));
    if (fresh.length > 0) throw new RejoinReviewChanged(fresh);
    deletes = request.deletes ?? [];
  }

  const files = await filesHere(w, vault, decision.orgId).catch(() => [] as HereFile[]);
  if (docs !== undefined) await foldNotes(docs, vault, files, get().openNote?.path ?? null, channel);
  if (Array.isArray(deletes)) await keepServerPictures(w, vault, decision.vaultId, files, deletes);

  const guard = guardOf(vault);
  const text = await getVaultConfig(guard);
  const instructed = withRejoin(text, { deletes });
  await setVaultConfig(instructed, guard);
  bindFolder(server, decision.vaultId, vault.path);
  if (boundFolders(server)[decision.vaultId] !== vault.path)
    throw new Error(`Couldn't remember this folder as ${channel}'s. Nothing was sent.`);
  await setVaultConfig(rejoinConfig(instructed), guard);
  writeDetachedHere(detachedHere().filter((r) => r.path !== vault.path));
  set({ folderRecordEpoch: get().folderRecordEpoch + 1, rejoinReviewFor: null });
  await get().setActiveOrganization(decision.orgId, { vaultId: decision.vaultId });
}

/** Folds every note of the folder into its document, 4 at a time, the editor's note ingested first. */
async function foldNotes(docs: RejoinDocs, vault: OpenVault, files: HereFile[], open: string | null, channel: string) {
  const failed: string[] = [];
  try {
    await docs.ingestOpenNote(open);
  } catch {
    if (open !== null) failed.push(open);
  }
  const notes = files.filter((f) => f.kind === "note" && f.path !== open).map((f) => f.path);
  await runPool(
    notes,
    async (path) => {
      try {
        await docs.foldNote(path, vault);
      } catch {
        failed.push(path);
      }
    },
    { concurrency: 4 },
  );
  if (failed.length > 0) {
    const what = failed.length === 1 ? failed[0] : `${failed.length} notes`;
    throw new Error(`Couldn't read ${what}, so ${channel} was not rejoined. Nothing has changed.`);
  }
}

/** Pictures of the channel not here whose delete the user did not choose are fetched again, not deleted. */
async function keepServerPictures(
  w: FolderWork,
  vault: OpenVault,
  vaultId: string,
  files: HereFile[],
  deletes: string[],
) {
  const guard = guardOf(vault);
  const stored = await pictureRecordRead(guard).catch(() => null);
  const record = readPictureSyncRecord(typeof stored === "string" ? stored : null);
  const here = new Set(files.filter((f) => f.kind === "picture").map((f) => f.path.toLowerCase()));
  const chosen = new Set(deletes.map((p) => p.toLowerCase()));
  const listed = await listVaultPictures(clientOf(w), vaultId).catch(() => null);
  const onServer = listed === null ? null : new Set(listed.map((p) => String(p.id)));
  let changed = false;
  for (const [id, agreed] of Object.entries(record.pictures)) {
    const key = agreed.path.toLowerCase();
    if ((onServer === null || onServer.has(id)) && !here.has(key) && !chosen.has(key)) {
      delete record.pictures[id];
      changed = true;
    }
  }
  if (changed) await pictureRecordWrite(pictureSyncRecordText(record), guard);
}

/** What making a new channel for the folder on screen needs from the caller. */
export interface NewChannelMaker {
  /** Makes the channel for the folder, calling `prepare` with its id before the folder is bound. */
  (prepare: (vaultId: string) => Promise<void>): Promise<{ vaultId: string; orgId: string }>;
}

/** Makes the folder on screen a new channel when the one it came from cannot be rejoined. */
export async function newChannelForDetached(
  w: FolderWork,
  vault: OpenVault,
  decision: NewVault,
  name: string,
  askedToRejoin: boolean,
  make: NewChannelMaker,
): Promise<void> {
  const { get } = w;
  const from = decision.from;
  const old = from.organizationName ? `${from.vaultName} in ${from.organizationName}` : from.vaultName;
  if (askedToRejoin) throw new Error(`You can't reach ${old} any more, so it was not rejoined. Nothing has changed.`);
  const guard = guardOf(vault);
  const notes = (await filesHere(w, vault, null)).filter((f) => f.kind === "note");
  if (notes.length > 0)
    await rebindNoteIds(
      notes.map((n) => [n.path, crypto.randomUUID()]),
      guard,
    );
  const made = await make(async () => {
    const text = await getVaultConfig(guard);
    let kept: Record<string, unknown> = {};
    try {
      const old = JSON.parse(text ?? "{}") as Record<string, unknown>;
      if (old.broughtIn !== undefined) kept = { broughtIn: old.broughtIn };
    } catch {
      // An unreadable record keeps nothing.
    }
    await setVaultConfig(JSON.stringify(kept), guard);
    writeDetachedHere(detachedHere().filter((r) => r.path !== vault.path));
  });
  const workspace = String(get().organizations.find((o) => o.id === made.orgId)?.name ?? "");
  const thisHost = new URL(serverOf(w)).host;
  notify(newChannelOutcome(decision, thisHost, name, workspace), "neutral");
}
