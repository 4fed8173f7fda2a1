import { useEffect, useState } from "react";
import { requestPasswordReset } from "../../server/endpoints";
import { DEFAULT_SERVER_URL, ServerCheckError, ServerClient } from "../../server/serverClient";
import { useApp, useAppStore } from "../common/storeContext";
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
import { CancelWaiting, ExternalMark, useAuthMethods, useProviderAttempts } from "./SignInCard";
import { SignInTrouble, type ShownTrouble } from "./SignInTrouble";
import {
  alreadyExists,
  invitationLine,
  inviteOf,
  noPasswordHint,
  otherAddressHint,
  PROVIDER_NAME,
  resetRefusal,
  resetSent,
} from "./signInWords";
import { hostOf } from "./startTexts";
import { AlertLine } from "../dialogs/AlertLine";
import { Switch } from "../settings/widgets";

type Provider = "google" | "microsoft";
type Mode = "sign-in" | "sign-up" | "reset";

/**
 * The sign-in dialog (`AuthDialog`): choosing the server, signing in or up with email and
 * password or a provider, resetting a password, and adding another account.
 */
export function AuthDialog({ onClose }: { onClose(): void }) {
  const store = useAppStore();
  const serverUrl = useApp((s) => s.serverUrl);
  const prompt = useApp((s) => s.authPrompt);
  const auth = useApp((s) => s.authStatus);
  const authError = useApp((s) => s.authError);
  const hint = useApp((s) => s.signInHint);
  const trouble = useApp((s) => s.signInTrouble) as ShownTrouble | null;
  const link = useApp((s) => s.pendingServerLink) as { url?: string } | null;
  const invite = inviteOf(useApp((s) => s.invitePrompt));
  const invitedAs = invite?.email ?? null;
  // An invitation for another address while signed in adds an account beside this one.
  const [signedInAtOpen] = useState(() => auth === "signed-in");
  const adding = prompt === "another-account" || (signedInAtOpen && prompt === "invite");
  const [view, setView] = useState<DialogView>(() => openingView(serverUrl, link !== null));
  const [mode, setMode] = useState<Mode>(invite !== null ? "sign-up" : "sign-in");
  const [retry, setRetry] = useState(0);
  const asked = useAuthMethods(view === "form" ? serverUrl : "", retry);
  const [custom, setCustom] = useState<string | null>(null);
  const [serverError, setServerError] = useState<string | null>(null);
  const [name, setName] = useState("");
  const [email, setEmail] = useState(() => invitedAs ?? rememberedEmail());
  const [password, setPassword] = useState("");
  const [remember, setRemember] = useState(rememberEmailOn);
  const [busy, setBusy] = useState(false);
  const { running, run, cancel } = useProviderAttempts();
  const [reset, setReset] = useState<{ sent: string } | { refused: string } | null>(null);
  // After "Try again" while the server is unreachable: the round waited for, then how it went.
  const [recheck, setRecheck] = useState<{ waitFor: number } | { said: string } | null>(null);
  const host = hostOf(serverUrl);

  // While the methods are asked again, the last answer stays, except while nothing answered yet.
  const methods = asked.asking && recheck === null ? null : asked.methods;

  // Signed in, the dialog closes, unless it confirms a server link or adds an account.
  useEffect(() => {
    if (auth === "signed-in" && view !== "confirm-link" && !adding) onClose();
  }, [auth, view, adding, onClose]);

  // Coming back online asks the server again.
  useEffect(() => {
    const again = () => setRetry((n) => n + 1);
    window.addEventListener("online", again);
    return () => window.removeEventListener("online", again);
  }, []);

  const answered = asked.methods;
  useEffect(() => {
    if (recheck === null || !("waitFor" in recheck) || asked.round < recheck.waitFor || answered === null) return;
    setRecheck(answered.reachable ? null : { said: navigator.onLine ? `${host} isn’t answering.` : "Still offline." });
  }, [recheck, asked.round, answered, host]);

  const connect = async (text: string) => {
    const formed = formServerAddress(text);
    if (!formed.ok) return setServerError(formed.error);
    setBusy(true);
    setServerError(null);
    try {
      await new ServerClient({ baseUrl: formed.address }).health();
    } catch (error) {
      setBusy(false);
      // The check's own sentences; plain http that could not be reached also gets the https rule.
      const check = error instanceof ServerCheckError ? error : null;
      const said = check?.message ?? "That server could not be checked. Try again.";
      return setServerError(
        formed.plainHttp && check?.kind !== "wrong-server" ? `${said} ${PLAIN_HTTP_REFUSED}` : said,
      );
    }
    try {
      storeServerChoice("custom");
      await store.getState().setServerUrl(formed.address);
      store.setState({ pendingServerLink: null });
      setView("form");
    } catch (error) {
      console.warn("[auth] the server address was not kept", error);
      setServerError("The server address could not be kept on this computer. Try again.");
    } finally {
      setBusy(false);
    }
  };

  const startProvider = async (provider: Provider, loginHint?: string) => {
    const key = await run(provider, () =>
      store
        .getState()
        .signInWithProvider(provider, { loginHint: loginHint ?? invitedAs ?? hint ?? undefined, stay: adding }),
    );
    // When adding, a successful sign-in closes the dialog.
    if (adding && key !== undefined && key !== null) onClose();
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
          : adding && invitedAs !== null
            ? `Sign in as ${invitedAs}`
            : adding
              ? "Sign in with another account"
              : hint !== null && invite === null
                ? `Sign in again as ${hint}`
                : mode === "sign-up"
                  ? "Create your account"
                  : "Welcome back";

  const serverLine = (
    <p className="muted">
      {mode === "reset"
        ? "Resetting your password on "
        : mode === "sign-up"
          ? "Creating your account on "
          : "Signing in to "}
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
  );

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
          store.setState({ authError: null });
          setRetry((n) => n + 1);
        }}
        onProvider={(p, loginHint) => void startProvider(p, loginHint)}
        onJoin={(text) => store.getState().openInviteLink(text)}
        onBack={() => {
          store.getState().setSignInTrouble(null);
          store.setState({ invitePrompt: null, authError: null });
        }}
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
        {recheck !== null ? <p role="status">{"said" in recheck ? recheck.said : "Checking…"}</p> : null}
        <div className="actions">
          <button
            type="button"
            className="primary"
            onClick={() => {
              // Kept enabled while checking, so focus stays on it.
              if (recheck !== null && "waitFor" in recheck) return;
              setRecheck({ waitFor: retry + 1 });
              setRetry((n) => n + 1);
            }}
          >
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
          const address = email.trim();
          setBusy(true);
          try {
            await requestPasswordReset(new ServerClient({ baseUrl: serverUrl }), address);
            setReset({ sent: resetSent(address) });
          } catch (error) {
            setReset({ refused: resetRefusal(error, address, host) });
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
        {reset !== null && "sent" in reset ? <p role="status">{reset.sent}</p> : null}
        <AlertLine text={reset !== null && "refused" in reset ? reset.refused : null} />
        <div className="actions">
          <button type="submit" className="primary" disabled={busy}>
            Email me a reset link
          </button>
          <button type="button" onClick={() => (setMode("sign-in"), setReset(null))}>
            Back to sign in
          </button>
        </div>
        {serverLine}
      </form>
    );
  } else {
    const providers = (["google", "microsoft"] as Provider[]).filter((p) => methods[p]);
    const emailForm = methods.emailPassword && !adding;
    const otherAddress = emailForm ? otherAddressHint(invitedAs, email) : null;
    const passwordless = mode === "sign-in" ? noPasswordHint(authError, providers, methods.passwordReset) : null;
    body = (
      <>
        {invite !== null ? <p>{invitationLine(invite, adding)}</p> : null}
        {adding && invite === null && providers.length > 0 ? (
          <p>
            Your browser shows the accounts you use with Google or Microsoft: choose the one to add. The accounts signed
            in here stay signed in.
          </p>
        ) : null}
        {emailForm ? (
          <div className="tabs" role="tablist" aria-label="Sign in or sign up">
            {(["sign-in", "sign-up"] as Mode[]).map((m) => (
              <button
                key={m}
                type="button"
                role="tab"
                aria-selected={mode === m}
                className={mode === m ? "primary" : undefined}
                onClick={() => (setMode(m), store.setState({ authError: null }))}
              >
                {m === "sign-in" ? "Sign in" : "Sign up"}
              </button>
            ))}
          </div>
        ) : null}
        {providers.length > 0 ? (
          <>
            <div className="provider-buttons">
              {providers.map((p) => (
                <button key={p} type="button" disabled={busy || running !== null} onClick={() => void startProvider(p)}>
                  {running === p ? (
                    <>
                      <span className="spinner" aria-hidden="true" /> Waiting for your browser…
                    </>
                  ) : (
                    <>
                      Continue with {PROVIDER_NAME[p]} <ExternalMark />
                    </>
                  )}
                </button>
              ))}
            </div>
            <p className="muted">Opens in your browser. You come back here once you are signed in.</p>
            {running !== null ? <CancelWaiting onCancel={cancel} /> : null}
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
            <Switch
              checked={remember}
              onChange={(checked) => {
                setRemember(checked);
                setRememberEmail(checked);
              }}
              label="Remember email address"
            />
            {mode === "sign-in" && methods.passwordReset ? (
              <p>
                <button type="button" className="link" onClick={() => (setMode("reset"), setReset(null))}>
                  Forgot password?
                </button>
              </p>
            ) : null}
            <AlertLine text={authError} />
            <button type="submit" className="primary" disabled={busy || running !== null}>
              {mode === "sign-up" ? "Create account" : "Sign in"}
            </button>
          </form>
        ) : providers.length === 0 ? (
          <p>This server has no sign-in method configured. Ask its administrator.</p>
        ) : null}
        {otherAddress !== null ? <p className="muted">{otherAddress}</p> : null}
        {serverLine}
        {mode === "sign-up" && alreadyExists(authError) ? (
          <p className="muted">
            An account with this email already exists.{" "}
            <button
              type="button"
              className="link"
              onClick={() => (setMode("sign-in"), store.setState({ authError: null }))}
            >
              Sign in instead
            </button>
            {methods.passwordReset ? (
              <>
                {" or "}
                <button type="button" className="link" onClick={() => (setMode("reset"), setReset(null))}>
                  reset your password
                </button>
              </>
            ) : null}
            .
          </p>
        ) : null}
        {passwordless !== null ? <p className="muted">{passwordless}</p> : null}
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
