/**
 * The sync indicators of the channel on screen: the badge's status and progress, the notes' sync
 * states and the registry's map of paths to documents (both changed in place), who last edited
 * each note, and the channel's last sync time. A large run's progress turns the screen pacing on,
 * and its end turns it off and reads the held tree and titles again. Calls the pace runner, the
 * sync times' storage, and the store's tree and titles through `get()`.
 */
import { MapFace } from "./mapFace";
import { listedOnScreen } from "./boundFolders";
import { recordSyncedAt } from "../sync/storageKeys";
import type { ChannelActions, ChannelContext } from "./channelActionTypes";
import type { ScreenPacing } from "./screenPacing";

const BUSY_PHASES = new Set(["registering", "uploading", "downloading"]);

/** The sync indicators of the channel on screen, paced during a large run. */
export function syncIndicators(ctx: ChannelContext, { pacing, paced, pacer }: ScreenPacing) {
  const { set, get } = ctx;

  /** The channel on screen reached `synced`: its last sync time here, under its server and id. */
  function recordSynced(): void {
    const state = get();
    const now = Date.now();
    const listed = listedOnScreen(state);
    if (listed !== null) recordSyncedAt(state.serverUrl, listed.id, now);
    set({ lastSyncedAt: now });
  }

  const actions: Pick<
    ChannelActions,
    | "setSyncStatus"
    | "setSyncPending"
    | "markSynced"
    | "setSyncProgress"
    | "patchDocSyncState"
    | "patchDocIds"
    | "setNoteLastEdited"
  > = {
    setSyncStatus(status) {
      const old = get().syncStatus;
      if (old !== status) console.info(`[sync] badge status ${old} → ${status}`);
      if (status === "synced") recordSynced();
      set(status === "synced" ? { syncStatus: status } : { syncStatus: status, syncPending: false });
    },

    setSyncPending(flag) {
      set({ syncPending: flag });
    },

    markSynced() {
      recordSynced();
    },

    setSyncProgress(progress) {
      const old = get().syncProgress;
      const busy = progress !== null && BUSY_PHASES.has(progress.phase) && (progress.total ?? 0) > 50;
      const samePhase = old !== null && progress !== null && old.phase === progress.phase;
      if (pacing.on && busy && samePhase) {
        paced("screen.progress", () => set({ syncProgress: progress }));
        return;
      }
      const wasOn = pacing.on;
      if (busy && !wasOn) {
        pacing.on = true;
        pacing.generation += 1;
      }
      pacer.drop((key) => key === "screen.progress");
      if (old?.phase !== progress?.phase) {
        const json = JSON.stringify(progress).slice(0, 160);
        console.info(`[sync] badge progress ${old?.phase ?? "none"} → ${progress?.phase ?? "none"} ${json}`);
      }
      if (progress?.phase === "error" && old?.phase !== "error") set((s) => ({ failedRunToken: s.failedRunToken + 1 }));
      set({ syncProgress: progress });
      if (wasOn && !busy) {
        const reload = pacing.heldAsked;
        pacing.on = false;
        pacing.folders = new Set();
        pacing.titles = new Map();
        pacing.heldAsked = false;
        pacer.drop((key) => key === "screen.tree" || key === "screen.titles");
        void pacer.flush();
        if (reload) {
          void get()
            .refreshTree()
            .then(() => get().refreshTitles())
            .catch((e) => console.warn("[tree] reload after the run failed", e));
        }
      }
    },

    patchDocSyncState(changes) {
      // The states are changed in place: a copy of every note's state per change was too slow. A
      // state told again as it was (a run's end tells every note synced) changes nothing.
      const apply = (patchSet: Record<string, unknown>) =>
        set((state) => {
          const now = state.docSyncState;
          const keys = Object.keys(patchSet).filter((id) =>
            patchSet[id] === null ? now.has(id) : now.get(id) !== patchSet[id] || !now.has(id),
          );
          if (keys.length === 0) return state;
          const after = MapFace.over(now).changed(keys.map((id) => [id, patchSet[id]]));
          return { docSyncState: after, docSyncPatch: { before: now, after, keys } };
        });
      if (pacing.on) {
        Object.assign(pacing.docState, changes);
        paced("screen.docState", () => {
          const held = pacing.docState;
          pacing.docState = {};
          apply(held);
        });
        return;
      }
      for (const docId of Object.keys(changes)) delete pacing.docState[docId];
      apply(changes);
    },

    patchDocIds(change) {
      const apply = (all: readonly (readonly [string, string])[] | null, paths: ReadonlyMap<string, string | null>) =>
        set((state) => {
          if (all !== null) return { docIdByPath: MapFace.of(all).changed(paths), docIdPatch: null };
          const keys = [...paths.keys()];
          const after = MapFace.over(state.docIdByPath).changed(paths);
          return { docIdByPath: after, docIdPatch: { before: state.docIdByPath, after, keys } };
        });
      const held = pacing.docIds;
      if (change.all) {
        held.all = change.entries;
        held.paths.clear();
      } else for (const [path, id] of change.entries) held.paths.set(path, id);
      const run = () => {
        const { all, paths } = pacing.docIds;
        pacing.docIds = { all: null, paths: new Map() };
        if (all !== null || paths.size > 0) apply(all, paths);
      };
      if (pacing.on) paced("screen.docIdByPath", run);
      else run();
    },

    setNoteLastEdited(edited, added) {
      const apply = () => set({ noteLastEdited: edited, noteAddedAt: added });
      if (pacing.on) paced("screen.noteLastEdited", apply);
      else apply();
    },
  };
  return actions;
}
