import { useEffect, useRef, useState } from "react";
import type { SignInTrouble as Trouble } from "../../server/accounts";
import { getAuthMethods, type AuthMethods } from "../../server/endpoints";
import { ServerClient } from "../../server/serverClient";
import { useApp, useAppStore } from "../storeContext";
import { SignInTrouble } from "./SignInTrouble";
import { CONTACT_ADDRESS, joinedNames } from "./startTexts";

type Provider = "google" | "microsoft";
const PROVIDER_NAME: Record<Provider, string> = { google: "Google", microsoft: "Microsoft" };

interface Invite {
  email?: string;
  orgName?: string;
  inviterName?: string;
  guestChannels?: string[];
}

/** The mark beside a button that opens the browser. */
export const ExternalMark = () => (
  <span className="external-mark" aria-hidden="true">
    ↗
  </span>
);

/** The server's sign-in methods, asked again whenever the address changes or `retry` counts up. */
export function useAuthMethods(serverUrl: string, retry: number): AuthMethods | null {
  const [methods, setMethods] = useState<AuthMethods | null>(null);
  useEffect(() => {
    let live = true;
    setMethods(null);
    if (serverUrl === "") return;
    void getAuthMethods(new ServerClient({ baseUrl: serverUrl })).then((answer) => live && setMethods(answer));
    return () => {
      live = false;
    };
  }, [serverUrl, retry]);
  return methods;
}

/**
 * The start screen's sign-in card: the server's providers as browser sign-ins, the trouble of a
 * failed one (an unreachable server reads as `offline`), and the wait for the browser.
 */
export function SignInCard({ onAppSettings }: { onAppSettings(): void }) {
  const store = useAppStore();
  const serverUrl = useApp((s) => s.serverUrl);
  const stored = useApp((s) => s.signInTrouble) as Trouble | null;
  const invite = useApp((s) => s.invitePrompt) as Invite | null;
  const hint = useApp((s) => s.signInHint);
  const [retry, setRetry] = useState(0);
  const methods = useAuthMethods(serverUrl, retry);
  const [running, setRunning] = useState<Provider | null>(null);
  const attempt = useRef(0);

  const trouble: Trouble | null = stored ?? (methods !== null && !methods.reachable ? { kind: "offline" } : null);
  const again = () => {
    store.getState().setSignInTrouble(null);
    store.setState({ authError: null });
    setRetry((n) => n + 1);
  };
  const start = async (provider: Provider, loginHint?: string) => {
    const mine = ++attempt.current;
    setRunning(provider);
    try {
      await store
        .getState()
        .signInWithProvider(provider, { loginHint: loginHint ?? invite?.email ?? hint ?? undefined });
    } finally {
      if (attempt.current === mine) setRunning(null);
    }
  };

  let content: React.ReactNode;
  if (trouble !== null) {
    content = <SignInTrouble trouble={trouble} serverUrl={serverUrl} onRetry={again} onProvider={start} />;
  } else if (running !== null) {
    content = (
      <>
        <h2>Sign in to sync</h2>
        <p>Finish signing in in your browser. You’ll come back here.</p>
        <p className="waiting">
          <span className="spinner" aria-hidden="true" /> Signing in with {PROVIDER_NAME[running]}.
        </p>
        <button
          type="button"
          onClick={() => {
            attempt.current += 1;
            setRunning(null);
          }}
        >
          Cancel
        </button>
      </>
    );
  } else {
    const guest = (invite?.guestChannels ?? []).length > 0 ? joinedNames(invite!.guestChannels!) : null;
    const inviteOnly = methods?.invitationEmail === true && methods.orgCreation === false;
    const providers = (["google", "microsoft"] as Provider[]).filter((p) => methods?.[p] === true);
    content = (
      <>
        <h2>{guest === null ? "Sign in to sync" : `Sign in to open ${guest}`}</h2>
        {invite !== null ? (
          <p>
            {guest !== null
              ? `${invite.inviterName ?? "Someone"} at ${invite.orgName ?? ""} shared ${guest} with you. Sign in with ${invite.email ?? ""}.`
              : `${invite.inviterName ?? "Someone"} invited you to ${invite.orgName ?? ""}. Sign in with ${invite.email ?? ""} to join.`}
          </p>
        ) : (
          <p>
            {inviteOnly
              ? "Sign in to sync with the Google or Microsoft account your invitation was sent to."
              : "Sign in with Google or Microsoft to sync your workspaces, connect your AI and work with others."}{" "}
            You’ll come back here once you’re signed in.
          </p>
        )}
        {methods === null ? (
          <p className="waiting">
            <span className="spinner" aria-hidden="true" /> Checking how to sign in…
          </p>
        ) : providers.length === 0 ? (
          <p>This server has no sign-in set up yet. Ask whoever runs it.</p>
        ) : (
          <div className="provider-buttons">
            {providers.map((p) => (
              <button key={p} type="button" className="primary" onClick={() => void start(p)}>
                Continue with {PROVIDER_NAME[p]} <ExternalMark />
              </button>
            ))}
          </div>
        )}
        <p className="card-foot muted">
          {guest !== null
            ? "You're a guest. Tavlen doesn't make you a workspace of your own. "
            : "Opens in your browser. "}
          {inviteOnly ? (
            <>
              Not invited yet? Email <a href={`mailto:${CONTACT_ADDRESS}`}>{CONTACT_ADDRESS}</a>.{" "}
            </>
          ) : null}
          <button type="button" className="link" onClick={onAppSettings}>
            App settings
          </button>
        </p>
      </>
    );
  }
  return (
    <section className="sign-in-card" role="region" aria-label="Sign in">
      {content}
    </section>
  );
}
