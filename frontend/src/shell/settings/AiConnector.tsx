/**
 * The "AI connector" page of an account (`ClaudeConnector`): the connector's address, the AI
 * applications approved in the browser, and the access keys the person makes, replaces and
 * revokes. One key action runs at a time; the key list is read again every 20 s while the page
 * shows, and the approved applications whenever the account or its server changes.
 */
import { useCallback, useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { notify } from "../../bridge/notices";
import type { Account } from "../../server/accounts";
import { connectorAddress } from "../../server/connectAi";
import {
  createMcpToken,
  disconnectAiConnector,
  listAiConnectors,
  listMcpConnections,
  listVaults,
  replaceMcpToken,
  revokeMcpToken,
} from "../../server/endpoints";
import { ApiError } from "../../server/serverClient";
import { copyText } from "../common/copyText";
import { useStoreAnswer } from "../start/storeAnswer";
import { failureText, hostOf } from "../start/startTexts";
import { useApp } from "../common/storeContext";
import {
  AI_WORDS,
  ageText,
  channelLabel,
  claudeCodeCommand,
  DEFAULT_KEY_LENGTH,
  dateText,
  isConnected,
  KEY_LENGTHS,
  keyOptions,
  keyRecord,
  keyState,
  limitsKept,
  offeredChannels,
  reachLine,
  secretOf,
  toolBadge,
  toolsOf,
  usageLine,
  type AccessKey,
  type ApprovedApp,
  type ConnectorTool,
  type KeyLength,
  type OfferedChannel,
} from "./aiConnector";
import { ConfirmDialog, ErrorLine } from "./widgets";
import "./aiAccess.css";

type Rec = Record<string, unknown>;

/** The key list is read again, and the ages shown refreshed, this often. */
const REFRESH_MS = 20_000;
/** How long "Copied ✓" shows. */
const COPIED_MS = 1_500;

/** A "Copy" button that shows "Copied ✓" for a moment after a copy took. */
function CopyButton({ text, label }: { text: string; label: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <button type="button" aria-label={copied ? undefined : label} onClick={async () => setCopied(await copyText(text))}>
      {copied ? "Copied ✓" : "Copy"}
    </button>
  );
}

/** A read-only field that selects itself when focused, with its "Copy" button. */
function CopyField(props: { text: string; name: string; copyLabel: string; autoFocus?: boolean }) {
  const field = useRef<HTMLInputElement>(null);
  const { autoFocus } = props;
  useEffect(() => {
    if (autoFocus) field.current?.focus();
  }, [autoFocus]);
  return (
    <div className="connector-address">
      <input
        ref={field}
        readOnly
        aria-label={props.name}
        value={props.text}
        onFocus={(e) => e.currentTarget.select()}
      />
      <CopyButton text={props.text} label={props.copyLabel} />
    </div>
  );
}

/** The connector page for the account `accountKey`, which must be signed in. */
export function AiConnector({ accountKey }: { accountKey: string }) {
  const account = useApp((s) => s.accounts.find((a) => a.key === accountKey));
  if (account === undefined || account.status !== "signed-in") return <p>{AI_WORDS.needsAccount}</p>;
  // A new account or server starts the page afresh, and with it the approved applications.
  return <ConnectorPage key={`${account.key} ${account.serverUrl}`} account={account} />;
}

/** The secret of a key just made or replaced, shown once. */
function NewSecret({ secret, address, onDone }: { secret: string; address: string; onDone(): void }) {
  const [first, second] = claudeCodeCommand(address, secret);
  return (
    <section className="ai-secret" aria-labelledby="ai-secret-heading">
      <h4 id="ai-secret-heading">Copy your key now. It won&apos;t be shown again</h4>
      <CopyField text={secret} name="Your new access key" copyLabel="Copy the key" autoFocus />
      <p>For example, to add it to Claude Code:</p>
      <div className="connector-address">
        <pre className="ai-command" tabIndex={0} aria-label="Command for Claude Code">
          <code>
            {first}
            {"\n"}
            {second}
          </code>
        </pre>
        <CopyButton text={`${first}\n${second}`} label="Copy the command" />
      </div>
      <button type="button" onClick={onDone}>
        Done
      </button>
    </section>
  );
}

/** The applications approved in the browser, each with Disconnect. */
function ApprovedApps({ account }: { account: Account }) {
  const [apps, setApps] = useState<ApprovedApp[] | "loading" | { failed: string }>("loading");
  const [asking, setAsking] = useState<ApprovedApp | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const now = Date.now();
  useEffect(() => {
    let live = true;
    listAiConnectors(account.client).then(
      (listed) => live && setApps(listed as unknown as ApprovedApp[]),
      (e) => live && setApps({ failed: failureText(e) }),
    );
    return () => {
      live = false;
    };
  }, [account.client]);
  const nameOf = (app: ApprovedApp) => (app.name ?? "").trim() || "Unnamed AI app";
  return (
    <section className="settings-section" aria-labelledby="ai-apps-heading">
      <h3 id="ai-apps-heading">Connected AI</h3>
      <p className="muted">
        AI you approved in the browser on {hostOf(account.serverUrl)}, such as a Claude connector. Each acts as you
        until you disconnect it. Signing out does not.
      </p>
      {apps === "loading" ? (
        <p>Loading…</p>
      ) : "failed" in apps ? (
        <p role="alert">Couldn&apos;t load the AI connected on this server: {apps.failed}</p>
      ) : apps.length === 0 ? (
        <p>No AI connected through the browser.</p>
      ) : (
        <ul className="ai-rows" aria-label="Connected AI">
          {apps.map((app) => {
            const active = ageText(app.lastUsedAt, now);
            const at = Date.parse(app.connectedAt ?? "");
            return (
              <li key={app.clientId} className="ai-row">
                <span className="ai-row-main">
                  <strong>{nameOf(app)}</strong>
                  <span className="muted">
                    {Number.isFinite(at) ? `Connected ${dateText(at)}` : "Connected"}
                    {active !== null ? ` · last active ${active}` : ""}
                  </span>
                </span>
                <button type="button" aria-label={`Disconnect ${nameOf(app)}`} onClick={() => setAsking(app)}>
                  Disconnect
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <ErrorLine text={problem} />
      {asking !== null ? (
        <ConfirmDialog
          title={`Disconnect ${nameOf(asking)}?`}
          confirmLabel="Disconnect"
          onCancel={() => setAsking(null)}
          onConfirm={async () => {
            setProblem(null);
            try {
              await disconnectAiConnector(account.client, asking.clientId);
            } catch (e) {
              // Already gone on the server is what was asked for.
              if (!(e instanceof ApiError && e.status === 404)) throw e;
            }
            setApps((old) => (Array.isArray(old) ? old.filter((a) => a.clientId !== asking.clientId) : old));
            setAsking(null);
          }}
          onError={(e) => {
            setProblem(failureText(e));
            setAsking(null);
          }}
        >
          <p>
            It loses access to your notes straight away, wherever it runs. To use it again, connect it again and approve
            it in the browser.
          </p>
        </ConfirmDialog>
      ) : null}
    </section>
  );
}

/** The channels the account reaches, labelled; null while loading, "failed" when they could not be read. */
function useChannels(account: Account): { all: OfferedChannel[]; offered: OfferedChannel[] } | null | "failed" {
  const orgNames = useApp((s) => s.organizations);
  const [listed, setListed] = useState<Rec[] | null | "failed">(null);
  useEffect(() => {
    let live = true;
    listVaults(account.client).then(
      (vaults) => live && setListed(vaults),
      () => live && setListed("failed"),
    );
    return () => {
      live = false;
    };
  }, [account.client]);
  if (listed === null || listed === "failed") return listed;
  const names = new Map(orgNames.map((o) => [o.id, o.name]));
  const named = listed.map((v): Rec => ({
    ...v,
    organizationName: v.organizationName ?? names.get(String(v.organizationId)),
  }));
  return { all: named.map((v) => ({ id: String(v.id), label: channelLabel(v) })), offered: offeredChannels(named) };
}

/** The key list with its tools, read now and every 20 s; a read started before a key action is dropped. */
function useKeys(account: Account) {
  const [keys, setKeys] = useState<AccessKey[] | null>(null);
  const [tools, setTools] = useState<ConnectorTool[]>([]);
  const [problem, setProblem] = useState<string | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const actions = useRef(0);
  const load = useCallback(async () => {
    const started = actions.current;
    try {
      const answer = await listMcpConnections(account.client);
      if (actions.current !== started) return;
      setKeys(answer.tokens.map(keyRecord));
      setTools(answer.tools as unknown as ConnectorTool[]);
      setProblem(null);
    } catch (e) {
      if (actions.current === started) setProblem(failureText(e));
    }
  }, [account.client]);
  useEffect(() => {
    let live = true;
    void load();
    const timer = setInterval(() => {
      if (!live) return;
      setNow(Date.now());
      void load();
    }, REFRESH_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [load]);
  /** Changes the shown list after a key action; reads already under way no longer apply. */
  const change = (update: (keys: AccessKey[]) => AccessKey[]) => {
    actions.current += 1;
    setKeys((old) => update(old ?? []));
  };
  return { keys, tools, problem, now, change };
}

/** The page itself, for a signed-in account. */
function ConnectorPage({ account }: { account: Account }) {
  const address = connectorAddress(account.serverUrl);
  const channels = useChannels(account);
  const { keys, tools, problem: listProblem, now, change } = useKeys(account);
  const [name, setName] = useState("");
  const [lasts, setLasts] = useState<KeyLength>(DEFAULT_KEY_LENGTH);
  const [readOnly, setReadOnly] = useState(false);
  const [someChannels, setSomeChannels] = useState(false);
  const [chosen, setChosen] = useState<string[]>([]);
  const { busy, error: formProblem, run } = useStoreAnswer();
  const [secret, setSecret] = useState<string | null>(null);
  const [replacing, setReplacing] = useState<AccessKey | null>(null);
  const [open, setOpen] = useState<Set<string>>(new Set());
  const nameField = useRef<HTMLInputElement>(null);
  const ids = useId();
  const options = keyOptions({ lasts, readOnly, someChannels, chosen });

  const create = () =>
    run(async () => {
      if (options === null) return;
      const keyName = name.trim() || "AI connector key";
      try {
        const answer = ((await createMcpToken(account.client, keyName, options)) ?? {}) as Rec;
        const made = keyRecord(answer);
        if (!limitsKept(options, answer)) {
          // The server made a key without the limits asked for: it is not kept.
          let removed = true;
          try {
            await revokeMcpToken(account.client, made.id);
          } catch {
            removed = false;
            change((old) => [made, ...old.filter((k) => k.id !== made.id)]);
          }
          throw new Error(removed ? AI_WORDS.olderServer : AI_WORDS.olderServerKept(keyName));
        }
        change((old) => [made, ...old.filter((k) => k.id !== made.id)]);
        setSecret(secretOf(answer));
        setName("");
        setLasts(DEFAULT_KEY_LENGTH);
        setReadOnly(false);
        setSomeChannels(false);
        setChosen([]);
      } catch (e) {
        notify(AI_WORDS.createFailed(failureText(e)), "error");
        throw e;
      }
    });

  const revoke = (key: AccessKey) =>
    run(async () => {
      await revokeMcpToken(account.client, key.id);
      change((old) => old.filter((k) => k.id !== key.id));
    });

  const onNameKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    if (options !== null) void create();
  };

  return (
    <div className="settings-sections ai-connector">
      <p>
        Connect any AI app that supports connectors to your notes. It signs in as you and gets the access you have: it
        can read, search, create, edit and delete notes and folders, but never more than you can, and less in any
        channel where AI is switched off.
      </p>
      <p className="muted">
        This connector belongs to {account.email}, the account on screen. It reaches only that account&apos;s channels.
        If you hold more than one account here, add one for each account, approved while signed in as it, and name each
        so you can tell them apart: for example &quot;Tavlen - {account.email}&quot;.
      </p>

      <section className="settings-section" aria-labelledby="ai-address-heading">
        <h3 id="ai-address-heading">Connector address</h3>
        <CopyField text={address} name="Connector address" copyLabel="Copy the connector address" />
      </section>

      <ApprovedApps account={account} />

      <section className="settings-section" aria-labelledby="ai-keys-heading">
        <h3 id="ai-keys-heading">Access keys</h3>
        <p className="muted">
          An access key acts as you: at most your own permissions, and less in any channel where AI is switched off.
        </p>
        <p className="muted">
          Add it as an <code>Authorization: Bearer</code> header. A key for every channel takes in a workspace you join
          later; a key limited to some channels never does. A workspace you leave is gone. Revoke any time.
        </p>
        <div className="ai-key-form">
          <div className="settings-actions">
            <input
              ref={nameField}
              aria-label="Key name"
              placeholder="Key name, e.g. Claude Desktop"
              value={name}
              disabled={busy}
              onChange={(e) => setName(e.target.value)}
              onKeyDown={onNameKey}
            />
            <button type="button" className="primary" disabled={busy || options === null} onClick={() => void create()}>
              Create key
            </button>
          </div>
          <label>
            Lasts{" "}
            <select value={lasts} disabled={busy} onChange={(e) => setLasts(Number(e.target.value) as KeyLength)}>
              {KEY_LENGTHS.map((days) => (
                <option key={days} value={days}>
                  {days} days
                </option>
              ))}
            </select>
          </label>
          <label>
            <input type="checkbox" checked={readOnly} disabled={busy} onChange={(e) => setReadOnly(e.target.checked)} />{" "}
            Read only
          </label>
          <label>
            <input
              type="checkbox"
              checked={someChannels}
              disabled={busy}
              aria-controls={someChannels ? `${ids}-channels` : undefined}
              onChange={(e) => setSomeChannels(e.target.checked)}
            />{" "}
            Only some channels
          </label>
          {someChannels ? (
            <fieldset id={`${ids}-channels`} className="ai-channel-choice">
              <legend>Channels this key reaches</legend>
              {channels === "failed" ? (
                <p role="alert">Your channels could not be loaded.</p>
              ) : channels === null ? (
                <p>Loading…</p>
              ) : channels.offered.length === 0 ? (
                <p>AI is off in every channel you reach.</p>
              ) : (
                channels.offered.map((c) => (
                  <label key={c.id}>
                    <input
                      type="checkbox"
                      checked={chosen.includes(c.id)}
                      disabled={busy}
                      onChange={(e) =>
                        setChosen((old) => (e.target.checked ? [...old, c.id] : old.filter((id) => id !== c.id)))
                      }
                    />{" "}
                    {c.label}
                  </label>
                ))
              )}
            </fieldset>
          ) : null}
          <ErrorLine text={formProblem} />
        </div>
        <p className="muted">
          A key ends after the time you choose. When it ends, or before, Replace gives you a new key with the same name
          and reach; paste it into your AI app in place of the old one.
        </p>
        {secret !== null ? (
          <NewSecret
            secret={secret}
            address={address}
            onDone={() => {
              setSecret(null);
              nameField.current?.focus();
            }}
          />
        ) : null}
      </section>

      <section className="settings-section" aria-labelledby="ai-connections-heading">
        <h3 id="ai-connections-heading">Connections</h3>
        <p className="muted">
          Every key is one AI app connected as you, never with more than your own access, and less where you chose: read
          only, or only some channels. Expand one to see its tools.
        </p>
        {listProblem !== null ? <p role="alert">{listProblem}</p> : null}
        {keys === null ? (
          listProblem === null ? (
            <p>Loading…</p>
          ) : null
        ) : keys.length === 0 ? (
          <p>No connections yet.</p>
        ) : (
          <ul className="ai-rows" aria-label="Connections">
            {keys.map((key) => {
              const connected = isConnected(key, now);
              const shown = toolsOf(key, tools);
              const expanded = open.has(key.id);
              const toolsId = `${ids}-tools-${key.id}`;
              return (
                <li key={key.id} className={`ai-row ai-key state-${keyState(key, now)}`} aria-label={key.name}>
                  <span className="ai-row-main">
                    <span className="ai-status">
                      <span className={`ai-dot${connected ? " on" : ""}`} aria-hidden="true" />
                      {connected ? "Connected" : "Disconnected"}
                    </span>
                    <strong>{key.name}</strong>
                    <span className="muted">{usageLine(key, now)}</span>
                    <span className="muted">
                      {reachLine(key, channels === null || channels === "failed" ? null : channels.all, now)}
                    </span>
                  </span>
                  <span className="settings-actions">
                    <button
                      type="button"
                      aria-expanded={expanded}
                      aria-controls={toolsId}
                      onClick={() =>
                        setOpen((old) => {
                          const next = new Set(old);
                          if (!next.delete(key.id)) next.add(key.id);
                          return next;
                        })
                      }
                    >
                      {expanded ? "Hide tools" : `Tools · ${shown.length}`}
                    </button>
                    <button type="button" disabled={busy} onClick={() => setReplacing(key)}>
                      Replace
                    </button>
                    <button type="button" disabled={busy} onClick={() => void revoke(key)}>
                      Revoke
                    </button>
                  </span>
                  {expanded ? (
                    <ul id={toolsId} className="ai-tools" aria-label={`Tools of ${key.name}`}>
                      {shown.map((tool) => (
                        <li key={tool.name} title={tool.description}>
                          <span className={`ai-badge ${toolBadge(tool)}`}>{toolBadge(tool)}</span> {tool.name}
                        </li>
                      ))}
                    </ul>
                  ) : null}
                </li>
              );
            })}
          </ul>
        )}
      </section>

      {replacing !== null ? (
        <ConfirmDialog
          title={`Replace ${replacing.name}?`}
          confirmLabel="Replace"
          tone="accent"
          onCancel={() => setReplacing(null)}
          onConfirm={async () => {
            const old = replacing;
            setReplacing(null);
            await run(async () => {
              const answer = ((await replaceMcpToken(account.client, old.id)) ?? {}) as Rec;
              const fresh = keyRecord(answer);
              change((list) => list.map((k) => (k.id === old.id ? fresh : k)));
              setSecret(secretOf(answer));
            });
          }}
        >
          <p>
            You get a new key with the same name, reach and length, shown once. The old key stops working straight away,
            so paste the new one into your AI app.
          </p>
        </ConfirmDialog>
      ) : null}
    </div>
  );
}
