/**
 * The Sync page's "Needs attention" list: each issue with its why line and first remedy, opened for
 * the full reasoning, with "Copy details". A failed action shows its message as an error toast.
 */
import { useState } from "react";
import { notify } from "../../bridge/notices";
import { revealPath } from "../../native/shellHelpers";
import { useApp, useAppStore } from "../storeContext";
import { readIgnored, shortenPath, writeIgnored } from "./channelChecks";
import { messageOf } from "./channelSettings";
import { issueText, remedyApplies, SAFETY_TEXTS, type Issue, type IssueRemedy } from "./syncIssues";

const REMEDY_LABELS: Record<IssueRemedy, string> = { open: "Open", reveal: "Reveal", copy: "Copy details" };

type Filter = "all" | "error" | "warn" | Issue["kind"];

const KIND_LABELS: Record<Issue["kind"], string> = {
  unregistered: "Not on server yet",
  "no-access": "No access",
  "orphan-history": "Leftover history",
};

/** Copies `text`, showing "Copied ✓" (or `done`) on the button for 1.5 s. */
function CopyButton(props: { label: string; done?: string; text: () => string }) {
  const [copied, setCopied] = useState(false);
  return (
    <button
      type="button"
      onClick={() => {
        navigator.clipboard
          .writeText(props.text())
          .then(() => {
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

export function SyncIssues(props: { issues: Issue[]; syncOn: boolean; host: string | null; onClose(): void }) {
  const store = useAppStore();
  const folder = useApp((s) => s.vault?.path ?? "");
  const [filter, setFilter] = useState<Filter>("all");
  const [typed, setTyped] = useState("");
  const [opened, setOpened] = useState<string | null>(null);
  // Ignored rows are kept per channel folder on this computer, beside the ignored checks.
  const [ignoredKeys, setIgnoredKeys] = useState<string[]>(() =>
    folder === "" ? [] : readIgnored(localStorage, folder).issues,
  );
  const ignore = (key: string, on: boolean) => {
    if (folder === "") return;
    const list = readIgnored(localStorage, folder);
    const rest = list.issues.filter((k) => k !== key);
    const next = { ...list, issues: on ? [...rest, key] : rest };
    writeIgnored(localStorage, folder, next);
    setIgnoredKeys(next.issues);
  };
  const ignored = props.issues.filter((i) => ignoredKeys.includes(i.key));
  const all = props.issues.filter((i) => !ignoredKeys.includes(i.key));
  const needle = typed.trim().toLowerCase();
  const shown = all.filter(
    (i) =>
      (filter === "all" || i.severity === filter || i.kind === filter) &&
      (needle === "" || (i.path ?? "").toLowerCase().includes(needle) || i.title.toLowerCase().includes(needle)),
  );
  const act = (issue: Issue, remedy: IssueRemedy) => {
    const path = issue.path ?? "";
    const work =
      remedy === "open"
        ? store
            .getState()
            .openNoteByPath(path)
            .then(() => props.onClose())
        : revealPath(`${folder}/${path}`);
    Promise.resolve(work).catch((e: unknown) => notify(messageOf(e), "error"));
  };
  const remedyButton = (issue: Issue, remedy: IssueRemedy) =>
    remedy === "copy" ? (
      <CopyButton key={remedy} label="Copy details" text={() => issueText(issue, props.host)} />
    ) : (
      <button key={remedy} type="button" onClick={() => act(issue, remedy)}>
        {REMEDY_LABELS[remedy]}
      </button>
    );
  const kinds = [...new Set(all.map((i) => i.kind))];
  const count = (severity: Issue["severity"]) => all.filter((i) => i.severity === severity).length;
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
          {shown.length === 0 ? <p className="muted">Nothing matches this filter.</p> : null}
          <ul className="sync-issue-list">
            {shown.map((issue) => {
              const remedies = issue.remedies.filter((r) => remedyApplies(issue, r));
              const open = opened === issue.key;
              return (
                <li key={issue.key} data-severity={issue.severity}>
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
                    onClick={() => ignore(issue.key, true)}
                  >
                    Ignore
                  </button>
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
                <button type="button" onClick={() => ignore(issue.key, false)}>
                  Show again
                </button>
              </li>
            ))}
          </ul>
        </details>
      ) : null}
    </section>
  );
}
