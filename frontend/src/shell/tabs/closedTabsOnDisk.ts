/**
 * The tabs of notes not on screen, in a channel kept on this computer, whose files another program
 * renamed or deleted: a tab whose file is gone follows the file that the same batch reports with
 * the text it last held (by the index's hash, noted when the note left the screen and whenever its
 * file changed since), and is dropped otherwise. The open note's own tab is left to the pane (it
 * follows its renamed file, or tells that it was deleted). A synced channel's sync moves and drops
 * its tabs itself.
 */
import { getNoteMeta, noteExists } from "../../native/commands";
import type { FileChange } from "../../native/events";
import { isolateName } from "../../native/isolate";
import type { AppStoreApi } from "../../store/appStore";
import { afterPaneDraws } from "../../store/paneDrawing";
import { isAtOrBelow } from "../tree/fileTreeOps";

/** The longest a closed tab's hash waits for the note opening in its place to show. */
const NOTE_AFTER_OPENING_MS = 1_000;

async function indexHash(path: string, epoch: number): Promise<string | null> {
  try {
    const meta = (await getNoteMeta(path, epoch)) as { sha256?: unknown } | null;
    return typeof meta?.sha256 === "string" && meta.sha256 !== "" ? meta.sha256 : null;
  } catch {
    return null;
  }
}

/** The follower of one page: hand it every `files-changed` batch of the channel on screen; `stop` ends it. */
export function followClosedTabs(store: AppStoreApi): { changes(changes: FileChange[]): void; stop(): void } {
  // What each closed tab's file last held, by path, for the channel opening `epoch`.
  let epoch: number | null = null;
  let hashes = new Map<string, string>();
  let queue: Promise<void> = Promise.resolve();

  const kept = () => {
    const state = store.getState();
    return state.vault !== null && state.openFolderIsSynced === false ? state.vault.epoch : null;
  };
  const note = (path: string, at: number) =>
    void indexHash(path, at).then((hash) => {
      if (epoch !== at) return;
      if (hash === null) hashes.delete(path);
      else hashes.set(path, hash);
    });

  const stopWatching = store.subscribe((now, before) => {
    const at = now.vault?.epoch ?? null;
    if (at !== epoch) [epoch, hashes] = [at, new Map()];
    const left = before.openNote?.path;
    const opening = now.openNote?.path;
    if (at === null || left === undefined || left === opening || !now.openTabs.includes(left)) return;
    // Asked once the note taking its place shows: asked at the click, it was one more question
    // the host answered beside that note's own, and one more of the page's few connections to it.
    if (opening === undefined) note(left, at);
    else void afterPaneDraws(opening, NOTE_AFTER_OPENING_MS).then(() => note(left, at));
  });

  async function handle(changes: FileChange[]): Promise<void> {
    const at = kept();
    if (at === null) return;
    const { openTabs, openNote } = store.getState();
    const closed = openTabs.filter((tab) => tab !== openNote?.path);
    if (closed.length === 0) return;
    const suspect = new Set<string>();
    for (const change of changes) {
      if (change.kind === "modified") {
        if (closed.includes(change.path)) note(change.path, at);
        continue;
      }
      const under =
        change.kind === "tree" && change.path === "" ? closed : closed.filter((t) => isAtOrBelow(t, change.path));
      for (const tab of under) suspect.add(tab);
    }
    const gone: string[] = [];
    for (const tab of suspect) if ((await noteExists(tab, at).catch(() => true)) === false) gone.push(tab);
    if (gone.length === 0) return;
    const candidates = changes.filter((c) => c.kind === "modified" && !openTabs.includes(c.path)).map((c) => c.path);
    const candidateHashes = new Map<string, string | null>();
    for (const path of candidates) candidateHashes.set(path, await indexHash(path, at));
    const dropped: string[] = [];
    for (const tab of gone) {
      const hash = hashes.get(tab);
      const matches = hash === undefined ? [] : candidates.filter((path) => candidateHashes.get(path) === hash);
      hashes.delete(tab);
      // A tab opened meanwhile is the pane's now, which tells that its file is gone.
      if (kept() !== at) return;
      if (store.getState().openNote?.path === tab || !store.getState().openTabs.includes(tab)) continue;
      if (matches.length === 1) {
        console.info(
          `[tabs] ${isolateName(tab)} was renamed on disk to ${isolateName(matches[0]!)}; its tab follows it`,
        );
        store.getState().remapTabs(tab, matches[0]!);
        hashes.set(matches[0]!, hash!);
      } else dropped.push(tab);
    }
    if (dropped.length > 0) store.getState().pruneTabs(dropped);
  }

  return {
    changes: (changes) => {
      queue = queue
        .then(() => handle(changes))
        .catch((error) => console.warn("[tabs] following files changed on disk failed", error));
    },
    stop: stopWatching,
  };
}
