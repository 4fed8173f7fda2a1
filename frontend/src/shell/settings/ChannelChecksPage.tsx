/**
 * The channel's checks: runs the host's checks of the open channel and shows the check list with
 * a progress line while they run; a check asked for elsewhere on the page is shown and opened. The items' and the bulk actions go to the
 * host (with the channel's epoch) or the store, behind the confirmations they need; each that
 * changes the channel loads the checks again. A failed action shows its error toast and changes
 * nothing on the page.
 */
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { notify } from "../../bridge/notices";
import {
  clearYjsDoc,
  deletePath,
  emptyTrash,
  exportPath,
  pruneYjsDocs,
  rebuildIndex,
  saveFile,
  vaultChecks,
} from "../../native/commands";
import { revealPath } from "../../native/shellHelpers";
import { useApp, useAppStore } from "../common/storeContext";
import {
  formatSize,
  readIgnored,
  readReport,
  withCheckIgnored,
  writeIgnored,
  type BulkAction,
  type CheckDef,
  type CheckItem,
  type CheckReport,
  type IgnoreList,
  type ItemAction,
} from "./channelChecks";
import { ChannelChecksList, type CheckHandlers, type FocusRequest } from "./ChannelChecksList";
import { onShowCheck } from "./checkFocus";
import { reclaimToast } from "./syncIssueWords";
import { historyToKeep, liveHistory, trashToast, UPKEEP } from "./syncPageWords";
import { useChannelFacts } from "./useChannelFacts";
import { ConfirmDialog } from "./widgets";
import "./channelChecks.css";

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

interface Confirmation {
  title: string;
  confirmLabel: string;
  body: ReactNode;
  tone: "danger" | "accent";
  run(): Promise<unknown>;
}

/** Store actions of the sync engine; a store without them refuses the call. */
interface EngineActions {
  syncNow(): Promise<unknown>;
  resetNoteHistory(docId: string): Promise<{ bytesFreed?: number }>;
}

function engineAction<K extends keyof EngineActions>(state: object, name: K): EngineActions[K] {
  const found = (state as Partial<EngineActions>)[name];
  if (typeof found === "function") return found as EngineActions[K];
  return (() => Promise.reject(new Error("This isn't available in this version yet."))) as unknown as EngineActions[K];
}

const lastPart = (path: string) => path.slice(path.lastIndexOf("/") + 1);
const countOf = (value: unknown) => (typeof value === "number" ? value : 0);

/** The ignore list of the channel folder, kept in local storage after every change. */
function useIgnoreList(folder: string | null) {
  const [list, setList] = useState<IgnoreList>({ checks: [], issues: [] });
  useEffect(() => {
    setList(folder === null ? { checks: [], issues: [] } : readIgnored(localStorage, folder));
  }, [folder]);
  const change = useCallback(
    (id: string, on: boolean) => {
      if (folder === null) return;
      const next = withCheckIgnored(readIgnored(localStorage, folder), id, on);
      writeIgnored(localStorage, folder, next);
      setList(next);
    },
    [folder],
  );
  return { ignored: list.checks, change };
}

export default function ChannelChecksPage(props: { onClose?(): void }) {
  const store = useAppStore();
  const vault = useApp((s) => s.vault);
  const synced = useChannelFacts().synced;
  const folder = vault?.path ?? null;
  const epoch = vault?.epoch ?? null;

  const [report, setReport] = useState<CheckReport | null>(null);
  const [loading, setLoading] = useState(true);
  const [confirming, setConfirming] = useState<Confirmation | null>(null);
  const [focus, setFocus] = useState<FocusRequest | null>(null);
  const { ignored, change } = useIgnoreList(folder);
  const turn = useRef(0);

  const load = useCallback(async () => {
    const mine = ++turn.current;
    const still = () => mine === turn.current;
    if (epoch === null) {
      setReport(null);
      setLoading(false);
      return;
    }
    setLoading(true);
    try {
      // The documents a reclaim keeps are live, so the leftover history found is what it takes.
      const answer = readReport(await vaultChecks(liveHistory(store.getState()), epoch));
      if (still()) setReport(answer);
    } catch {
      if (still()) setReport(null);
    }
    if (still()) setLoading(false);
  }, [epoch, store]);

  useEffect(() => {
    // Another channel's answers are not this one's.
    setReport(null);
    void load();
    return () => {
      turn.current += 1;
    };
  }, [load]);

  /** Runs a step; a failure shows its error toast, a change of the channel loads the checks again. */
  const attempt = useCallback(
    async (step: () => Promise<boolean>) => {
      try {
        if (await step()) await load();
      } catch (error) {
        notify(messageOf(error), "error");
      }
    },
    [load],
  );

  const refreshTree = useCallback(
    () =>
      store
        .getState()
        .refreshTree()
        .catch(() => undefined),
    [store],
  );

  const runItem = useCallback(
    (_check: CheckDef, item: CheckItem, action: ItemAction) => {
      const path = item.path;
      if (action === "open") {
        void attempt(async () => {
          await store.getState().openNoteByPath(path);
          props.onClose?.();
          return false;
        });
      } else if (action === "reveal") {
        void attempt(async () => {
          await revealPath(`${folder}/${path}`);
          return false;
        });
      } else if (action === "export-copy") {
        void attempt(async () => {
          const dest = await saveFile(lastPart(path));
          if (dest === null) return false;
          await exportPath(path, dest, epoch);
          notify(`Saved a copy to ${dest}`, "success");
          return false;
        });
      } else if (action === "delete") {
        setConfirming({
          title: "Delete this note?",
          confirmLabel: "Delete",
          tone: "danger",
          body: `${path} is removed from this channel, and from every computer that syncs it. A channel checkpoint can bring it back.`,
          run: () =>
            attempt(async () => {
              await deletePath(path, epoch);
              await refreshTree();
              return true;
            }),
        });
      } else if (action === "reset-history" && item.docId !== null) {
        const docId = item.docId;
        setConfirming({
          title: "Reset this note's history?",
          confirmLabel: "Reset history",
          tone: "danger",
          body: `${path || "This document"} starts over from the file on disk. The text you have now is kept, but the edit history behind it is discarded on every computer, and undo cannot reach past this point.`,
          run: () =>
            attempt(async () => {
              // A channel kept here has no other computer: its history is this computer's alone.
              let freed = countOf(item.bytes);
              if (synced)
                freed = countOf((await engineAction(store.getState(), "resetNoteHistory")(docId))?.bytesFreed);
              else await clearYjsDoc(docId, epoch);
              notify(`History reset · ${formatSize(freed)} freed`, "success");
              return true;
            }),
        });
      }
    },
    [attempt, epoch, folder, props, refreshTree, store, synced],
  );

  const runBulk = useCallback(
    (action: BulkAction) => {
      if (action === "rebuild-index") {
        setConfirming({
          title: UPKEEP.rebuild.title,
          confirmLabel: UPKEEP.rebuild.confirm,
          tone: UPKEEP.rebuild.tone,
          body: UPKEEP.rebuild.body,
          run: () =>
            attempt(async () => {
              await rebuildIndex();
              await refreshTree();
              notify("Index rebuilt", "success");
              return true;
            }),
        });
      } else if (action === "empty-trash") {
        setConfirming({
          title: UPKEEP.trash.title,
          confirmLabel: UPKEEP.trash.confirm,
          tone: UPKEEP.trash.tone,
          body: UPKEEP.trash.body,
          run: () =>
            attempt(async () => {
              notify(trashToast(await emptyTrash(epoch)), "success");
              return true;
            }),
        });
      } else if (action === "reclaim") {
        void attempt(async () => {
          notify(reclaimToast(await pruneYjsDocs(historyToKeep(store.getState()), epoch)), "success");
          return true;
        });
      } else {
        void attempt(async () => {
          await engineAction(store.getState(), "syncNow")();
          return true;
        });
      }
    },
    [attempt, epoch, refreshTree, store],
  );

  const handlers: CheckHandlers = useMemo(() => ({ item: runItem, bulk: runBulk }), [runItem, runBulk]);
  const showCheck = useCallback(
    (id: string) => {
      change(id, false);
      setFocus((last) => ({ id, nonce: (last?.nonce ?? 0) + 1 }));
    },
    [change],
  );
  // A glance tile elsewhere on the page asks for a check to be shown.
  useEffect(() => onShowCheck(showCheck), [showCheck]);

  return (
    <div className="settings-sections">
      <section className="settings-section channel-checks" aria-labelledby="channel-checks-heading">
        <h3 id="channel-checks-heading">Checks</h3>
        <p className="muted">What Tavlen verifies about the files in this channel.</p>
        <p className="checks-progress" role="status">
          {loading ? "Running the checks on this channel…" : ""}
        </p>
        <ChannelChecksList
          report={report}
          loading={loading}
          handlers={handlers}
          onRerun={() => void load()}
          ignored={ignored}
          onIgnore={(id) => change(id, true)}
          onRestore={(id) => change(id, false)}
          focus={focus}
        />
      </section>
      {confirming !== null ? (
        <ConfirmDialog
          title={confirming.title}
          confirmLabel={confirming.confirmLabel}
          tone={confirming.tone}
          onCancel={() => setConfirming(null)}
          onConfirm={async () => {
            const run = confirming.run;
            setConfirming(null);
            await run();
          }}
        >
          <p>{confirming.body}</p>
        </ConfirmDialog>
      ) : null}
    </div>
  );
}
