import { useState } from "react";
import { adminConsentRequest, type SignInTrouble as Trouble } from "../../server/accounts";
import { PRODUCT_NAME } from "../common/product";
import { CONTACT_ADDRESS, hostOf } from "./startTexts";

/** A classified trouble with the provider whose sign-in it came from, when known. */
export type ShownTrouble = Trouble & { provider?: "google" | "microsoft" };

export interface TroubleProps {
  trouble: ShownTrouble;
  serverUrl: string;
  /** Clears the trouble; `again` when the methods should be asked for again. */
  onRetry(): void;
  /** A provider sign-in with a login hint (wrong account, another way). */
  onProvider?(provider: "google" | "microsoft", hint?: string): void;
  onJoin?(link: string): Promise<void>;
  onBack?(): void;
}

const Contact = () => <a href={`mailto:${CONTACT_ADDRESS}`}>{CONTACT_ADDRESS}</a>;

async function copied(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

/** The screen of a failed sign-in, shared by the sign-in card and the dialog. */
export function SignInTrouble({ trouble, serverUrl, onRetry, onProvider, onJoin, onBack }: TroubleProps) {
  const [note, setNote] = useState<string | null>(null);
  const [open, setOpen] = useState(false);
  const [link, setLink] = useState("");
  const [joining, setJoining] = useState(false);
  const retry = (
    <button type="button" className="primary" onClick={onRetry}>
      Try again
    </button>
  );
  const back = (
    <button type="button" onClick={onBack ?? onRetry}>
      Back to sign-in
    </button>
  );
  const body = (title: string, ...rest: React.ReactNode[]) => (
    <div className="sign-in-trouble" role="group" aria-labelledby="sign-in-trouble-title">
      <h2 id="sign-in-trouble-title">{title}</h2>
      {rest}
      {note === null ? null : (
        <p role="status" className="muted">
          {note}
        </p>
      )}
    </div>
  );
  switch (trouble.kind) {
    case "wrong-account":
      return body(
        "That’s a different account",
        <p key="a">
          You signed in as {trouble.signedInAs}, but your invitation is for {trouble.invitedAs}.
        </p>,
        <button
          key="b"
          type="button"
          className="primary"
          onClick={() => onProvider?.(trouble.provider ?? "google", trouble.invitedAs)}
        >
          Sign in as {trouble.invitedAs}
        </button>,
        <p key="c">In the browser, choose the other account, or add it there first.</p>,
        <button key="d" type="button" className="link" aria-expanded={open} onClick={() => setOpen(!open)}>
          Not invited with this address?
        </button>,
        open ? (
          <p key="e">
            Ask the person who invited you to send the invitation to {trouble.signedInAs}, or email <Contact />.
          </p>
        ) : null,
      );
    case "cancelled":
      return body(
        "Sign-in didn’t finish",
        <p key="a">It was cancelled in the browser, or left open for too long. Nothing was changed.</p>,
        <div key="b">{retry}</div>,
      );
    case "address-unconfirmed":
      return body(
        "We couldn’t confirm this address",
        trouble.provider === "google" ? (
          <p key="a">
            Google confirms an address only where it runs the address’s email, so a Google sign-in on a company address
            works only through that company’s own Google Workspace. Sign in with Microsoft, or with your company’s
            Google Workspace account.
          </p>
        ) : (
          <p key="a">
            Microsoft confirms a company address only where the company has verified its domain with Microsoft. Sign in
            with Google if your company uses Google Workspace, or ask your company’s Microsoft administrator.
          </p>
        ),
        <div key="b">
          <button type="button" onClick={onRetry}>
            Sign in another way
          </button>
        </div>,
      );
    case "browser-not-opened":
      return body(
        "Your browser didn’t open",
        <p key="a">Copy the link and open it yourself in a browser. You’ll come back here once you’re signed in.</p>,
        <div key="b" className="actions">
          <button
            type="button"
            disabled={!trouble.url}
            onClick={async () =>
              setNote(
                (await copied(trouble.url))
                  ? "Copied. Paste it into your browser’s address bar."
                  : `The link could not be copied. Select it here instead: ${trouble.url}`,
              )
            }
          >
            Copy the link
          </button>
          {retry}
        </div>,
      );
    case "invitation-expired":
      return body(
        "This invitation can’t be used",
        <p key="a">
          It has expired or was already used. Ask {trouble.inviterName ?? "the person who invited you"} for a new one.
        </p>,
        <div key="b">{back}</div>,
      );
    case "offline":
      return body(
        "You’re offline",
        <p key="a">
          {PRODUCT_NAME} can’t reach {hostOf(serverUrl)}. Check your internet connection.
        </p>,
        <div key="b">{retry}</div>,
      );
    case "no-workspace":
      return body(
        "No workspace for this address",
        <p key="a">
          {trouble.address || "This account"} isn’t part of a workspace yet. Paste the invitation link from your email,
          or ask the person who invited you.
        </p>,
        <form
          key="b"
          className="inline-form"
          onSubmit={async (event) => {
            event.preventDefault();
            setJoining(true);
            try {
              await onJoin?.(link.trim());
            } finally {
              setJoining(false);
            }
          }}
        >
          <label>
            Paste your invitation link
            <input spellCheck={false} value={link} onChange={(e) => setLink(e.target.value)} />
          </label>
          <button type="submit" className="primary" disabled={link.trim() === "" || joining}>
            Join
          </button>
        </form>,
        <p key="c">
          Not what you expected?{" "}
          <button type="button" className="link" onClick={onRetry}>
            Sign in with a different account
          </button>
        </p>,
      );
    case "admin-consent":
      return body(
        `Your IT team needs to approve ${PRODUCT_NAME}`,
        <p key="a">
          Microsoft says your company only lets you sign in to apps its administrator has approved. {PRODUCT_NAME} isn’t
          approved there yet.
        </p>,
        <p key="b">
          Send this to your IT team. It lists exactly what {PRODUCT_NAME} asks Microsoft for: your name and email
          address, a basic profile, and staying signed in.
        </p>,
        <div key="c" className="actions">
          <button
            type="button"
            onClick={async () =>
              setNote(
                (await copied(adminConsentRequest()))
                  ? "Copied. Paste it into an email to your IT team."
                  : "It could not be copied. Try again.",
              )
            }
          >
            Copy the request for IT
          </button>
          {trouble.googleAllowed ? (
            <button type="button" onClick={() => onProvider?.("google")}>
              Or sign in with Google
            </button>
          ) : null}
        </div>,
        <p key="d">Once it’s approved, sign in again with Microsoft. Your invitation will still be waiting.</p>,
        <div key="e">{back}</div>,
      );
    default:
      return body(
        "Sign-in didn’t work",
        <p key="a">
          Something went wrong while signing in. Try again. If it keeps happening, email <Contact />.
        </p>,
        <div key="b">{retry}</div>,
      );
  }
}
