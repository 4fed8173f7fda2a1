import { useEffect, useState } from "react";
import type { SignInTrouble as Trouble } from "../../server/accounts";
import { requestPasswordReset } from "../../server/endpoints";
import { DEFAULT_SERVER_URL, ServerClient } from "../../server/serverClient";
import { useApp, useAppStore } from "../storeContext";
import {
  keepEmail,
  openingView,
  rememberedEmail,
  rememberEmailOn,
  setRememberEmail,
  storeServerChoice,
  type DialogView,
} from "./authDialogRules";
import { ModalFrame } from "./ModalFrame";
import { EXAMPLE_SERVER, formServerAddress, PLAIN_HTTP_REFUSED } from "./serverAddress";
import { ExternalMark, useAuthMethods } from "./SignInCard";
import { SignInTrouble } from "./SignInTrouble";
import { failureText, hostOf } from "./startTexts";
import { AlertLine } from "../AlertLine";

type Provider = "google" | "microsoft";
type Mode = "sign-in" | "sign-up" | "reset";

/** The sign-in dialog (`AuthDialog`): choosing the server, signing in or up, resetting a password. */
export function AuthDialog({ onClose }: { onClose(): void }) {
  const store = useAppStore();
  const serverUrl = useApp((s) => s.serverUrl);
  const prompt = useApp((s) => s.authPrompt);
  const auth = useApp((s) => s.authStatus);
  const authError = useApp((s) => s.authError);
  const hint = useApp((s) => s.signInHint);
  const trouble = useApp((s) => s.signInTrouble) as Trouble | null;
  const link = useApp((s) => s.pendingServerLink) as { url?: string } | null;
  const invitedAs = useApp((s) => (s.invitePrompt as { email?: string | null } | null)?.email ?? null);
  // An invitation for another address while signed in adds an account beside this one.
  const [signedInAtOpen] = useState(() => auth === "signed-in");
  const adding = prompt === "another-account" || (signedInAtOpen && prompt === "invite");
  const [view, setView] = useState<DialogView>(() => openingView(serverUrl, link !== null));
  const [mode, setMode] = useState<Mode>(prompt === "invite" ? "sign-up" : "sign-in");
  const [retry, setRetry] = useState(0);
  const methods = useAuthMethods(view === "form" ? serverUrl : "", retry);
  const [custom, setCustom] = useState<string | null>(null);
  const [serverError, setServerError] = useState<string | null>(null);
  const [name, setName] = useState("");
  const [email, setEmail] = useState(() => (prompt === "invite" && invitedAs ? invitedAs : rememberedEmail()));
  const [password, setPassword] = useState("");
  const [remember, setRemember] = useState(rememberEmailOn);
  const [busy, setBusy] = useState(false);
  const [resetNote, setResetNote] = useState<string | null>(null);
  const host = hostOf(serverUrl);

  useEffect(() => {
    if (auth === "signed-in" && view !== "confirm-link" && !adding) onClose();
  }, [auth, view, adding, onClose]);

  const connect = async (text: string) => {
    const formed = formServerAddress(text);
    if (!formed.ok) return setServerError(formed.error);
    setBusy(true);
    setServerError(null);
    try {
      await new ServerClient({ baseUrl: formed.address }).health();
      storeServerChoice("custom");
      await store.getState().setServerUrl(formed.address);
      store.setState({ pendingServerLink: null });
      setView("form");
    } catch (error) {
      setServerError(formed.plainHttp ? `${failureText(error)} ${PLAIN_HTTP_REFUSED}` : failureText(error));
    } finally {
      setBusy(false);
    }
  };

  const unreachable = view === "form" && methods !== null && !methods.reachable && trouble === null;
  const title = unreachable
    ? navigator.onLine
      ? `${host} isn’t answering`
      : "You’re offline"
    : view === "choose-server"
      ? "Where do your notes live?"
      : view === "confirm-link"
        ? `Connect to ${hostOf(link?.url ?? "")}?`
        : mode === "reset"
          ? "Reset your password"
          : adding
            ? "Sign in with another account"
            : hint !== null
              ? `Sign in again as ${hint}`
              : mode === "sign-up"
                ? "Create your account"
                : "Welcome back";

  let body: React.ReactNode;
  if (view === "choose-server") {
    body = (
      <>
        <p>Your account and your team live on one server. Pick the managed service, or your team's own.</p>
        <div className="server-options">
          <button
            type="button"
            onClick={async () => {
              storeServerChoice("managed");
              if (serverUrl !== DEFAULT_SERVER_URL) await store.getState().setServerUrl(DEFAULT_SERVER_URL);
              setView("form");
            }}
          >
            Tavlen managed service <span className="muted">Hosted for you at {hostOf(DEFAULT_SERVER_URL)}</span>
          </button>
          <button type="button" onClick={() => setCustom("")}>
            Your own server <span className="muted">Self-hosted: enter the address your team gave you</span>
          </button>
        </div>
        {custom !== null ? (
          <form
            className="inline-form"
            onSubmit={(event) => {
              event.preventDefault();
              void connect(custom);
            }}
          >
            <label>
              Server address
              <input
                autoFocus
                placeholder={EXAMPLE_SERVER}
                value={custom}
                onChange={(e) => setCustom(e.target.value)}
              />
            </label>
            <button type="submit" className="primary" disabled={busy}>
              Connect
            </button>
          </form>
        ) : null}
      </>
    );
  } else if (view === "confirm-link") {
    body = (
      <>
        <p>Your account and notes for this computer will live on this server.</p>
        <p className="path">{link?.url}</p>
        <div className="actions">
          <button type="button" className="primary" disabled={busy} onClick={() => void connect(link?.url ?? "")}>
            Connect
          </button>
          <button
            type="button"
            onClick={() => {
              store.setState({ pendingServerLink: null });
              setView(openingView(serverUrl, false));
            }}
          >
            Not now
          </button>
        </div>
      </>
    );
  } else if (trouble !== null) {
    body = (
      <SignInTrouble
        trouble={trouble}
        serverUrl={serverUrl}
        onRetry={() => {
          store.getState().setSignInTrouble(null);
          setRetry((n) => n + 1);
        }}
        onProvider={(p, loginHint) => void store.getState().signInWithProvider(p, { loginHint, stay: adding })}
      />
    );
  } else if (methods === null) {
    body = (
      <p className="waiting" role="status">
        <span className="spinner" aria-hidden="true" /> Checking how to sign in…
      </p>
    );
  } else if (unreachable) {
    body = (
      <>
        <p>
          {hint !== null
            ? `Signing in as ${hint} needs a connection to ${host}. Your changes are saved on this computer.`
            : adding
              ? `Signing in with another account needs a connection to ${host}.`
              : `Signing in needs a connection to ${host}.`}
        </p>
        <div className="actions">
          <button type="button" className="primary" onClick={() => setRetry((n) => n + 1)}>
            Try again
          </button>
          <button type="button" onClick={onClose}>
            Close
          </button>
        </div>
      </>
    );
  } else if (mode === "reset") {
    body = (
      <form
        onSubmit={async (event) => {
          event.preventDefault();
          setBusy(true);
          try {
            await requestPasswordReset(new ServerClient({ baseUrl: serverUrl }), email.trim());
            setResetNote(
              `Reset link sent to ${email.trim()}. Check your inbox (and spam). The link is valid for one hour. Setting a new password there brings you back here to sign in.`,
            );
          } catch (error) {
            setResetNote(failureText(error) || "Could not request a reset.");
          } finally {
            setBusy(false);
          }
        }}
      >
        <p>Enter your email and we'll send a link to choose a new password.</p>
        <label>
          Email
          <input type="email" required autoFocus value={email} onChange={(e) => setEmail(e.target.value)} />
        </label>
        {resetNote !== null ? <p role="status">{resetNote}</p> : null}
        <div className="actions">
          <button type="submit" className="primary" disabled={busy}>
            Email me a reset link
          </button>
          <button type="button" onClick={() => (setMode("sign-in"), setResetNote(null))}>
            Back to sign in
          </button>
        </div>
      </form>
    );
  } else {
    const providers = (["google", "microsoft"] as Provider[]).filter((p) => methods[p]);
    const emailForm = methods.emailPassword && !adding;
    body = (
      <>
        {emailForm ? (
          <div className="tabs" role="tablist" aria-label="Sign in or sign up">
            {(["sign-in", "sign-up"] as Mode[]).map((m) => (
              <button
                key={m}
                type="button"
                role="tab"
                aria-selected={mode === m}
                className={mode === m ? "primary" : undefined}
                onClick={() => setMode(m)}
              >
                {m === "sign-in" ? "Sign in" : "Sign up"}
              </button>
            ))}
          </div>
        ) : null}
        {adding && providers.length > 0 ? (
          <p>
            Your browser shows the accounts you use with Google or Microsoft: choose the one to add. The accounts signed
            in here stay signed in.
          </p>
        ) : null}
        {providers.length > 0 ? (
          <>
            <div className="provider-buttons">
              {providers.map((p) => (
                <button
                  key={p}
                  type="button"
                  disabled={busy}
                  onClick={async () => {
                    setBusy(true);
                    try {
                      const key = await store.getState().signInWithProvider(p, { stay: adding });
                      if (adding && key !== null) onClose();
                    } finally {
                      setBusy(false);
                    }
                  }}
                >
                  Continue with {p === "google" ? "Google" : "Microsoft"} <ExternalMark />
                </button>
              ))}
            </div>
            <p className="muted">Opens in your browser. You come back here once you are signed in.</p>
            {emailForm ? <p className="divider">or</p> : null}
          </>
        ) : null}
        {emailForm ? (
          <form
            onSubmit={async (event) => {
              event.preventDefault();
              setBusy(true);
              try {
                if (mode === "sign-up") await store.getState().signUp(name.trim(), email.trim(), password);
                else await store.getState().signIn(email.trim(), password);
                keepEmail(email);
                setPassword("");
              } catch {
                // the store's error shows below
              } finally {
                setBusy(false);
              }
            }}
          >
            {mode === "sign-up" ? (
              <label>
                Name
                <input required value={name} onChange={(e) => setName(e.target.value)} />
              </label>
            ) : null}
            <label>
              Email
              <input type="email" required autoFocus value={email} onChange={(e) => setEmail(e.target.value)} />
            </label>
            <label>
              Password
              <input
                type="password"
                required
                minLength={8}
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
            </label>
            <label className="switch">
              <input
                type="checkbox"
                role="switch"
                checked={remember}
                onChange={(e) => {
                  setRemember(e.target.checked);
                  setRememberEmail(e.target.checked);
                }}
              />{" "}
              Remember email address
            </label>
            {mode === "sign-in" && methods.passwordReset ? (
              <p>
                <button type="button" className="link" onClick={() => setMode("reset")}>
                  Forgot password?
                </button>
              </p>
            ) : null}
            <AlertLine text={authError} />
            <button type="submit" className="primary" disabled={busy}>
              {mode === "sign-up" ? "Create account" : "Sign in"}
            </button>
          </form>
        ) : providers.length === 0 ? (
          <p>This server has no sign-in method configured. Ask its administrator.</p>
        ) : null}
        <p className="muted">
          {mode === "sign-up" ? "Creating your account on " : "Signing in to "}
          {host}
          {adding ? null : (
            <>
              {" "}
              <button type="button" className="link" onClick={() => setView("choose-server")}>
                Change
              </button>
            </>
          )}
        </p>
      </>
    );
  }

  return (
    <ModalFrame titleId="auth-dialog-title" className="auth-dialog" onClose={onClose} busy={false}>
      <h2 id="auth-dialog-title">{title}</h2>
      {body}
      <AlertLine text={serverError} />
    </ModalFrame>
  );
}
