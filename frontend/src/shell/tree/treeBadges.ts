/**
 * What a tree row shows beside its name: the strongest lock over it, its sync state (a note's own,
 * a folder's counted over every note below it, with the progress of the current wave) and who is
 * viewing it.
 */
import { managesWorkspace } from "../../server/endpoints";
import type { AppState, DocIdsPatch, DocStatesPatch } from "../../store/appStateTypes";
import { listedOnScreen } from "../../store/boundFolders";
import type { TreeNode } from "../../rules/treeOrder";
import { photoVersionOf } from "../../rules/looks";
import { presenceColour, type PresenceRecord } from "../../sync/presence";

/**
 * Whether the user may lock and unlock items of the channel on screen: an owner or admin of its
 * workspace, or one with full access to the channel.
 */
export function managesOnScreen(state: Pick<AppState, "vault" | "vaults" | "serverUrl" | "organizations">): boolean {
  const listed = listedOnScreen(state);
  const role = state.organizations.find((o) => o.id === listed?.orgId)?.role;
  return managesWorkspace(role) || listed?.access === "manage";
}

/** Lock levels, strongest first. */
export type LockLevel = "all" | "vault" | "you" | "member";

export const lockWords: Record<LockLevel, string> = {
  all: "Locked for everyone. Changes won't sync",
  vault: "This channel is read-only. Changes won't sync",
  you: "Locked for you. Changes won't sync",
  member: "Locked for a member",
};
const strength: Record<LockLevel, number> = { all: 3, vault: 2, you: 1, member: 0 };

/** A lock share as the server lists it. */
export interface LockShare {
  id: string;
  resourceType: string;
  resourceId: string;
  principalType?: string;
  principalId?: string;
}

const levelOf = (lock: LockShare, me: string | null): LockLevel =>
  lock.resourceType === "vault"
    ? "vault"
    : lock.principalType === "org"
      ? "all"
      : lock.principalId === me
        ? "you"
        : "member";

/**
 * The strongest lock over `path`: the channel's own, and those on the item and every folder
 * above it. `idOf` answers a path's server id (a folder's or a note's).
 */
export function lockOver(
  path: string,
  locks: readonly LockShare[],
  idOf: (path: string) => string | undefined,
  me: string | null,
): LockLevel | undefined {
  if (locks.length === 0) return undefined;
  const ids = new Set<string>();
  const parts = path.split("/");
  for (let i = parts.length; i > 0; i--) {
    const id = idOf(parts.slice(0, i).join("/"));
    if (id !== undefined) ids.add(id);
  }
  let best: LockLevel | undefined;
  for (const lock of locks) {
    if (lock.resourceType !== "vault" && !ids.has(lock.resourceId)) continue;
    const level = levelOf(lock, me);
    if (best === undefined || strength[level] > strength[best]) best = level;
  }
  return best;
}

export type NoteSyncState = "unsynced" | "queued" | "syncing" | "synced" | "error";

/** A folder's (or the channel's) counts over all notes below it. */
export interface FolderSync {
  total: number;
  synced: number;
  pending: number;
  failed: number;
  unreported: number;
  state: NoteSyncState;
}

export interface SyncIndex {
  notes: Map<string, NoteSyncState>;
  folders: Map<string, FolderSync>;
}

const STATES = new Set(["queued", "syncing", "synced", "error"]);

/** A document's reported state; the store keeps either the word or a record with `state`. */
const reported = (value: unknown): NoteSyncState | undefined => {
  const word = typeof value === "string" ? value : (value as { state?: unknown } | null)?.state;
  return typeof word === "string" && STATES.has(word) ? (word as NoteSyncState) : undefined;
};

const isNote = (path: string) => /\.md$/i.test(path);

/** A folder's state from its counts. */
const folderState = (sum: FolderSync): NoteSyncState =>
  sum.failed > 0
    ? "error"
    : sum.total > 0 && sum.synced === sum.total
      ? "synced"
      : sum.pending > 0
        ? "syncing"
        : "unsynced";

/** The folders whose notes the loaded tree lists: the top, and each folder whose children came. */
function listedFolders(root: readonly TreeNode[]): Set<string> {
  const listed = new Set<string>([""]);
  const walk = (nodes: readonly TreeNode[]) => {
    for (const node of nodes)
      if (node.isDir && node.childrenLoaded === true) {
        listed.add(node.path);
        walk(node.children ?? []);
      }
  };
  walk(root);
  return listed;
}

const folderOf = (path: string) => path.slice(0, Math.max(0, path.lastIndexOf("/")));

/**
 * A folder's notes the registry maps (path → document id), with that folder and every one above
 * it, and their counts over the states `MappedNotes.count` was given last (null: to count again).
 */
interface MappedFolder {
  above: string[];
  notes: Map<string, string>;
  sum: FolderSync | null;
}

const emptySum = (): FolderSync => ({ total: 0, synced: 0, pending: 0, failed: 0, unreported: 0, state: "unsynced" });

/** Counts a note (its document id, if mapped, and its reported state) into `sum`. */
function countNote(sum: FolderSync, id: string | undefined, state: NoteSyncState | undefined): void {
  sum.total += 1;
  if (id !== undefined && state === undefined) sum.unreported += 1;
  if (state === "synced") sum.synced += 1;
  else if (state === "queued" || state === "syncing") sum.pending += 1;
  else if (state === "error") sum.failed += 1;
}

/** The mapped notes by folder, as `MappedNotes.follow` answers them: a new answer after each change. */
export interface NotesByFolder {
  readonly folders: ReadonlyMap<string, MappedFolder>;
  readonly owner: MappedNotes;
}

/**
 * The registry's map (path → document id) kept grouped by folder across its changes: `follow`
 * applies the paths a patch of the map changed, or (without one) a new map as the paths it adds,
 * removes or gives another id against the map seen last, so a note moved, removed or downloaded
 * touches its own folder's group and nothing is regrouped. `count` keeps each folder's counts over
 * the notes' states: a patch of the states it counted last counts again only the folders of the
 * notes it changed.
 */
export class MappedNotes {
  private seen: ReadonlyMap<string, string> | null = null;
  private readonly ids = new Map<string, string>();
  private readonly pathsOf = new Map<string, string[]>();
  private readonly byFolder = new Map<string, MappedFolder>();
  private answer: NotesByFolder = { folders: this.byFolder, owner: this };
  private counted: ReadonlyMap<string, unknown> | null = null;

  /**
   * Brings the groups to `mapped`; answers them, as a new answer when a note's mapping changed.
   * With the `patch` that made `mapped` from the map seen last, only the paths it changed are read.
   */
  follow(mapped: ReadonlyMap<string, string>, patch: DocIdsPatch | null = null): NotesByFolder {
    if (mapped === this.seen) return this.answer;
    const seen = this.seen;
    this.seen = mapped;
    let changed = false;
    if (patch !== null && patch.after === mapped && patch.before === seen) {
      for (const path of patch.keys) changed = this.place(path, mapped.get(path)) || changed;
    } else {
      const before = this.ids.size;
      let kept = 0;
      for (const [path, id] of mapped) {
        if (this.ids.has(path)) kept += 1;
        changed = this.place(path, id) || changed;
      }
      if (kept < before)
        for (const path of [...this.ids.keys()])
          if (!mapped.has(path)) changed = this.place(path, undefined) || changed;
    }
    if (changed) this.answer = { folders: this.byFolder, owner: this };
    return this.answer;
  }

  /**
   * Brings each folder's counts to `states`. With the `patch` that made `states` from the states
   * counted last, only the folders of the notes it changed are counted again; else all are.
   */
  count(states: ReadonlyMap<string, unknown>, patch: DocStatesPatch | null): void {
    if (states !== this.counted) {
      if (patch !== null && patch.after === states && patch.before === this.counted) {
        for (const id of patch.keys)
          for (const path of this.pathsOf.get(id) ?? []) {
            const group = this.byFolder.get(folderOf(path));
            if (group !== undefined) group.sum = null;
          }
      } else for (const group of this.byFolder.values()) group.sum = null;
      this.counted = states;
    }
    for (const group of this.byFolder.values()) {
      if (group.sum !== null) continue;
      const sum = emptySum();
      for (const id of group.notes.values()) countNote(sum, id, reported(states.get(id)));
      group.sum = sum;
    }
  }

  /** Maps `path` to `id` (undefined: unmapped) in the groups; true when a note's group changed. */
  private place(path: string, id: string | undefined): boolean {
    const had = this.ids.get(path);
    if (had === id) return false;
    if (id === undefined) this.ids.delete(path);
    else this.ids.set(path, id);
    if (!isNote(path)) return false;
    const folder = folderOf(path);
    if (had !== undefined) this.unlink(had, path);
    if (id === undefined) {
      const group = this.byFolder.get(folder);
      if (group === undefined) return true;
      group.notes.delete(path);
      group.sum = null;
      if (group.notes.size === 0) this.byFolder.delete(folder);
      return true;
    }
    this.link(id, path);
    const group = this.folder(folder);
    group.notes.set(path, id);
    group.sum = null;
    return true;
  }

  private link(id: string, path: string): void {
    const paths = this.pathsOf.get(id);
    if (paths === undefined) this.pathsOf.set(id, [path]);
    else paths.push(path);
  }

  private unlink(id: string, path: string): void {
    const paths = this.pathsOf.get(id)?.filter((p) => p !== path) ?? [];
    if (paths.length === 0) this.pathsOf.delete(id);
    else this.pathsOf.set(id, paths);
  }

  private folder(path: string): MappedFolder {
    let group = this.byFolder.get(path);
    if (group === undefined) {
      const above = [""];
      for (let cut = path.length; cut > 0; cut = path.lastIndexOf("/", cut - 1)) above.push(path.slice(0, cut));
      this.byFolder.set(path, (group = { above, notes: new Map(), sum: null }));
    }
    return group;
  }
}

/**
 * The registry's mapped notes inside folders the loaded tree does not list yet, by folder (each
 * group with that folder and every one above it). Made again when the tree or the map changes, in
 * time with the number of folders; their owner counts the states over them at each report.
 */
export interface UnlistedNotes {
  groups: readonly MappedFolder[];
  owner?: MappedNotes;
}

export function unlistedNotes(root: readonly TreeNode[], mapped: NotesByFolder): UnlistedNotes {
  const listed = listedFolders(root);
  const groups: MappedFolder[] = [];
  for (const [folder, group] of mapped.folders) if (!listed.has(folder)) groups.push(group);
  return { groups, owner: mapped.owner };
}

/**
 * The sync state of every note of the loaded tree, and of every folder ("" is the channel) over
 * all notes below it: those of the loaded tree and the `unlisted` ones the registry maps inside
 * folders whose rows are not loaded yet, so that a closed folder counts its notes as an opened
 * one does. `patch`, the change that made `docStates` when known, lets the unlisted notes' counts
 * be brought up to date folder by folder.
 */
export function syncIndex(
  root: readonly TreeNode[],
  docIdOf: (path: string) => string | undefined,
  docStates: ReadonlyMap<string, unknown>,
  unlisted: UnlistedNotes = { groups: [] },
  patch: DocStatesPatch | null = null,
): SyncIndex {
  const notes = new Map<string, NoteSyncState>();
  const folders = new Map<string, FolderSync>();
  const add = (into: FolderSync, sum: FolderSync) => {
    into.total += sum.total;
    into.synced += sum.synced;
    into.pending += sum.pending;
    into.failed += sum.failed;
    into.unreported += sum.unreported;
  };
  const walk = (nodes: readonly TreeNode[], path: string): FolderSync => {
    const sum = emptySum();
    for (const node of nodes) {
      if (node.isDir) add(sum, walk(node.children ?? [], node.path));
      else if (isNote(node.name)) {
        const id = docIdOf(node.path);
        const state = id === undefined ? undefined : reported(docStates.get(id));
        notes.set(node.path, state ?? "unsynced");
        countNote(sum, id, state);
      }
    }
    folders.set(path, sum);
    return sum;
  };
  walk(root, "");
  unlisted.owner?.count(docStates, patch);
  for (const { above, sum } of unlisted.groups) {
    if (sum === null) continue;
    for (const folder of above) {
      let into = folders.get(folder);
      if (into === undefined) folders.set(folder, (into = emptySum()));
      add(into, sum);
    }
  }
  for (const sum of folders.values()) sum.state = folderState(sum);
  return { notes, folders };
}

const notesWord = (n: number) => (n === 1 ? "1 note" : `${n} notes`);

/** A note's badge title. */
export const noteSyncTitle: Record<NoteSyncState, string> = {
  unsynced: "Not on the server yet",
  queued: "Waiting to sync",
  syncing: "Syncing…",
  synced: "Synced",
  error: "Couldn't sync. This note is only on this computer",
};

/** A folder's badge title. */
export function folderSyncTitle(sync: FolderSync): string {
  if (sync.failed > 0) return `${sync.failed} of ${notesWord(sync.total)} couldn't sync`;
  if (sync.state === "synced") return `All ${notesWord(sync.total)} synced`;
  return `${sync.synced} of ${notesWord(sync.total)} synced`;
}

/**
 * Progress waves: per folder the largest number of outstanding notes seen since it was last fully
 * synced, shown as "<wave − outstanding>/<wave>". `waves` is kept between updates and changed here.
 */
export function waveProgress(waves: Map<string, number>, folder: string, sync: FolderSync): string | undefined {
  const outstanding = sync.total - sync.synced - sync.unreported;
  if (outstanding <= 0) {
    waves.delete(folder);
    return undefined;
  }
  const wave = Math.max(waves.get(folder) ?? 0, outstanding);
  waves.set(folder, wave);
  return `${wave - outstanding}/${wave}`;
}

/** A person viewing a note of the channel. */
export type Viewer = PresenceRecord & { docId: string };

/**
 * The channel socket's presence records ({userId, docId, name, color, status}, with a photo's
 * version when one is known) as viewers; records without a user or a note are left out.
 */
export function viewersFrom(records: readonly unknown[]): Viewer[] {
  const viewers: Viewer[] = [];
  for (const raw of records) {
    const r = (raw ?? {}) as Record<string, unknown>;
    const id = typeof r.userId === "string" ? r.userId : typeof r.id === "string" ? r.id : "";
    if (id === "" || typeof r.docId !== "string") continue;
    const viewer: Viewer = {
      id,
      docId: r.docId,
      name: typeof r.name === "string" && r.name !== "" ? r.name : "Someone",
      color: typeof r.color === "string" && r.color !== "" ? r.color : presenceColour(id),
    };
    if (r.status === "online" || r.status === "away" || r.status === "busy" || r.status === "offline")
      viewer.status = r.status;
    const photo = photoVersionOf(r.photo);
    if (photo !== null) viewer.photo = photo;
    viewers.push(viewer);
  }
  return viewers;
}

/**
 * The people to show on a row: those on the note, or for a closed folder on any note inside it,
 * each once; at most three avatars, or two and "+<n>" when more.
 */
export function viewersOf(
  docIds: readonly string[],
  presence: readonly Viewer[],
): { shown: Viewer[]; more: number; label: string } | undefined {
  const wanted = new Set(docIds);
  const seen = new Map<string, Viewer>();
  for (const person of presence) if (wanted.has(person.docId) && !seen.has(person.id)) seen.set(person.id, person);
  const people = [...seen.values()];
  if (people.length === 0) return undefined;
  const shown = people.length > 3 ? people.slice(0, 2) : people;
  return {
    shown,
    more: people.length - shown.length,
    label: `Viewing: ${people.map((p) => p.name).join(", ")}`,
  };
}
