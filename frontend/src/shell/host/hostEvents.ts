/**
 * The host's events, wired into the store for the life of the page: file changes of the channel on
 * screen (to sync, and collected for one tree and titles refresh 120 ms after the last batch), the
 * opened channel, the index (a damaged index kept aside is told in a notice that stays), background
 * channels' changes and gone folders (to the fleet), the lifecycle (quit flow and close notice), and
 * events the page missed (it reads everything again).
 */
import { getOpenAtLogin, quitReady } from "../../native/commands";
import {
  onAnyFilesChanged,
  onCloseNotice,
  onEventsMissed,
  onIndexReady,
  onIndexSetAside,
  onQuitRequested,
  onVaultFolderGone,
  onVaultOpened,
  type FileChange,
} from "../../native/events";
import type { AppStoreApi } from "../../store/appStore";
import type { OpenVault } from "../../store/appStateTypes";
import { notify } from "../../bridge/notices";
import { bootMark } from "../../sync/bootMarks";
import { changedFolders } from "../../rules/treeOrder";
import { raiseCloseNotice } from "../dialogs/closeNotice";
import { runQuitSequence, watchLifecycle } from "./quitSequence";
import { followClosedTabs } from "../tabs/closedTabsOnDisk";
import { followRenamesOnDisk } from "../pane/renamedOnDisk";

const PICTURES = ".context/pictures/";
const lastSegment = (path: string) =>
  path
    .replace(/[/\\]+$/, "")
    .split(/[/\\]/)
    .pop() ?? path;

/** The words for `index-set-aside`: which channel, where the damaged file is kept, and what is lost. */
function indexSetAsideText(payload: unknown): string | null {
  const event = (payload ?? {}) as { path?: unknown; keptAs?: unknown; historyLost?: unknown };
  if (typeof event.path !== "string" || typeof event.keptAs !== "string") return null;
  const head = `The index of “${lastSegment(event.path)}” was damaged. It was kept aside as ${lastSegment(event.keptAs)} in the channel's .context folder, and a new one was made from the notes.`;
  return event.historyLost === true
    ? `${head} The editing history it held could not be kept, with any edits not yet saved to their note files.`
    : `${head} Nothing else was lost.`;
}

export interface HostEventOptions {
  /** The open note's bridge, as far as the shell drives it. */
  noteBridge?: {
    keysArrived?(): Promise<unknown>;
    flushFinal(): Promise<unknown>;
    changedOnDisk(path: string): void;
    /** What the open note's file last held and what its editor holds (see `OpenNoteTexts`). */
    fileTexts?(path: string, docId: string): string[] | null;
  };
  refreshDelayMs?: number;
  /** Reads again everything the page shows, as a fresh start does: events were missed. */
  readAgain?: () => void;
}

/** Subscribes every event; answers the function that ends the subscriptions. */
export function wireHostEvents(store: AppStoreApi, options: HostEventOptions = {}): () => void {
  const { screenSync, fleet } = store.parts;
  const delay = options.refreshDelayMs ?? 120;
  const stops: Promise<() => void>[] = [];
  // The openings (epochs) whose index-ready came.
  const readied = new Set<number>();
  // The open note follows its file renamed on disk in a channel kept here.
  const renamedOnDisk = followRenamesOnDisk(
    store,
    (path, docId) => options.noteBridge?.fileTexts?.(path, docId) ?? null,
  );
  // The tabs of notes not on screen follow their files renamed on disk there, or leave with them.
  const closedTabs = followClosedTabs(store);

  // Changes collected for the refresh: their folders (or the whole tree) and each path's latest kind.
  let folders: Set<string> | "all" = new Set();
  let kinds = new Map<string, string>();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const refresh = () => {
    const tree = folders;
    const changed = kinds;
    folders = new Set();
    kinds = new Map();
    const state = store.getState();
    const fail = (what: string) => (error: unknown) => console.warn(`[${what}] refresh after a change failed`, error);
    if (tree === "all") {
      void state.refreshTree(null, { held: true }).catch(fail("tree"));
      void state.refreshTitles({ held: true }).catch(fail("titles"));
    } else {
      void state.refreshTree([...tree], { held: true }).catch(fail("tree"));
      void state.patchTitles([...changed].map(([path, kind]) => ({ path, kind }))).catch(fail("titles"));
    }
    void state.refreshBacklinks({ held: true }).catch(fail("backlinks"));
  };

  const onScreen = (changes: FileChange[]) => {
    const state = store.getState();
    const open = state.openNote?.path;
    const pictures: string[] = [];
    const local: FileChange[] = [];
    for (const change of changes) {
      if (change.path.startsWith(PICTURES)) {
        pictures.push(change.path);
        continue;
      }
      if (open !== undefined && change.path === open) {
        if (change.kind === "removed") state.setNoteRemoved(true);
        else options.noteBridge?.changedOnDisk(change.path);
      }
      local.push(change);
    }
    if (pictures.length > 0) screenSync.handlePicturesChanged(pictures);
    if (local.length > 0) screenSync.handleLocalFilesChanged(local);
    if (open !== undefined) renamedOnDisk(local);
    closedTabs.changes(local);
    const changed = changedFolders(changes);
    if (changed === undefined) folders = "all";
    else if (folders !== "all") for (const folder of changed) folders.add(folder);
    for (const change of changes) if (change.kind !== "tree") kinds.set(change.path, change.kind ?? "modified");
    clearTimeout(timer);
    timer = setTimeout(refresh, delay);
  };

  stops.push(
    onAnyFilesChanged((changes, vault) => {
      const key = store.getState().vault?.key;
      if (key === undefined) return;
      if (vault === undefined || vault === key) onScreen(changes);
      else fleet.handleFilesChanged(vault, changes);
    }),
  );
  stops.push(
    onVaultOpened((payload) => {
      if (payload !== null && typeof payload === "object") store.getState().setVault(payload as OpenVault);
    }),
  );
  stops.push(
    onIndexReady((payload) => {
      const ready = (payload ?? {}) as { epoch?: number; ok?: boolean };
      const state = store.getState();
      if (state.vault === null || ready.epoch !== state.vault.epoch) return;
      bootMark("index-ready");
      if (ready.ok === false)
        notify("Couldn't finish indexing this channel. Search and backlinks may be incomplete.", "error");
      // A channel's first index-ready ends the rebuild its opening started, and a read of the
      // titles asked since then waited for that rebuild: those titles are current, and reading
      // them again costs megabytes on a large channel.
      const first = !readied.has(ready.epoch);
      readied.add(ready.epoch);
      if (!first || !state.titlesAskedFor(ready.epoch)) void state.refreshTitles({ held: true }).catch(() => {});
      void state.refreshBacklinks({ held: true }).catch(() => {});
    }),
  );
  stops.push(
    onIndexSetAside((payload) => {
      const text = indexSetAsideText(payload);
      if (text !== null) notify(text, "neutral", { sticky: true });
    }),
  );
  stops.push(
    onVaultFolderGone((payload) => {
      fleet.handleFolderGone(payload);
      void store.getState().followVaultFolderGone(payload);
    }),
  );

  stops.push(onEventsMissed(() => options.readAgain?.()));

  const endLifecycle = watchLifecycle({
    onQuitRequested,
    onCloseNotice,
    onNotice: () => void raiseCloseNotice(getOpenAtLogin),
    quit: () =>
      void runQuitSequence({
        keysArrived: options.noteBridge?.keysArrived ? () => options.noteBridge!.keysArrived!() : undefined,
        flushOpenNote: options.noteBridge ? () => options.noteBridge!.flushFinal() : undefined,
        configWritesSettled: () =>
          Promise.all([screenSync.registry()?.configWritesSettled() ?? Promise.resolve(), fleet.configWritesSettled()]),
        stopSync: () => {
          screenSync.disable();
          fleet.stopAll("quit");
        },
        quitReady,
      }),
  });

  return () => {
    clearTimeout(timer);
    renamedOnDisk.stop();
    closedTabs.stop();
    endLifecycle();
    for (const stop of stops) void stop.then((end) => end());
  };
}
