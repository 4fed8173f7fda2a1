import { useContext, useEffect, useState, type ReactNode } from "react";
import type { Account } from "../../server/accounts";
import { ACTIVITY_WORDS } from "../frame/accountButton";
import { ConsequenceConfirm } from "../dialogs/ConsequenceConfirm";
import { removeAccountWords, signOutAllWords, signOutWords } from "../dialogs/consequenceWords";
import { useApp, useAppStore } from "../common/storeContext";
import { hostAndPathOf } from "./startTexts";
import { workspaceRows, type HeldWorkspace } from "./accountWorkspaces";
import { useListedWorkspaces } from "../settings/computer/useAccountListings";
import { initialsOf } from "../../rules/looks";
import { AlertLine } from "../dialogs/AlertLine";
import { InsideSettingsWindow } from "../settings/SettingsFrame";
import { readActivityStatus } from "../../store/preferences";
import { notify } from "../../bridge/notices";

/** The page of the accounts surface: an account's page, its AI connector page, or adding one. */
export type AccountsPage = { kind: "account" | "ai"; key: string } | { kind: "add-account" };

interface Props {
  /** The page asked for, else the active account's page, else the first. */
  initial?: AccountsPage;
  /** The AI connector page of the active account (the connector's own view). */
  aiConnector?: (accountKey: string) => ReactNode;
  /** Closes the settings window. */
  onClose(): void;
  /** Writes into the settings window's status line; outside it the view shows its own. */
  say?(text: string): void;
}

/** How long a status shows outside the settings window. */
const OUTSIDE_STATUS_MS = 2500;

// What a failed action says; the host's or server's own text goes to the console only.
const NAME_NOT_SAVED = "The name could not be saved. Check the connection and try again.";
const NOT_RESENT = "The confirmation email could not be sent. Try again in a minute.";
const NOT_OPENED = "That workspace could not be opened. Try again.";
const NOT_SIGNED_OUT = "Signing out did not finish. Try again.";
const notSwitched = (email: string) => `Could not switch to ${email}. Try again.`;

/** Logs a failed action's own text and answers the sentence shown for it. */
function failed(shown: string) {
  return (error: unknown) => {
    console.warn(`[accounts] ${shown}`, error);
    return shown;
  };
}

/** The confirmations of the accounts surface, by what they confirm. */
const confirmations = {
  "sign-out": (email: string) => signOutWords(email, false, ""),
  remove: removeAccountWords,
  "sign-out-all": signOutAllWords,
};

/** "Name on this account" of the active, signed-in account, with its email and its confirmation. */
function NameOnAccount({ onSaved }: { onSaved(text: string): void }) {
  const store = useAppStore();
  const user = useApp((s) => s.session?.user) as { name?: string | null; email: string; emailVerified?: boolean };
  const [name, setName] = useState(user.name ?? "");
  const [problem, setProblem] = useState<string | null>(null);
  const [resend, setResend] = useState<string | null>(null);
  const changed = name.trim() !== (user.name ?? "").trim();
  return (
    <section aria-labelledby="account-name">
      <h3 id="account-name">Name on this account</h3>
      <label>
        Name
        <input value={name} placeholder="Your name" onChange={(e) => setName(e.target.value)} />
      </label>
      <p className="muted">
        Used in every workspace where you have not set a name of your own. Your picture and job title are set in each
        workspace, under You in that workspace.
      </p>
      <label>
        Email
        <input value={user.email} readOnly />
      </label>
      {user.emailVerified ? (
        <p className="muted">Email confirmed ✓</p>
      ) : (
        <p className="muted">
          Not confirmed yet. Check your inbox for the confirmation email.{" "}
          <button
            type="button"
            className="link"
            disabled={resend === "Sending…"}
            onClick={async () => {
              setResend("Sending…");
              try {
                await store.getState().resendVerificationEmail();
                setResend("Sent ✓");
              } catch (e) {
                setResend(failed(NOT_RESENT)(e));
              }
            }}
          >
            {resend === "Sending…" ? "Sending…" : "Resend it"}
          </button>{" "}
          {resend !== null && resend !== "Sending…" ? <span role="status">{resend}</span> : null}
        </p>
      )}
      <AlertLine text={problem} />
      <button
        type="button"
        disabled={!changed}
        onClick={async () => {
          if (name.trim() === "") return setProblem("Name can't be empty.");
          setProblem(null);
          try {
            await store.getState().updateProfile({ name: name.trim() });
            onSaved("Saved. Name on this account.");
          } catch (e) {
            setProblem(failed(NAME_NOT_SAVED)(e));
          }
        }}
      >
        Save name
      </button>
    </section>
  );
}

/** The accounts surface of the settings window (`AccountsSettings`): the accounts held here. */
export function AccountsSettings({ initial, aiConnector, onClose, say }: Props) {
  const store = useAppStore();
  const inside = useContext(InsideSettingsWindow);
  const accounts = useApp((s) => s.accounts);
  const activeKey = useApp((s) => s.activeAccountKey);
  const session = useApp((s) => s.session);
  const activity = useApp((s) => s.activityStatus);
  const [page, setPage] = useState<AccountsPage>(
    () =>
      initial ??
      (activeKey !== null
        ? { kind: "account", key: activeKey }
        : accounts[0]
          ? { kind: "account", key: accounts[0].key }
          : { kind: "add-account" }),
  );
  const [status, setStatus] = useState<string | null>(null);
  // Activity statuses chosen here for accounts other than the active one, by account key.
  const [chosen, setChosen] = useState<Record<string, string>>({});
  const [confirm, setConfirm] = useState<{ kind: keyof typeof confirmations; key: string | null } | null>(null);

  useEffect(() => {
    if (status === null || say !== undefined) return;
    const timer = setTimeout(() => setStatus(null), OUTSIDE_STATUS_MS);
    return () => clearTimeout(timer);
  }, [status, say]);
  const tell = (text: string) => (say ? say(text) : setStatus(text));
  // After the window closed, a failure shows as a notice.
  const afterClose = (text: string) => notify(text, "error");
  const activityOf = (key: string) => (key === activeKey ? activity : (chosen[key] ?? readActivityStatus(key)));

  const statusOf = (a: Account) =>
    a.status === "signed-in"
      ? `Signed in, on ${hostAndPathOf(a.serverUrl)}`
      : a.status === "expired"
        ? `Signed out, on ${hostAndPathOf(a.serverUrl)}. Sign in again to use it.`
        : `Offline, on ${hostAndPathOf(a.serverUrl)}`;

  const account = page.kind === "add-account" ? undefined : accounts.find((a) => a.key === page.key);
  // An account that was never on screen here keeps no workspaces yet: its own client lists them.
  const listedWorkspaces = useListedWorkspaces(account);
  let body: ReactNode;
  if (page.kind === "add-account" || account === undefined) {
    body = (
      <>
        <h2>Add an account</h2>
        <p>
          Sign in with another email address to reach the workspaces it is in. Each account stays separate: its own
          sign-in, its own AI connector, its own folders on this computer.
        </p>
        <button
          type="button"
          className="primary"
          onClick={() => {
            onClose();
            store.getState().setAuthPrompt("another-account");
          }}
        >
          Sign in with another account
        </button>
        {accounts.length >= 2 ? (
          <button type="button" onClick={() => setConfirm({ kind: "sign-out-all", key: null })}>
            Sign out of all accounts
          </button>
        ) : null}
        <p className="muted">Tavlen keeps each account's workspaces apart on this computer.</p>
      </>
    );
  } else if (page.kind === "ai") {
    body =
      account.key === activeKey && account.status === "signed-in" ? (
        <>
          {aiConnector?.(account.key)}
          <p className="muted">Which channels it may reach is set per channel, under AI access.</p>
        </>
      ) : (
        <p>
          One connector for this account. Your AI signs in as {account.email} and reaches at most what you can, and less
          in any channel where AI is switched off, in{" "}
          {account.organisations.length === 1 ? "this workspace" : `these ${account.organisations.length} workspaces`},
          and nothing in your other accounts' workspaces. Switch to this account to set it up or change it.
          {account.status === "signed-in" ? (
            <>
              {" "}
              <button
                type="button"
                onClick={() => {
                  onClose();
                  void store
                    .getState()
                    .switchAccount(account.key)
                    .catch((e) => afterClose(failed(notSwitched(account.email))(e)));
                }}
              >
                Switch to {account.email}
              </button>
            </>
          ) : null}
        </p>
      );
  } else {
    const active = account.key === activeKey;
    const orgs = ((account.organisations.length > 0 ? account.organisations : listedWorkspaces) ??
      []) as HeldWorkspace[];
    body = (
      <>
        <h2 className="account-head">
          <span className="account-badge" aria-hidden="true">
            {accounts.length > 1 ? String(accounts.indexOf(account) + 1) : initialsOf(account.name || account.email)}
          </span>{" "}
          {active && session ? session.user.name || account.email : account.name || account.email}
        </h2>
        <p className="muted">
          {account.email} · {statusOf(account)}
        </p>
        {active && account.status === "signed-in" && session ? (
          <NameOnAccount onSaved={(text) => tell(say ? text : "Saved.")} />
        ) : null}
        <section aria-labelledby="account-workspaces">
          <h3 id="account-workspaces">Workspaces this account is in</h3>
          {orgs.length === 0 ? (
            <p>None yet.</p>
          ) : (
            <ul className="account-workspaces">
              {workspaceRows(
                orgs,
                account.email,
                accounts.map((a) => ({ email: a.email, workspaces: a.organisations as HeldWorkspace[] })),
              ).map((w) => (
                <li key={w.id}>
                  <span className="template-tile" aria-hidden="true">
                    {initialsOf(w.name)}
                  </span>
                  <span>
                    {w.label} <span className="muted">{w.role}</span>
                  </span>
                  {account.status === "signed-in" ? (
                    <button
                      type="button"
                      aria-label={`Open ${w.label}`}
                      onClick={() => {
                        onClose();
                        void store
                          .getState()
                          .openOrganisation(w.id, account.key)
                          .catch((e) => afterClose(failed(NOT_OPENED)(e)));
                      }}
                    >
                      Open
                    </button>
                  ) : null}
                </li>
              ))}
            </ul>
          )}
        </section>
        <section aria-labelledby="account-status">
          <h3 id="account-status">Status</h3>
          <p className="muted">
            Saved on this computer. Others see it while you are signed in here. It shows next to your cursor for people
            working in the same note; your other computers keep their own.
          </p>
          <fieldset>
            <legend>Activity status for {account.email}</legend>
            {ACTIVITY_WORDS.map(([id, label, hint]) => (
              <label key={id}>
                <input
                  type="radio"
                  name="activity-status"
                  checked={activityOf(account.key) === id}
                  onChange={() => {
                    store.getState().setActivityStatus(id, account.key);
                    setChosen((c) => ({ ...c, [account.key]: id }));
                    tell(`Saved. Status: ${label}.`);
                  }}
                />{" "}
                {label} <span className="muted">{hint}</span>
              </label>
            ))}
          </fieldset>
        </section>
        <section aria-labelledby="account-server">
          <h3 id="account-server">Where its workspaces live</h3>
          <p>
            {account.email} signs in to {hostAndPathOf(account.serverUrl)}, the server that keeps its workspaces. To use
            another server, add an account and choose it when you sign in.
          </p>
        </section>
        <div className="actions">
          <button type="button" onClick={() => setConfirm({ kind: "sign-out", key: account.key })}>
            Sign out of {account.email}…
          </button>
          <button type="button" onClick={() => setConfirm({ kind: "remove", key: account.key })}>
            Remove from this computer…
          </button>
        </div>
        <p className="muted">
          Sign out takes {account.email} off this list; sign in with it again to use it. Remove also forgets its status
          on this computer.
        </p>
      </>
    );
  }

  // Inside the settings window, which has its own heading and navigation, only the page shows.
  const head = inside ? null : (
    <>
      <p className="muted">Accounts on this computer</p>
      <h1>Accounts</h1>
      <nav aria-label="Accounts on this computer">
        <ul>
          {accounts.map((a, i) => (
            <li key={a.key}>
              <span className="muted">
                {accounts.length > 1 ? `${i + 1} ` : ""}
                {a.email}
              </span>
              <button type="button" className="link" onClick={() => setPage({ kind: "account", key: a.key })}>
                Account
              </button>{" "}
              <button type="button" className="link" onClick={() => setPage({ kind: "ai", key: a.key })}>
                AI connector
              </button>
            </li>
          ))}
          <li>
            <button type="button" className="link" onClick={() => setPage({ kind: "add-account" })}>
              Add an account
            </button>
          </li>
        </ul>
      </nav>
    </>
  );
  return (
    <div
      className="accounts-settings start-dialog"
      role={inside ? undefined : "region"}
      aria-label={inside ? undefined : "Accounts"}
    >
      {head}
      <section>{body}</section>
      {status !== null ? <p role="status">{status}</p> : null}
      {confirm !== null ? (
        <ConsequenceConfirm
          words={confirmations[confirm.kind](accounts.find((a) => a.key === confirm.key)?.email ?? "")}
          onCancel={() => setConfirm(null)}
          onConfirm={() => {
            const { kind, key } = confirm;
            setConfirm(null);
            // The window closes first when the account on screen goes.
            const closed = kind === "sign-out-all" || key === activeKey;
            if (closed) onClose();
            const s = store.getState();
            const run =
              kind === "sign-out-all"
                ? s.signOutAll()
                : kind === "remove"
                  ? s.removeAccountFromThisComputer(key!)
                  : s.signOutAccount(key!);
            void run.catch((e) => (closed ? afterClose : tell)(failed(NOT_SIGNED_OUT)(e)));
          }}
        />
      ) : null}
    </div>
  );
}
