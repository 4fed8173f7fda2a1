/**
 * The Sync page's "Needs attention" list: each issue with its why line and first remedy, opened for
 * the full reasoning and every remedy that applies; rows can be ignored, selected and acted on in
 * bulk. Remedies go to the store, the sync engine or the host, behind the confirmations they need;
 * a failed one shows its message as an error toast and changes nothing else.
 */
import { useEffect, useState } from "react";
import { notify } from "../../bridge/notices";
import { exportPath, pruneYjsDocs, saveFile } from "../../native/commands";
import { appVersion, revealPath } from "../../native/shellHelpers";
import { ConfirmDialog } from "../dialogs/ConsequenceConfirm";
import { copyText } from "../common/copyText";
import { deleteItem } from "../tree/fileTreeOps";
import { useApp, useAppStore } from "../common/storeContext";
import { formatSize, readIgnored, shortenPath, writeIgnored } from "./channelChecks";
import { messageOf } from "./channelSettings";
import type { Issue, IssueRemedy } from "./syncIssue";
import { issueText, remedyApplies, SAFETY_TEXTS } from "./syncIssues";
import { historyToKeep } from "./syncPageWords";
import {
  accessRequest,
  channelOwner,
  KIND_LABELS,
  ownerName,
  reclaimToast,
  REMEDY_LABELS,
  remedyConfirm,
  retriedToast,
  SHARED_COPY_REMEDIES,
  type Owner,
} from "./syncIssueWords";

type Filter = "all" | "error" | "warn" | Issue["kind"];

/** Store actions of the sync engine; a store without them refuses the call. */
interface IssueActions {
  syncNow(): Promise<unknown>;
  retryDoc(docId: string): Promise<unknown>;
  resetNoteHistory(docId: string): Promise<{ bytesFreed?: number }>;
  reregisterNote(path: string, guard?: number | null): Promise<unknown>;
}

function engine<K extends keyof IssueActions>(state: object, name: K): IssueActions[K] {
  const found = (state as Partial<IssueActions>)[name];
  if (typeof found === "function") return found as IssueActions[K];
  return (() => Promise.reject(new Error("sync is not enabled for this channel"))) as unknown as IssueActions[K];
}

const fileName = (path: string) => path.split("/").pop() || path;

/** The line shown when a copy to the clipboard fails. */
export const NOT_COPIED = "Couldn't copy to the clipboard. Try again, or check that the app may use the clipboard.";

/** Copies `text`, showing "Copied ✓" (or `done`) on the button for 1.5 s. */
function CopyButton(props: { label: string; done?: string; text: () => string | Promise<string> }) {
  const [copied, setCopied] = useState(false);
  return (
    <button
      type="button"
      onClick={() => {
        Promise.resolve(props.text())
          .then(copyText)
          .then((done) => {
            if (!done) return notify(NOT_COPIED, "error");
            setCopied(true);
            setTimeout(() => setCopied(false), 1500);
          })
          .catch((e: unknown) => notify(messageOf(e), "error"));
      }}
    >
      {copied ? (props.done ?? "Copied ✓") : props.label}
    </button>
  );
}

/** What "Contact the owner" showed: the owner (or none) once the request was copied. */
type Contacted = { key: string; owner: Owner | null };

export function SyncIssues(props: {
  issues: Issue[];
  syncOn: boolean;
  host: string | null;
  channel: string;
  onClose(): void;
  onSignIn(): void;
  /** The channel changed (statistics and checks are read again). */
  onChanged(): void;
  /** A row to open and scroll to (the note checker's "See its entry above"), new with each turn. */
  reveal?: { key: string; turn: number } | null;
}) {
  const store = useAppStore();
  const folder = useApp((s) => s.vault?.path ?? "");
  const epoch = useApp((s) => s.vault?.epoch ?? null);
  const members = useApp((s) => s.members);
  const email = useApp((s) => s.session?.user.email ?? null);
  const [filter, setFilter] = useState<Filter>("all");
  const [typed, setTyped] = useState("");
  const [opened, setOpened] = useState<string | null>(null);
  const [selected, setSelected] = useState<string[]>([]);
  const [asking, setAsking] = useState<{ issue: Issue; remedy: IssueRemedy } | null>(null);
  const [busy, setBusy] = useState(false);
  const [bulk, setBulk] = useState<{ done: number; total: number } | null>(null);
  const [contacted, setContacted] = useState<Contacted | null>(null);
  // Ignored rows are kept per channel folder on this computer, beside the ignored checks.
  const [ignoredKeys, setIgnoredKeys] = useState<string[]>(() =>
    folder === "" ? [] : readIgnored(localStorage, folder).issues,
  );
  const ignore = (keys: string[], on: boolean) => {
    if (folder === "") return;
    const list = readIgnored(localStorage, folder);
    const rest = list.issues.filter((k) => !keys.includes(k));
    const next = { ...list, issues: on ? [...rest, ...keys] : rest };
    writeIgnored(localStorage, folder, next);
    setIgnoredKeys(next.issues);
    setSelected((keep) => keep.filter((k) => !keys.includes(k)));
  };
  // A row asked for from elsewhere on the page is brought back from the ignored list, shown
  // whatever the filter, opened and scrolled to.
  const reveal = props.reveal ?? null;
  useEffect(() => {
    if (reveal === null) return;
    if (ignoredKeys.includes(reveal.key)) ignore([reveal.key], false);
    setFilter("all");
    setTyped("");
    setOpened(reveal.key);
    const frame = requestAnimationFrame(() =>
      document
        .querySelector(`[data-issue-key="${CSS.escape(reveal.key)}"]`)
        ?.scrollIntoView?.({ block: "nearest", behavior: "smooth" }),
    );
    return () => cancelAnimationFrame(frame);
    // Runs once per request.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [reveal]);
  const ignored = props.issues.filter((i) => ignoredKeys.includes(i.key));
  const all = props.issues.filter((i) => !ignoredKeys.includes(i.key));
  const needle = typed.trim().toLowerCase();
  const shown = all.filter(
    (i) =>
      (filter === "all" || i.severity === filter || i.kind === filter) &&
      (needle === "" || (i.path ?? "").toLowerCase().includes(needle) || i.title.toLowerCase().includes(needle)),
  );
  const picked = shown.filter((i) => selected.includes(i.key));

  /** Sends one row's note again: a registration again for a note the server has no row for. */
  const retry = async (issue: Issue) => {
    const state = store.getState();
    if (issue.kind === "register-failed" && issue.path !== null && !issue.key.startsWith("registry:folder:"))
      return void (await engine(state, "reregisterNote")(issue.path, epoch));
    if (issue.kind === "register-failed" || issue.kind === "materialize-failed")
      return void (await engine(state, "syncNow")());
    if (issue.docId !== null) await engine(state, "retryDoc")(issue.docId);
  };

  /** Runs a remedy; answers the toast to show, or null. */
  const perform = async (issue: Issue, remedy: IssueRemedy): Promise<string | null> => {
    const path = issue.path ?? "";
    const state = store.getState();
    switch (remedy) {
      case "retry":
        await retry(issue);
        return null;
      case "open":
        await state.openNoteByPath(path);
        props.onClose();
        return null;
      case "reveal":
        await revealPath(`${folder}/${path}`);
        return null;
      case "save-copy": {
        const dest = await saveFile(fileName(path));
        if (dest === null || dest === undefined || String(dest) === "") return null;
        await exportPath(path, String(dest), epoch);
        return `Saved a copy to ${String(dest)}`;
      }
      case "delete":
        await deleteItem({ path, isDir: false }, store.parts.screenSync.registry(), epoch);
        await state.refreshTree();
        props.onChanged();
        return null;
      case "reset": {
        const answer = await engine(state, "resetNoteHistory")(issue.docId ?? "");
        props.onChanged();
        return `History reset · ${formatSize(answer?.bytesFreed ?? 0)} freed`;
      }
      case "reregister":
        await engine(state, "reregisterNote")(path, epoch);
        props.onChanged();
        return "Registered. Its content is uploading now";
      case "reclaim": {
        const answer = await pruneYjsDocs(historyToKeep(state), epoch);
        props.onChanged();
        return reclaimToast(answer);
      }
      case "sign-in":
        props.onSignIn();
        return null;
      case "contact": {
        const owner = channelOwner(members);
        if (!(await copyText(accessRequest(owner, props.channel, email)))) throw new Error(NOT_COPIED);
        setContacted({ key: issue.key, owner });
        return null;
      }
      case "copy":
        return null;
    }
  };

  const act = (issue: Issue, remedy: IssueRemedy) => {
    if (busy) return;
    setBusy(true);
    perform(issue, remedy)
      .then((toast) => {
        if (toast !== null) notify(toast, "success");
        setAsking(null);
      })
      .catch((e: unknown) => notify(messageOf(e), "error"))
      .finally(() => setBusy(false));
  };
  const choose = (issue: Issue, remedy: IssueRemedy) =>
    remedyConfirm(remedy, issue.path) === null ? act(issue, remedy) : setAsking({ issue, remedy });

  const retrySelected = async () => {
    const rows = picked.filter((i) => i.docId !== null && remedyApplies(i, "retry") && i.remedies.includes("retry"));
    let ok = 0;
    setBulk({ done: 0, total: rows.length });
    for (const [n, issue] of rows.entries()) {
      try {
        await retry(issue);
        ok += 1;
      } catch {
        // Counted in the toast.
      }
      setBulk({ done: n + 1, total: rows.length });
    }
    setBulk(null);
    notify(retriedToast(ok, rows.length), ok === rows.length ? "success" : "error");
  };

  const remedyButton = (issue: Issue, remedy: IssueRemedy) => {
    const label = REMEDY_LABELS[remedy];
    if (remedy === "copy")
      return (
        <CopyButton
          key={remedy}
          label={label}
          text={async () => issueText(issue, props.host, await appVersion().catch(() => null))}
        />
      );
    const button = (
      <button key={remedy} type="button" disabled={busy} onClick={() => choose(issue, remedy)}>
        {label}
      </button>
    );
    if (!SHARED_COPY_REMEDIES.has(remedy)) return button;
    return (
      <span key={remedy} className="sync-issue-shared">
        {button} <span className="settings-hint">Changes the copy everyone shares</span>
      </span>
    );
  };

  const kinds = [...new Set(all.map((i) => i.kind))];
  const count = (severity: Issue["severity"]) => all.filter((i) => i.severity === severity).length;
  const deletable = picked.filter((i) => i.remedies.includes("delete") && remedyApplies(i, "delete"));
  const confirm =
    asking === null ? null : remedyConfirm(asking.remedy, asking.issue.path, asking.issue.safety === "only-here");
  return (
    <section className="settings-section sync-issues" aria-labelledby="sync-issues-heading">
      <h3 id="sync-issues-heading">Needs attention</h3>
      {all.length === 0 ? (
        <>
          <p>
            <strong>Nothing needs attention</strong>
          </p>
          <p className="muted">
            {ignored.length > 0
              ? `${ignored.length} ${ignored.length === 1 ? "row is" : "rows are"} dismissed below.`
              : props.syncOn
                ? "Every note the server knows about is confirmed."
                : "Sync is off, so there is nothing to report here."}
          </p>
        </>
      ) : (
        <>
          <p>Open a row for the full reasoning.</p>
          <div className="settings-actions" role="group" aria-label="Issue filter">
            <button type="button" aria-pressed={filter === "all"} onClick={() => setFilter("all")}>
              All {all.length}
            </button>
            {count("error") > 0 ? (
              <button type="button" aria-pressed={filter === "error"} onClick={() => setFilter("error")}>
                Errors {count("error")}
              </button>
            ) : null}
            {count("warn") > 0 ? (
              <button type="button" aria-pressed={filter === "warn"} onClick={() => setFilter("warn")}>
                Warnings {count("warn")}
              </button>
            ) : null}
            {kinds.length > 1
              ? kinds.map((kind) => (
                  <button key={kind} type="button" aria-pressed={filter === kind} onClick={() => setFilter(kind)}>
                    {KIND_LABELS[kind]}
                  </button>
                ))
              : null}
          </div>
          {all.length > 8 ? (
            <input
              type="search"
              aria-label="Filter issues"
              placeholder="Filter by name or path…"
              value={typed}
              onChange={(e) => setTyped(e.target.value)}
            />
          ) : null}
          {shown.length > 1 ? (
            <button type="button" onClick={() => setSelected(shown.map((i) => i.key))}>
              Select all visible
            </button>
          ) : null}
          {picked.length > 0 ? (
            <div className="settings-actions sync-issues-bulk" role="group" aria-label="Selected rows">
              <span>{picked.length} selected</span>
              <button type="button" disabled={bulk !== null} onClick={() => void retrySelected()}>
                {bulk !== null ? `Retried ${bulk.done} of ${bulk.total}…` : "Retry selected"}
              </button>
              <button
                type="button"
                aria-disabled={deletable.length !== 1 || undefined}
                title={
                  deletable.length > 1
                    ? "Deleting more than one at a time is not offered here. Delete them one by one, so each confirm names the note"
                    : undefined
                }
                onClick={() => deletable.length === 1 && choose(deletable[0]!, "delete")}
              >
                Delete selected
              </button>
              <button
                type="button"
                onClick={() =>
                  ignore(
                    picked.map((i) => i.key),
                    true,
                  )
                }
              >
                Ignore selected
              </button>
              <button type="button" onClick={() => setSelected([])}>
                Clear
              </button>
            </div>
          ) : null}
          {shown.length === 0 ? <p className="muted">Nothing matches this filter.</p> : null}
          <ul className="sync-issue-list">
            {shown.map((issue) => {
              const remedies = issue.remedies.filter((r) => remedyApplies(issue, r));
              const open = opened === issue.key;
              const told = contacted?.key === issue.key ? contacted : null;
              return (
                <li key={issue.key} data-severity={issue.severity} data-issue-key={issue.key}>
                  <input
                    type="checkbox"
                    aria-label={`Select ${issue.title}${issue.path !== null ? ` ${issue.path}` : ""}`}
                    checked={selected.includes(issue.key)}
                    onChange={(e) =>
                      setSelected((keys) =>
                        e.target.checked ? [...keys, issue.key] : keys.filter((k) => k !== issue.key),
                      )
                    }
                  />
                  <button
                    type="button"
                    className="sync-issue-row"
                    aria-expanded={open}
                    onClick={() => setOpened(open ? null : issue.key)}
                  >
                    <span className="sync-issue-badge">{issue.severity === "error" ? "Error" : "Warning"}</span>{" "}
                    <strong>{issue.title}</strong>
                    {issue.path !== null ? <span className="settings-hint"> {shortenPath(issue.path, 52)}</span> : null}
                  </button>
                  <p>{issue.why}</p>
                  {!open && remedies[0] !== undefined ? remedyButton(issue, remedies[0]) : null}
                  <button
                    type="button"
                    title="Hide this row for this channel on this computer. It waits in the Ignored list."
                    onClick={() => ignore([issue.key], true)}
                  >
                    Ignore
                  </button>
                  {told !== null ? (
                    <p role="status">
                      {told.owner === null ? (
                        "This channel’s owner is not known on this computer yet."
                      ) : (
                        <>
                          {ownerName(told.owner)}
                          {told.owner.email !== "" ? (
                            <>
                              {" "}
                              <a href={`mailto:${told.owner.email}`}>{told.owner.email}</a>
                            </>
                          ) : null}
                        </>
                      )}{" "}
                      · Request copied to clipboard
                    </p>
                  ) : null}
                  {open ? (
                    <div className="sync-issue-detail">
                      <h4>What this means</h4>
                      <p>{issue.meaning}</p>
                      <h4>
                        What the app does next{" "}
                        <span className="settings-hint">{issue.autoRetries ? "Retries by itself" : "Needs you"}</span>
                      </h4>
                      <p>{issue.next}</p>
                      <h4>What you can do</h4>
                      <ol>
                        {issue.fixes.map((f) => (
                          <li key={f}>{f}</li>
                        ))}
                      </ol>
                      <h4>Where your content is</h4>
                      <p>{SAFETY_TEXTS[issue.safety]}</p>
                      <dl>
                        {issue.facts.map((f) => (
                          <div key={f.label}>
                            <dt>{f.label}</dt>
                            <dd>
                              {f.value}{" "}
                              {f.copyable ? (
                                <CopyButton label={`Copy ${f.label}`} done="Copied" text={() => f.value} />
                              ) : null}
                            </dd>
                          </div>
                        ))}
                      </dl>
                      <div className="settings-actions">{remedies.map((r) => remedyButton(issue, r))}</div>
                    </div>
                  ) : null}
                </li>
              );
            })}
          </ul>
        </>
      )}
      {ignored.length > 0 ? (
        <details className="sync-issues-ignored">
          <summary>Ignored · {ignored.length}</summary>
          <ul>
            {ignored.map((issue) => (
              <li key={issue.key}>
                {issue.title}
                {issue.path !== null ? (
                  <span className="settings-hint"> {shortenPath(issue.path, 52)}</span>
                ) : null}{" "}
                <button type="button" onClick={() => ignore([issue.key], false)}>
                  Show again
                </button>
              </li>
            ))}
          </ul>
        </details>
      ) : null}
      {asking !== null && confirm !== null ? (
        <ConfirmDialog
          title={confirm.title}
          confirm={confirm.confirm}
          tone={confirm.tone}
          busy={busy}
          onConfirm={() => act(asking.issue, asking.remedy)}
          onCancel={() => setAsking(null)}
        >
          <p>{confirm.body}</p>
        </ConfirmDialog>
      ) : null}
    </section>
  );
}
