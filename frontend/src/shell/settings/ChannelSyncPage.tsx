/**
 * The channel's Sync page: what stands over it (kept on this computer, or the cloud-folder
 * warning, and what is on this computer), the verdict on the open channel with Sync now, Refresh
 * and Copy diagnostics, its pipeline and issues, the channel's numbers at a glance, its files that
 * stay on this computer, the server's reports for owners and admins, the activity heat map, the
 * largest files, a checker for one note (with a copy saved outside the channel), the timeline, the
 * upkeep of this computer's copy (emptying the recovery copies, rebuilding the search index), the
 * checks and, last, for a synced channel, the actions that change the copy everyone shares, with
 * stopping its sync. Each action that fails shows its message as an error toast and changes
 * nothing else.
 */
import { useNow } from "../common/useNow";
import { lazy, Suspense, useEffect, useRef, useState } from "react";
import { useShallow } from "zustand/react/shallow";
import { notify } from "../../bridge/notices";
import { copyText } from "../common/copyText";
import {
  emptyTrash,
  exportPath,
  getNoteMeta,
  loadYjsState,
  noteExists,
  pruneYjsDocs,
  rebuildIndex,
  saveFile,
  vaultStats,
} from "../../native/commands";
import { appVersion, revealPath } from "../../native/shellHelpers";
import { ConfirmDialog, ConsequenceConfirm } from "../dialogs/ConsequenceConfirm";
import { stopSyncingWords } from "../dialogs/consequenceWords";
import { pushLayer } from "../keys/dismissStack";
import { useApp, useAppStore } from "../common/storeContext";
import { ChannelFilesThatStay } from "./ChannelFilesThatStay";
import { SyncLargest, type LargestStats } from "./SyncLargest";
import { SyncTimeline } from "./SyncTimeline";
import { NOT_COPIED, SyncIssues } from "./SyncIssues";
import { useSyncFailures } from "./useSyncFailures";
import type { Issue } from "./syncIssue";
import { gatherIssues } from "./syncIssues";
import { shortenPath } from "./channelChecks";
import { CloudSyncWarning } from "./CloudSyncWarning";
import { messageOf } from "./channelSettings";
import type { SettingsPageContext } from "./pageContext";
import { useChannelFacts } from "./useChannelFacts";
import { useRejoinState } from "./useRejoinState";
import { RejoinButtons } from "./RejoinButtons";
import { focusedStage, pipelineStages, shownStages, type PipelineStats, type Stage } from "./syncPipeline";
import { syncCounts, syncHeadline, syncVerdict, VERDICT_PILLS, type SyncCounts, type Verdict } from "./syncVerdict";
import { ErrorLine } from "./widgets";
import { openChannelId } from "./channelSettings";
import { showCheck } from "./checkFocus";
import { diagnosticsText } from "./syncDiagnostics";
import { SyncGlance, type GlanceStats } from "./SyncGlance";
import { SyncActivity, type ActivityStats } from "./SyncHeatMap";
import { channelOwner, reclaimToast } from "./syncIssueWords";
import { SyncServerReports } from "./SyncServerReports";
import { SyncOtherChannels, useOtherChannels } from "./SyncOtherChannels";
import { countStates } from "../../sync/channelSyncState";
import "./syncSections.css";
import {
  historyToKeep,
  liveHistory,
  checkedFacts,
  noteFacts,
  noteFactsText,
  noteSuggestions,
  noteVerdict,
  trashToast,
  UPKEEP,
  type NoteLook,
  type NoteMeasures,
} from "./syncPageWords";

type Asking = "trash" | "rebuild" | "stop" | null;

/** The checks section, loaded as a chunk of its own. */
const ChannelChecksPage = lazy(() => import("./ChannelChecksPage"));

const fileName = (path: string) => path.split("/").pop() || path;

const stateOf = (value: unknown): string | null =>
  typeof value === "string"
    ? value
    : typeof (value as { state?: unknown })?.state === "string"
      ? (value as { state: string }).state
      : null;

/** Asks for a place outside the channel and copies the note at `path` there; false when cancelled. */
async function saveCopy(path: string, epoch: number): Promise<boolean> {
  const dest = await saveFile(fileName(path));
  if (dest === null || dest === undefined || String(dest) === "") return false;
  await exportPath(path, String(dest), epoch);
  notify(`Saved a copy to ${String(dest)}`, "success");
  return true;
}

/** The byte size of the note at `path` among the statistics' largest notes, or null. */
function measuredBytes(stats: object | null, path: string): number | null {
  const rows = (stats as { largestNotes?: unknown } | null)?.largestNotes;
  const row = Array.isArray(rows)
    ? (rows as { path?: unknown; bytes?: unknown }[]).find((r) => r?.path === path)
    : null;
  return typeof row?.bytes === "number" ? row.bytes : null;
}

/** The stored history of `docId` (its snapshot and updates) in bytes, or null when it can't be read. */
async function historyBytes(docId: string | null, epoch: number): Promise<number | null> {
  if (docId === null) return null;
  try {
    const state = await loadYjsState(docId, epoch);
    return (state.snapshot?.byteLength ?? 0) + state.updates.reduce((sum, u) => sum + u.byteLength, 0);
  } catch {
    return null;
  }
}

/** The note's modification time (ms) from the index, or null. */
async function modifiedAt(path: string, epoch: number): Promise<number | null> {
  try {
    const meta = (await getNoteMeta(path, epoch)) as { mtime?: unknown } | null;
    return typeof meta?.mtime === "number" && meta.mtime > 0 ? meta.mtime * 1000 : null;
  } catch {
    return null;
  }
}

/**
 * "Check a note": a path or name field with suggestions, and the verdict and facts of the note
 * inspected, with Open, Reveal, Retry and Copy facts.
 */
function CheckNote(props: {
  synced: boolean;
  request: { path: string; turn: number } | null;
  issues: Issue[];
  stats: object | null;
  onShowIssue(key: string): void;
  onClose(): void;
}) {
  const store = useAppStore();
  const vault = useApp((s) => s.vault);
  const titles = useApp((s) => s.titles);
  const docIds = useApp((s) => s.docIdByPath);
  const docStates = useApp((s) => s.docSyncState);
  const [typed, setTyped] = useState("");
  const [open, setOpen] = useState(false);
  const [look, setLook] = useState<{ path: string; look: NoteLook; measures: NoteMeasures } | "looking" | null>(null);
  const [issueKey, setIssueKey] = useState<string | null>(null);
  const [copied, markCopied] = useCopied();
  const suggestions = open ? noteSuggestions(titles, typed) : [];
  const box = useRef<HTMLDivElement>(null);
  const suggesting = suggestions.length > 0;
  // While suggestions show they are the top layer: Escape or a press outside closes them alone (the
  // settings window leaves Escape to an open picker list).
  useEffect(() => {
    if (!suggesting) return;
    return pushLayer({ dismiss: () => setOpen(false), inside: () => [box.current] });
  }, [suggesting]);

  const inspect = async (path: string) => {
    if (vault === null || path.trim() === "") return;
    setOpen(false);
    setLook("looking");
    try {
      const exists = await noteExists(path, vault.epoch);
      const docId = docIds.get(path) ?? null;
      const issue = props.issues.find((i) => i.path === path || (docId !== null && i.docId === docId)) ?? null;
      const state = docId === null ? null : stateOf(docStates.get(docId));
      const facts = checkedFacts(
        docId !== null && props.synced ? (store.parts.screenSync.describeDoc?.(docId) ?? null) : null,
        state,
      );
      const [modified, history] = exists
        ? await Promise.all([modifiedAt(path, vault.epoch), historyBytes(docId, vault.epoch)])
        : [null, null];
      setLook({
        path,
        look: {
          exists,
          synced: props.synced,
          docId,
          state,
          issue: issue?.title ?? null,
          facts,
        },
        measures: { bytes: measuredBytes(props.stats, path), modified, historyBytes: history },
      });
      setIssueKey(issue?.key ?? null);
    } catch (e) {
      setLook(null);
      notify(messageOf(e), "error");
    }
  };

  // A path chosen elsewhere on the page (a timeline line) is inspected here.
  const request = props.request;
  useEffect(() => {
    if (request === null) return;
    setTyped(request.path);
    void inspect(request.path);
    // Runs once per request; `inspect` reads the latest store values.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [request]);

  const act = (work: () => Promise<unknown>) => work().catch((e) => notify(messageOf(e), "error"));
  const shown = look !== null && look !== "looking" ? look : null;
  const docId = shown?.look.docId ?? null;
  return (
    <section className="settings-section" aria-labelledby="check-note-heading">
      <h3 id="check-note-heading">Check a note</h3>
      <div className="check-note" ref={box}>
        <input
          type="search"
          aria-label="Check one note"
          placeholder="Type a note's path or name…"
          value={typed}
          autoComplete="off"
          spellCheck={false}
          onChange={(e) => {
            setTyped(e.target.value);
            setOpen(true);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void inspect(noteSuggestions(titles, typed)[0]?.path ?? typed.trim());
            }
          }}
        />
        {suggestions.length > 0 ? (
          <ul className="settings-picker-list" aria-label="Suggested notes">
            {suggestions.map((s) => (
              <li key={s.path}>
                <button type="button" onClick={() => void inspect(s.path)}>
                  <span>{s.title}</span> <span className="settings-hint">{shortenPath(s.path, 44)}</span>
                </button>
              </li>
            ))}
          </ul>
        ) : null}
      </div>
      {look === "looking" ? <p className="muted">Looking…</p> : null}
      {shown !== null ? (
        <div className="check-note-result" role="status">
          <p>
            {noteVerdict(shown.look)}
            {shown.look.exists && shown.look.synced && issueKey !== null ? (
              <>
                {" "}
                <button type="button" className="link" onClick={() => props.onShowIssue(issueKey)}>
                  See its entry above
                </button>
              </>
            ) : null}
          </p>
          {shown.look.exists ? (
            <>
              <dl className="check-note-facts">
                {noteFacts(shown.look, shown.measures).map((f) => (
                  <div key={f.label}>
                    <dt>{f.label}</dt>
                    <dd>
                      {f.value}
                      {f.label === "Doc id" && docId !== null ? (
                        <>
                          {" "}
                          <button
                            type="button"
                            aria-label="Copy the doc id"
                            onClick={() =>
                              act(async () => {
                                if (!(await copyText(docId))) throw new Error(NOT_COPIED);
                              })
                            }
                          >
                            Copy
                          </button>
                        </>
                      ) : null}
                    </dd>
                  </div>
                ))}
              </dl>
              <div className="settings-actions">
                <button
                  type="button"
                  onClick={() =>
                    act(async () => {
                      await store.getState().openNoteByPath(shown.path);
                      props.onClose();
                    })
                  }
                >
                  Open
                </button>
                <button type="button" onClick={() => act(() => revealPath(`${vault?.path ?? ""}/${shown.path}`))}>
                  Reveal
                </button>
                {docId !== null ? (
                  <button type="button" onClick={() => act(() => store.getState().retryDoc(docId))}>
                    Retry
                  </button>
                ) : null}
                <button
                  type="button"
                  onClick={() =>
                    act(async () => {
                      if (!(await copyText(noteFactsText(shown.path, shown.look, shown.measures))))
                        throw new Error(NOT_COPIED);
                      markCopied();
                    })
                  }
                >
                  {copied ? "Copied ✓" : "Copy facts"}
                </button>
                <button
                  type="button"
                  onClick={() => {
                    if (vault !== null) saveCopy(shown.path, vault.epoch).catch((e) => notify(messageOf(e), "error"));
                  }}
                >
                  Save a copy
                </button>
              </div>
            </>
          ) : null}
        </div>
      ) : null}
    </section>
  );
}

const hostOf = (url: string) => {
  try {
    return new URL(url).host || null;
  } catch {
    return null;
  }
};

/** What the verdict, the pipeline and the issues read of the store. */
const useSyncFacts = () =>
  useApp(
    useShallow((state) => ({
      docIdByPath: state.docIdByPath,
      docSyncState: state.docSyncState,
      titles: state.titles,
      authStatus: state.authStatus,
      session: state.session,
      openFolderIsSynced: state.openFolderIsSynced,
      syncEnabled: state.syncEnabled,
      syncStatus: state.syncStatus,
      syncProgress: state.syncProgress,
      serverUrl: state.serverUrl,
      lastSyncedAt: state.lastSyncedAt,
      members: state.members,
    })),
  );

interface VerdictReport {
  verdict: Verdict;
  headline: string;
  detail: string;
  host: string | null;
  counts: SyncCounts;
  stages: Stage[];
}

/** The verdict on the open channel with its headline, detail, server host and pipeline stages. */
function useVerdictReport(p: {
  stats: PipelineStats | null;
  viewOnly: boolean;
  now: number;
  errorIssue: boolean;
  othersNeedAttention: boolean;
}) {
  const s = useSyncFacts();
  const counts = syncCounts(
    s.docIdByPath,
    s.docSyncState,
    s.titles.map((t) => t.path),
  );
  const verdict = syncVerdict({
    authStatus: s.authStatus,
    signedIn: s.authStatus === "signed-in" && s.session !== null,
    folderSyncs: s.openFolderIsSynced === true,
    syncOn: s.syncEnabled,
    syncStatus: s.syncStatus,
    phase: s.syncProgress?.phase ?? null,
    counts,
  });
  const host = verdict === "local" ? null : hostOf(s.serverUrl);
  const { headline, detail } = syncHeadline({
    verdict,
    counts,
    host,
    lastSyncedAt: s.lastSyncedAt,
    now: p.now,
    progress: s.syncProgress,
    othersNeedAttention: p.othersNeedAttention,
  });
  const stages = pipelineStages({
    stats: p.stats,
    verdict,
    counts,
    host,
    viewOnly: p.viewOnly,
    errorIssue: p.errorIssue,
  });
  const report: VerdictReport = { verdict, headline, detail, host, counts, stages };
  return { report, folderSyncs: s.openFolderIsSynced === true };
}

/** Shows "Copied ✓" on a button for 1.5 s after a copy. */
function useCopied(): [boolean, () => void] {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(timer);
  }, [copied]);
  return [copied, () => setCopied(true)];
}

/** The verdict: its pill, headline, detail and server tag, with its action, Refresh and Copy diagnostics. */
function SyncVerdict(props: {
  ctx: SettingsPageContext;
  report: VerdictReport;
  folderSyncs: boolean;
  onSignIn(): void;
  onRefresh(): void;
  diagnostics(): Promise<string>;
}) {
  const store = useAppStore();
  const { verdict, headline, detail, host } = props.report;
  const { pill, tone } = VERDICT_PILLS[verdict];
  const [copied, markCopied] = useCopied();
  const [asked, setAsked] = useState(false);
  const running = verdict === "syncing" || verdict === "connecting";
  const blocked = running ? "Already syncing" : props.folderSyncs ? null : "This folder does not sync";
  const syncNow = async () => {
    setAsked(true);
    try {
      await store.getState().syncNow();
    } catch (e) {
      notify(messageOf(e), "error");
    } finally {
      setAsked(false);
    }
  };
  const copy = async () => {
    if (await copyText(await props.diagnostics())) markCopied();
    else notify("Couldn't copy the diagnostics. Try again, or check that the app may use the clipboard.", "error");
  };
  return (
    <section className={`settings-section sync-verdict tone-${tone}`} aria-labelledby="sync-verdict-heading">
      {pill !== null ? <span className="sync-verdict-pill">{pill}</span> : null}
      <h3 id="sync-verdict-heading">{headline}</h3>
      <p>{detail}</p>
      {host !== null ? <span className="settings-hint sync-verdict-host">{host}</span> : null}
      {verdict === "signed-out" ? (
        <button type="button" onClick={props.onSignIn}>
          Sign in
        </button>
      ) : verdict === "local" ? (
        <button type="button" onClick={() => props.ctx.setPage("general")}>
          Turn on sync
        </button>
      ) : (
        <button
          type="button"
          disabled={blocked !== null || asked}
          title={blocked ?? undefined}
          onClick={() => void syncNow()}
        >
          Sync now
        </button>
      )}
      <button type="button" onClick={props.onRefresh}>
        Refresh
      </button>
      <button type="button" onClick={() => void copy()}>
        {copied ? "Copied ✓" : "Copy diagnostics"}
      </button>
    </section>
  );
}

/**
 * The pipeline's stages as buttons; the detail of the chosen one (at first the first not ok) shows
 * below. Unseen, in their room, while the channel's numbers are first read (`waiting`): shown then,
 * they widened or narrowed as the numbers came and moved the buttons after them along the row.
 */
function SyncStages(props: { stages: Stage[]; waiting: boolean }) {
  const [chosen, setChosen] = useState<Stage["id"] | null>(null);
  const shown = shownStages(props.stages);
  const focused = props.stages.find((s) => s.id === chosen) ?? focusedStage(props.stages);
  return (
    <section
      className="settings-section sync-stages"
      aria-label="Sync pipeline"
      style={props.waiting ? { visibility: "hidden" } : undefined}
    >
      <ol className="sync-stage-list">
        {shown.map((stage) => (
          <li key={stage.id} data-state={stage.state}>
            <button type="button" aria-pressed={focused?.id === stage.id} onClick={() => setChosen(stage.id)}>
              <span className="sync-stage-label">{stage.label}</span> <strong>{stage.headline}</strong>
              {(stage.id === "index" || stage.id === "history") && stage.state !== "ok" ? (
                <span className="settings-hint"> shown because it needs attention</span>
              ) : null}
            </button>
          </li>
        ))}
      </ol>
      {focused !== null ? <p className="sync-stage-detail">{focused.detail}</p> : null}
    </section>
  );
}

/** The host's statistics of the channel, as the page's sections read them. */
type PageStats = PipelineStats & GlanceStats & ActivityStats & LargestStats;

/** The host's statistics of the open channel, read again whenever `turn` moves; null until read or after a failure. */
function useChannelStats(turn: number): { stats: PageStats | null; loading: boolean; error: string | null } {
  const store = useAppStore();
  const epoch = useApp((s) => s.vault?.epoch ?? null);
  const [stats, setStats] = useState<PageStats | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  useEffect(() => {
    if (epoch === null) return setLoading(false);
    let current = true;
    setLoading(true);
    const today = new Date(new Date().setHours(0, 0, 0, 0)).getTime();
    // The documents a reclaim keeps are live, so the reclaimable history counted is what it takes.
    vaultStats(liveHistory(store.getState()), today, epoch)
      .then((answer) => current && (setStats(answer as PageStats), setError(null)))
      .catch((e) => current && (setStats(null), setError(messageOf(e))))
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [epoch, turn, store]);
  return { stats, loading, error };
}

/** The issues of the open channel that the store and the statistics show. */
function useIssues(stats: PipelineStats | null): Issue[] {
  const s = useSyncFacts();
  const failureInputs = useSyncFailures(stats);
  const history = (stats as { history?: { orphanDocs?: unknown; orphanBytes?: unknown } } | null)?.history;
  const orphanDocs = typeof history?.orphanDocs === "number" ? history.orphanDocs : 0;
  const orphanBytes = typeof history?.orphanBytes === "number" ? history.orphanBytes : 0;
  return gatherIssues({
    syncOn: s.syncEnabled,
    signedIn: s.authStatus === "signed-in" && s.session !== null,
    syncStatus: s.syncStatus,
    phase: s.syncProgress?.phase ?? null,
    notePaths: s.titles.map((t) => t.path),
    docIdByPath: s.docIdByPath,
    orphanHistory: orphanDocs > 0 ? { docs: orphanDocs, bytes: orphanBytes } : null,
    ...failureInputs,
    owner: channelOwner(s.members),
  });
}

/** The channel's Sync page. */
export default function ChannelSyncPage(props: { ctx: SettingsPageContext; onSignIn(): void; onClose(): void }) {
  const store = useAppStore();
  const vault = useApp((s) => s.vault);
  const facts = useChannelFacts();
  const [asking, setAsking] = useState<Asking>(null);
  const [busy, setBusy] = useState(false);
  const workspace = facts.workspaceName;
  const rejoin = useRejoinState()?.offer;
  // Moved after an action that changes the channel, so its statistics are read again.
  const [changed, setChanged] = useState(0);
  const { stats, loading: statsLoading, error: statsError } = useChannelStats(changed);
  const now = useNow();
  const issues = useIssues(stats);
  const serverUrl = useApp((s) => s.serverUrl);
  const channelId = useApp((s) => openChannelId(s));
  const orgId = useApp((s) => facts.listed?.orgId ?? s.session?.activeOrganizationId ?? null);
  const client = store.parts.accounts.activeAccount()?.client;
  const others = useOtherChannels();
  const { report, folderSyncs } = useVerdictReport({
    stats,
    viewOnly: facts.listed?.access === "view",
    now,
    errorIssue: issues.some((i) => i.severity === "error"),
    othersNeedAttention: countStates(others.map((o) => o.state)).problems > 0,
  });
  const syncOn = useApp((s) => s.syncEnabled);
  const [inspecting, setInspecting] = useState<{ path: string; turn: number } | null>(null);
  const [showingIssue, setShowingIssue] = useState<{ key: string; turn: number } | null>(null);

  /** Runs a confirmed action once: its toast on success, its message as an error toast otherwise. */
  const run = async (work: () => Promise<string>) => {
    if (busy) return;
    setBusy(true);
    try {
      notify(await work(), "success");
      setAsking(null);
      setChanged((n) => n + 1);
    } catch (e) {
      notify(messageOf(e), "error");
    } finally {
      setBusy(false);
    }
  };
  const epoch = vault?.epoch ?? null;
  const empty = () => run(async () => trashToast(await emptyTrash(epoch)));
  const rebuild = () =>
    run(async () => {
      await rebuildIndex();
      await store.getState().refreshTree();
      return "Index rebuilt";
    });
  const stop = () =>
    run(async () => {
      await store.getState().turnOffSyncForCurrentVault();
      return `${facts.name} is now kept on this computer, and no longer syncs.`;
    });
  const reclaim = () => run(async () => reclaimToast(await pruneYjsDocs(historyToKeep(store.getState()), epoch)));
  const diagnostics = async () =>
    diagnosticsText({
      version: await appVersion().catch(() => null),
      platform: navigator.userAgent,
      host: facts.synced ? hostOf(serverUrl) : null,
      channel: facts.name,
      orgId: facts.synced ? orgId : null,
      channelId: facts.synced ? channelId : null,
      verdict: report.verdict,
      headline: report.headline,
      detail: report.detail,
      counts: syncOn ? report.counts : null,
      stages: report.stages,
      issues,
      stats,
    });

  return (
    <div className="settings-sections channel-sync-page">
      {facts.synced ? (
        <CloudSyncWarning />
      ) : (
        <section className="settings-section" aria-labelledby="kept-here-heading">
          <h3 id="kept-here-heading">Kept on this computer. Not syncing.</h3>
          {rejoin?.kind === "rejoin" ? (
            <RejoinButtons recorded={rejoin.recorded} toGeneral={() => props.ctx.setPage("general")} />
          ) : (
            <button type="button" onClick={() => props.ctx.setPage("general")}>
              Turn on sync, under General
            </button>
          )}
        </section>
      )}
      <section className="settings-section" aria-labelledby="on-computer-heading">
        <h3 id="on-computer-heading">On this computer</h3>
        <p>Sync now, the files that stay here, checks, activity and the timeline.</p>
        <a
          href="#computer/vaults"
          onClick={(e) => {
            e.preventDefault();
            props.ctx.open("computer", "vaults");
          }}
        >
          Folder and removal are under This computer
        </a>
      </section>
      <SyncVerdict
        ctx={props.ctx}
        report={report}
        folderSyncs={folderSyncs}
        onSignIn={props.onSignIn}
        onRefresh={() => setChanged((n) => n + 1)}
        diagnostics={diagnostics}
      />
      <SyncStages stages={report.stages} waiting={statsLoading && stats === null && statsError === null} />
      <ErrorLine text={statsError} />
      <SyncIssues
        issues={issues}
        reveal={showingIssue}
        syncOn={facts.synced}
        host={facts.synced ? hostOf(serverUrl) : null}
        channel={facts.name}
        onClose={props.onClose}
        onSignIn={props.onSignIn}
        onChanged={() => setChanged((n) => n + 1)}
      />
      <SyncGlance
        stats={stats}
        loading={statsLoading}
        onShow={showCheck}
        onReclaim={() => void reclaim()}
        reclaiming={busy}
      />
      <ChannelFilesThatStay />
      {facts.synced && facts.ownerOrAdmin ? (
        <SyncServerReports client={client} channelId={channelId} turn={changed} />
      ) : null}
      <SyncOtherChannels others={others} />
      <SyncActivity stats={stats} now={now} />
      <SyncLargest stats={stats} now={now} onClose={props.onClose} />
      <CheckNote
        synced={facts.synced}
        request={inspecting}
        issues={issues}
        stats={stats}
        onShowIssue={(key) => setShowingIssue((r) => ({ key, turn: (r?.turn ?? 0) + 1 }))}
        onClose={props.onClose}
      />
      <SyncTimeline now={now} onPath={(path) => setInspecting((r) => ({ path, turn: (r?.turn ?? 0) + 1 }))} />
      <section className="settings-section" aria-labelledby="upkeep-heading">
        <h3 id="upkeep-heading">This computer&apos;s copy</h3>
        <p>Recovery copies of deleted notes, and the search index built from the notes on disk.</p>
        <div className="settings-actions">
          <button type="button" disabled={vault === null} onClick={() => setAsking("trash")}>
            Empty trash…
          </button>
          <button type="button" disabled={vault === null} onClick={() => setAsking("rebuild")}>
            Rebuild index…
          </button>
        </div>
      </section>
      <Suspense fallback={null}>
        <ChannelChecksPage onClose={props.onClose} />
      </Suspense>
      {facts.synced ? (
        <section className="settings-section" aria-labelledby="shared-copy-heading">
          <h3 id="shared-copy-heading">Actions that change the copy everyone shares</h3>
          <p>
            Resume paused writes, put a file back on the server, reset a note&apos;s history. Each is marked where it is
            offered above: it changes the server&apos;s copy, for everyone in {workspace ?? "the workspace"}.
          </p>
          <h4>Stop syncing</h4>
          <p>
            Keep {facts.name} here as a channel kept on this computer. Others keep working; your changes stop reaching
            them. You keep your access.
          </p>
          <button type="button" onClick={() => setAsking("stop")}>
            Stop syncing {facts.name}…
          </button>
        </section>
      ) : null}
      {asking === "trash" || asking === "rebuild" ? (
        <ConfirmDialog
          title={UPKEEP[asking].title}
          confirm={UPKEEP[asking].confirm}
          tone={UPKEEP[asking].tone}
          busy={busy}
          onConfirm={() => void (asking === "trash" ? empty() : rebuild())}
          onCancel={() => setAsking(null)}
        >
          <p>{UPKEEP[asking].body}</p>
        </ConfirmDialog>
      ) : null}
      {asking === "stop" ? (
        <ConsequenceConfirm
          words={stopSyncingWords(facts.name, workspace)}
          confirmDisabled={busy}
          onConfirm={() => void stop()}
          onCancel={() => setAsking(null)}
        />
      ) : null}
    </div>
  );
}
