import { useEffect, useRef, useState } from "react";
import { getAuthMethods, type AuthMethods } from "../../server/endpoints";
import { ServerClient } from "../../server/serverClient";
import { useApp, useAppStore } from "../common/storeContext";
import { initialsOf } from "../../rules/looks";
import { SignInTrouble, type ShownTrouble } from "./SignInTrouble";
import { inviteOf, PROVIDER_NAME } from "./signInWords";
import { CONTACT_ADDRESS } from "./startTexts";

type Provider = "google" | "microsoft";

/** The mark beside a button that opens the browser. */
export const ExternalMark = () => (
  <span className="external-mark" aria-hidden="true">
    ↗
  </span>
);

/**
 * The server's sign-in methods, asked again whenever the address changes or `retry` counts up.
 * A new address starts from no answer; asking the same server again keeps the last answer until
 * the new one comes, with `asking` true meanwhile. `round` is the `retry` the answer came for.
 */
export function useAuthMethods(
  serverUrl: string,
  retry: number,
): { methods: AuthMethods | null; asking: boolean; round: number } {
  const [answer, setAnswer] = useState<{ url: string; round: number; methods: AuthMethods } | null>(null);
  useEffect(() => {
    let live = true;
    if (serverUrl === "") return;
    void getAuthMethods(new ServerClient({ baseUrl: serverUrl })).then(
      (methods) => live && setAnswer({ url: serverUrl, round: retry, methods }),
    );
    return () => {
      live = false;
    };
  }, [serverUrl, retry]);
  const mine = answer !== null && answer.url === serverUrl ? answer : null;
  return {
    methods: mine?.methods ?? null,
    asking: serverUrl !== "" && mine?.round !== retry,
    round: mine?.round ?? -1,
  };
}

/**
 * The provider sign-in under way, by attempt: a cancelled or replaced attempt's late answer is
 * ignored (`run` answers undefined for it).
 */
export function useProviderAttempts() {
  const [running, setRunning] = useState<Provider | null>(null);
  const attempt = useRef(0);
  const run = async <T,>(provider: Provider, action: () => Promise<T>): Promise<T | undefined> => {
    const mine = ++attempt.current;
    setRunning(provider);
    try {
      const answer = await action();
      return attempt.current === mine ? answer : undefined;
    } finally {
      if (attempt.current === mine) setRunning(null);
    }
  };
  const cancel = () => {
    attempt.current += 1;
    setRunning(null);
  };
  return { running, run, cancel };
}

/** "Cancel" while a provider sign-in waits; it takes focus, as the pressed button is gone or disabled. */
export const CancelWaiting = ({ onCancel }: { onCancel(): void }) => (
  <button type="button" autoFocus onClick={onCancel}>
    Cancel
  </button>
);

/** A workspace's tile: its initials. */
const WorkspaceTile = ({ name }: { name: string }) => (
  <span className="template-tile" aria-hidden="true">
    {initialsOf(name)}
  </span>
);

/**
 * The start screen's sign-in card: the server's providers as browser sign-ins, the trouble of a
 * failed one (an unreachable server reads as `offline`), and the wait for the browser.
 */
export function SignInCard({ onAppSettings }: { onAppSettings(): void }) {
  const store = useAppStore();
  const serverUrl = useApp((s) => s.serverUrl);
  const stored = useApp((s) => s.signInTrouble) as ShownTrouble | null;
  const invite = inviteOf(useApp((s) => s.invitePrompt));
  const hint = useApp((s) => s.signInHint);
  const [retry, setRetry] = useState(0);
  const asked = useAuthMethods(serverUrl, retry);
  const methods = asked.asking ? null : asked.methods;
  const { running, run, cancel } = useProviderAttempts();

  const trouble: ShownTrouble | null = stored ?? (methods !== null && !methods.reachable ? { kind: "offline" } : null);
  const again = () => {
    store.getState().setSignInTrouble(null);
    store.setState({ authError: null });
    setRetry((n) => n + 1);
  };
  const start = (provider: Provider, loginHint?: string) =>
    void run(provider, () =>
      store.getState().signInWithProvider(provider, { loginHint: loginHint ?? invite?.email ?? hint ?? undefined }),
    );

  let content: React.ReactNode;
  if (trouble !== null) {
    content = (
      <SignInTrouble
        trouble={trouble}
        serverUrl={serverUrl}
        onRetry={again}
        onProvider={start}
        onJoin={(link) => store.getState().openInviteLink(link)}
        onBack={() => {
          store.setState({ invitePrompt: null });
          again();
        }}
      />
    );
  } else if (running !== null) {
    content = (
      <>
        <h2>Sign in to sync</h2>
        <p>Finish signing in in your browser. You’ll come back here.</p>
        <p className="waiting">
          <span className="spinner" aria-hidden="true" /> Signing in with {PROVIDER_NAME[running]}.
        </p>
        <CancelWaiting onCancel={cancel} />
      </>
    );
  } else {
    const guest = invite?.guestChannels || null;
    const inviteOnly = methods?.invitationEmail === true && methods.orgCreation === false;
    const providers = (["google", "microsoft"] as Provider[]).filter((p) => methods?.[p] === true);
    content = (
      <>
        <h2>{guest === null ? "Sign in to sync" : `Sign in to open ${guest}`}</h2>
        {invite !== null ? (
          <p>
            {invite.guestChannels === null ? <WorkspaceTile name={invite.workspaceName} /> : null}{" "}
            {invite.guestChannels !== null
              ? `${invite.inviterName ?? "Someone"} at ${invite.workspaceName} shared ${guest ?? "channels"} with you. Sign in with ${invite.email ?? ""}.`
              : `${invite.inviterName ?? "Someone"} invited you to ${invite.workspaceName}. Sign in with ${invite.email ?? ""} to join.`}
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
          // As tall as the buttons that take its place: the line under them stays where it is.
          <p className="waiting provider-wait">
            <span className="spinner" aria-hidden="true" /> Checking how to sign in…
          </p>
        ) : providers.length === 0 ? (
          <p>This server has no sign-in set up yet. Ask whoever runs it.</p>
        ) : (
          <div className="provider-buttons">
            {providers.map((p) => (
              <button key={p} type="button" className="primary" onClick={() => start(p)}>
                Continue with {PROVIDER_NAME[p]} <ExternalMark />
              </button>
            ))}
          </div>
        )}
        <p className="card-foot muted">
          {invite?.guestChannels != null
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
