/**
 * Where a channel's folder goes and whether a folder may be a channel's or a workspace's: the
 * placement of a new channel folder, the checks of a folder chosen for a channel (and what it is:
 * the channel's own, a stopped copy to rejoin, or a copy to compare), the comparison of a folder
 * with the channel, and the checks of a workspace's folder.
 */
import {
  bringInCheck,
  cloudSyncService,
  folderNoteHashes,
  listSubfolders,
  listVaultsRootDirs,
  peekVaultStamp,
  peekVaultsRoot,
} from "../native/commands";
import { getOrgFileTypes, listNoteRegistry, noteTextHashes } from "../server/endpoints";
import type { ListedVault } from "./appStateTypes";
import { boundFolders } from "./boundFolders";
import { baseNameOf, folderNameFor, joinFolder, numberedName, sameFolderName } from "./folderNames";
import type { AdoptionReview, Placement } from "./flowPromptTypes";
import { clientOf, serverOf, type FolderWork } from "./folderWork";
import { readStamp } from "./folderLookups";

interface BringInAnswer {
  path: string;
  refusal: string | null;
  census: { notes: number; pictures: number; bytes: number; leftOut: unknown[]; skippedFolders: unknown[] } | null;
  ceiling: string | null;
  syncTool: string | null;
}

const NUMBERED_MAX = 999;
/** At most this many notes and bytes are sent when a folder becomes a channel's copy. */
const COPY_LIMITS = { notes: 5000, bytes: 2_147_483_648 };

const emptyCensus = (c: BringInAnswer["census"]) =>
  c !== null &&
  c.notes === 0 &&
  c.pictures === 0 &&
  c.bytes === 0 &&
  c.leftOut.length === 0 &&
  c.skippedFolders.length === 0;

const boundPaths = (w: FolderWork) => Object.values(boundFolders(serverOf(w)));
const boundChannelAt = (w: FolderWork, path: string) =>
  Object.entries(boundFolders(serverOf(w))).find(([, p]) => p === path)?.[0] ?? null;

/** The names of the folders directly in `parent` (and, under the vaults root, the root's own). */
async function namesIn(parent: string, underRoot: boolean): Promise<string[]> {
  const listed = (await listSubfolders(parent).catch(() => null)) as { folders?: { name: string }[] } | null;
  const names = (listed?.folders ?? []).map((f) => f.name);
  if (underRoot) {
    const roots = ((await listVaultsRootDirs().catch(() => [])) as (string | { path?: string })[]).map((r) =>
      baseNameOf(typeof r === "string" ? r : (r.path ?? "")),
    );
    names.push(...roots);
  }
  return names;
}

/** Where a new folder for `channel` goes under `parent` (the vaults root when none is given). */
export async function placementFor(w: FolderWork, channel: ListedVault, parent?: string | null): Promise<Placement> {
  const root = parent ?? ((await peekVaultsRoot()) as string | null);
  if (root === null) throw new Error("There is no folder for channels on this computer yet.");
  const underRoot = parent === null || parent === undefined;
  const { name, reason } = folderNameFor(channel.name);
  const names = await namesIn(root, underRoot);

  /** free, taken, or a refusal sentence. */
  async function tryPlace(candidate: string, asNew: boolean): Promise<"free" | "taken" | { refused: string }> {
    if (underRoot && sameFolderName(candidate, "current")) return "taken";
    const existing = names.find((n) => sameFolderName(n, candidate));
    if (existing === undefined) return "free";
    if (asNew) return "taken";
    const path = joinFolder(root!, existing);
    const boundTo = boundChannelAt(w, path);
    const stamp = await readStamp(path);
    if (existing !== candidate) {
      if (
        (boundTo !== null && boundTo !== channel.id) ||
        (stamp?.serverVaultId && stamp.serverVaultId !== channel.id)
      ) {
        const stopped =
          !stamp?.serverVaultId &&
          stamp?.detachedFrom?.vaultId === channel.id &&
          (boundTo === null || boundTo === channel.id);
        return {
          refused: stopped
            ? `${root} already has a folder called ${existing}, a copy of ${channel.name} whose sync was stopped. This computer does not tell ${existing} from ${candidate}, so choose another place for ${channel.name}, or use that copy with Use a folder already on this computer.`
            : `${root} already has a folder called ${existing}, the folder of another channel. This computer does not tell ${existing} from ${candidate}, so choose another place for ${channel.name}.`,
        };
      }
      return "taken";
    }
    if (boundTo !== null && boundTo !== channel.id) return "taken";
    if (stamp?.organizationId || stamp?.serverVaultId || stamp?.detachedFrom) return "taken";
    const check = (await bringInCheck(path, boundPaths(w), channel.id).catch(() => null)) as BringInAnswer | null;
    if (check === null || check.refusal !== null) return "taken";
    return emptyCensus(check.census) ? "free" : "taken";
  }

  const first = joinFolder(root, name);
  const cloud = async (path: string) => (await cloudSyncService(path).catch(() => null)) ?? null;
  const answer = (path: string, taken: string | null, refused: string | null = null): Placement => ({
    path,
    taken,
    refused,
    adjusted: reason,
    cloud: null,
  });
  const outcome = await tryPlace(name, false);
  if (outcome === "free") return { ...answer(first, null), cloud: await cloud(first) };
  if (typeof outcome === "object") return answer(first, null, outcome.refused);
  for (let n = 2; n <= NUMBERED_MAX; n += 1) {
    const candidate = numberedName(name, n);
    if ((await tryPlace(candidate, true)) === "free") {
      const path = joinFolder(root, candidate);
      return { ...answer(path, first), cloud: await cloud(path) };
    }
  }
  return answer(
    first,
    first,
    `Every name from ${name} 2 to ${name} ${NUMBERED_MAX} is taken in ${root}. Choose another place for ${channel.name}.`,
  );
}

/** What a folder chosen for a listed channel is. */
export type FolderKind =
  | { kind: "own" }
  | { kind: "rejoin" }
  | { kind: "copy"; ceiling: string | null; syncTool: string | null }
  | { kind: "refused"; reason: string };

/** Checks a folder chosen for `channel` (a new channel when its id is empty) and says what it is. */
export async function classifyFolder(w: FolderWork, path: string, channel: ListedVault): Promise<FolderKind> {
  const refuse = (reason: string): FolderKind => ({
    kind: "refused",
    reason: `This folder can't be used for ${channel.name}. ${reason}`,
  });
  const state = w.get();
  const alreadyOf = (id: string) => {
    const other = state.vaults.find((v) => v.id === id);
    return other === undefined
      ? "It is already the folder of a synced channel."
      : `It is already the folder of ${other.name} in ${other.orgName}.`;
  };
  const boundTo = boundChannelAt(w, path);
  if (boundTo !== null && boundTo !== channel.id) return refuse(alreadyOf(boundTo));
  const types = await getOrgFileTypes(clientOf(w), channel.orgId).catch(() => undefined);
  const check = (await bringInCheck(
    path,
    boundPaths(w).filter((p) => p !== path),
    channel.id || null,
    types,
  )) as BringInAnswer;
  if (check.refusal !== null) return refuse(check.refusal);
  let stamp;
  try {
    stamp = (await peekVaultStamp(path)) as Awaited<ReturnType<typeof readStamp>>;
  } catch {
    return refuse("Its channel record cannot be read.");
  }
  if (stamp?.serverVaultId && stamp.serverVaultId !== channel.id) return refuse(alreadyOf(stamp.serverVaultId));
  const detached = stamp?.detachedFrom ?? null;
  if (channel.id === "") {
    const reachable = detached === null ? undefined : state.vaults.find((v) => v.id === detached.vaultId);
    if (reachable !== undefined)
      return refuse(
        `It was part of ${reachable.name} in ${reachable.orgName}, which you can still reach. Open it and turn sync back on to rejoin it.`,
      );
    return { kind: "copy", ceiling: check.ceiling, syncTool: check.syncTool };
  }
  if (stamp?.serverVaultId === channel.id) return { kind: "own" };
  if (detached !== null && detached.vaultId === channel.id) return { kind: "rejoin" };
  if (detached !== null && typeof detached.vaultId === "string") {
    const name = typeof detached.vaultName === "string" ? detached.vaultName : "another channel";
    const where = typeof detached.organizationName === "string" ? ` in ${detached.organizationName}` : "";
    return refuse(`It was the folder of ${name}${where}. Choose a folder that holds a copy of ${channel.name}.`);
  }
  if (check.ceiling) return refuse(check.ceiling);
  return { kind: "copy", ceiling: check.ceiling, syncTool: check.syncTool };
}

/** What a folder holds against the channel on the server. */
export interface Comparison extends Omit<AdoptionReview, "cloud" | "own" | "elsewhere" | "path"> {
  /** The channel's notes on the server, and the paths of the notes in the folder. */
  serverNotes: { id: string; path: string }[];
  notePaths: string[];
  notesHere: number;
  matched: number;
  toSend: number;
  bytesToSend: number;
}

const thousands = (n: number) => n.toLocaleString("en-US");
const plural = (n: number) => (n === 1 ? "is" : "are");

/**
 * Compares a folder with the channel: notes here and there matched by path without regard to case,
 * their hashes compared where the server knows them. Refuses a folder that does not look like a copy
 * (unless `copyCheck` is false: the folder's own record says it came from the channel), or one that
 * would send more than the limits.
 */
export async function compareWithChannel(
  w: FolderWork,
  path: string,
  channel: ListedVault,
  options: { hashes: boolean; copyCheck?: boolean },
): Promise<Comparison | { refused: string }> {
  const client = clientOf(w);
  const types = await getOrgFileTypes(client, channel.orgId).catch(() => undefined);
  const here = ((await folderNoteHashes(path, types)) ?? []) as {
    path: string;
    kind: string;
    sha256: string;
    bytes: number;
  }[];
  const registry = await listNoteRegistry(client, channel.id);
  const there = registry.notes.map((n) => ({
    docId: String(n.docId ?? n.id ?? ""),
    path: String(n.relPath ?? n.path ?? ""),
  }));
  const byPath = new Map(there.map((n) => [n.path.toLowerCase(), n.docId]));
  const notes = here.filter((f) => f.kind === "note");
  const pictures = here.filter((f) => f.kind === "picture");
  const folders = here.filter((f) => f.kind === "folder");
  const matched = notes.filter((n) => byPath.has(n.path.toLowerCase()));
  const hereKeys = new Set(here.map((f) => f.path.toLowerCase()));
  const holdsServerNote = (folder: string) =>
    there.some((n) => n.path.toLowerCase().startsWith(`${folder.toLowerCase()}/`));
  const add = [
    ...[...notes, ...pictures].filter((f) => !byPath.has(f.path.toLowerCase())).map((f) => f.path),
    ...folders.filter((f) => !holdsServerNote(f.path)).map((f) => `${f.path}/`),
  ];
  const download = there.map((n) => n.path).filter((p) => p !== "" && !hereKeys.has(p.toLowerCase()));
  const differ: string[] = [];
  const lineEndings: string[] = [];
  const unchecked: string[] = [];
  if (options.hashes && matched.length > 0) {
    const answers = await noteTextHashes(
      client,
      channel.id,
      matched.map((n) => byPath.get(n.path.toLowerCase())!),
    ).catch(() => []);
    const hashesOf = new Map(answers.map((a) => [String(a.docId), a]));
    for (const note of matched) {
      const theirs = hashesOf.get(byPath.get(note.path.toLowerCase())!);
      if (theirs === undefined || typeof theirs.sha256 !== "string") unchecked.push(note.path);
      else if (theirs.sha256 === note.sha256) continue;
      else if (theirs.lf === note.sha256 || theirs.crlf === note.sha256) lineEndings.push(note.path);
      else differ.push(note.path);
    }
  }
  const n = notes.length;
  if (options.copyCheck !== false && n > 0 && matched.length * 2 < n) {
    const part =
      matched.length === 0
        ? `none of its ${thousands(n)} notes ${plural(n)}`
        : `only ${thousands(matched.length)} of its ${thousands(n)} notes ${plural(matched.length)}`;
    return {
      refused: `It does not look like a copy of ${channel.name}: ${part} in ${channel.name}. To make it a channel of its own, use Create a channel.`,
    };
  }
  const toSend = add.filter((p) => !p.endsWith("/")).length;
  const bytesToSend = here.filter((f) => add.includes(f.path)).reduce((sum, f) => sum + (f.bytes ?? 0), 0);
  if (toSend > COPY_LIMITS.notes)
    return {
      refused: `Connecting it would send ${thousands(toSend)} notes to ${channel.name}. Up to 5,000 can be sent at once for now.`,
    };
  if (bytesToSend > COPY_LIMITS.bytes)
    return {
      refused: `Connecting it would send ${(bytesToSend / 1e9).toFixed(1)} GB to ${channel.name}. Up to 2.0 GB can be sent at once for now.`,
    };
  return {
    add,
    download,
    differ,
    differPictures: [],
    serverNotes: there.map((t) => ({ id: t.docId, path: t.path })),
    notePaths: notes.map((f) => f.path),
    lineEndings,
    unchecked,
    notesHere: n,
    matched: matched.length,
    toSend,
    bytesToSend,
  };
}

const SYSTEM_TOPS = [
  "/mnt",
  "/media",
  "/opt",
  "/srv",
  "/var",
  "/private",
  "/private/var",
  "/tmp",
  "/private/tmp",
  "/home",
];
const SYSTEM_INSIDE = ["/library", "/usr", "/system", "/bin", "/sbin", "/etc", "/private/etc", "/applications"];
const DRIVE_SYSTEM = ["windows", "program files", "program files (x86)", "programdata"];

/** Lower case with "/" separators and no trailing separator, for comparing paths. */
const comparable = (path: string) => path.replace(/\\/g, "/").replace(/\/+$/, "").toLowerCase() || "/";
const within = (path: string, folder: string) =>
  path === folder || path.startsWith(folder === "/" ? "/" : `${folder}/`);

/**
 * The first rule a workspace folder fails, as its sentence, or null when it passes. `channels` are
 * the channel folders here, `others` the other workspaces' folders.
 */
export function workspaceFolderProblem(
  path: string,
  context: { home: string; channels: string[]; others: string[] },
): string | null {
  if (!/^(\/|[A-Za-z]:[\\/]|\\\\)/.test(path)) return "Choose a folder by its full path.";
  if (path.startsWith("\\\\") || path.startsWith("//"))
    return "A network share can't be a workspace's folder. Choose a folder on this computer.";
  if (path.split(/[\\/]/).includes("..")) return "A folder's path can't go up with two dots. Choose the folder itself.";
  const p = comparable(path);
  if (p === "/" || /^[a-z]:$/.test(p)) return "That is the top of a disk. Choose a folder inside it.";
  if (SYSTEM_TOPS.includes(p)) return "That is a system folder. Choose a folder inside it, or one of your own.";
  const drive = /^[a-z]:\/([^/]+)/.exec(p)?.[1];
  if (SYSTEM_INSIDE.some((s) => within(p, s)) || (drive !== undefined && DRIVE_SYSTEM.includes(drive)))
    return "That is a system folder. Choose a folder of your own.";
  const home = comparable(context.home);
  if (p === home) return "That is your home folder. Choose a folder inside it.";
  if (within(home, p)) return "That folder holds your home folder. Choose a folder inside it.";
  if (context.channels.some((c) => within(p, comparable(c))))
    return "That is a channel's folder, or inside one. A workspace's folder holds its channels, so choose a folder that is not one.";
  if (context.others.some((o) => within(p, comparable(o))))
    return "That is another workspace's folder, or inside it. Each workspace has a folder of its own.";
  if (context.others.some((o) => within(comparable(o), p)))
    return "Another workspace's folder is inside that folder. Each workspace has a folder of its own.";
  return null;
}
