/**
 * The words of the sign-in dialog and card that depend on what the server or the invitation said:
 * the invitation as the views read it, the refusal of a password reset, and the hints under the
 * email form.
 */
import { ApiError } from "../../server/serverClient";
import { joinedNames } from "./startTexts";

type Provider = "google" | "microsoft";
export const PROVIDER_NAME: Record<Provider, string> = { google: "Google", microsoft: "Microsoft" };

/** The invitation a sign-in is asked for, as the views read the store's invitation prompt. */
interface InviteView {
  email: string | null;
  workspaceId: string | null;
  workspaceName: string;
  inviterName: string | null;
  /** The channels a guest invitation opens, joined for a sentence; null when not a guest. */
  guestChannels: string | null;
  googleAllowed: boolean;
}

const text = (value: unknown): string | null => (typeof value === "string" && value.trim() !== "" ? value : null);

/** Reads the store's invitation prompt, whatever shape its source gave it; null for none. */
export function inviteOf(prompt: unknown): InviteView | null {
  if (typeof prompt !== "object" || prompt === null) return null;
  const p = prompt as Record<string, unknown>;
  const channels = Array.isArray(p.guestChannels) ? p.guestChannels.filter((c): c is string => text(c) !== null) : [];
  const guest = channels.length > 0 || p.role === "guest";
  return {
    email: text(p.email),
    workspaceId: text(p.organizationId) ?? text(p.orgId),
    workspaceName: text(p.organizationName) ?? text(p.orgName) ?? "",
    inviterName: text(p.inviterName),
    guestChannels: guest ? (channels.length > 0 ? joinedNames(channels) : "") : null,
    googleAllowed: p.googleAllowed !== false,
  };
}

/** The dialog's line about the invitation it signs in for. */
export function invitationLine(invite: InviteView, adding: boolean): string {
  const email = invite.email ?? "";
  return (
    `${invite.inviterName ?? "A teammate"} invited ${email} to join ${invite.workspaceName}` +
    (invite.guestChannels !== null ? " as a guest" : "") +
    `. Sign in as ${email} to accept it.` +
    (adding ? " The accounts signed in here stay signed in." : "")
  );
}

/** The server's own sentence in a refusal's body: one line, trimmed; null when it gave none. */
function serverSentence(error: unknown): string | null {
  if (!(error instanceof ApiError)) return null;
  const body = error.body as { message?: unknown } | null | undefined;
  const message = typeof body?.message === "string" ? body.message.trim() : "";
  return message === "" || /[\r\n]/.test(message) || message.length > 300 ? null : message;
}

function refusalCode(error: unknown): string | null {
  if (!(error instanceof ApiError)) return null;
  const body = error.body as { code?: unknown; error?: unknown } | null | undefined;
  const code = typeof body?.code === "string" ? body.code : typeof body?.error === "string" ? body.error : null;
  return code?.toLowerCase() ?? null;
}

/**
 * What a refused password reset tells the person, by the server's code. A failure without a
 * server's answer (the network, a page of another server) reads as the general refusal.
 */
export function resetRefusal(error: unknown, email: string, host: string): string {
  const code = refusalCode(error);
  const status = error instanceof ApiError ? error.status : 0;
  if (code === "no_account" || status === 404)
    return `There's no account for ${email} on ${host}. Check the address, or the server if your team runs its own, or sign up instead.`;
  if (code === "send_failed")
    return `The reset email couldn't be sent. ${serverSentence(error) ?? ""} Try again in a minute, or contact whoever runs this server.`.replace(
      / {2,}/g,
      " ",
    );
  if (code === "too_many_requests" || status === 429)
    return serverSentence(error) ?? "Too many reset requests for this address. Try again in an hour.";
  if (code === "email_not_configured")
    return "This server can't send email, so passwords can't be reset from here. Ask whoever runs it to set a new password for you.";
  return "Could not request a reset.";
}

export const resetSent = (email: string) =>
  `Reset link sent to ${email}. Check your inbox (and spam). The link is valid for one hour. Setting a new password there brings you back here to sign in.`;

/** The hint under the form when the typed address is not the invited one (case ignored). */
export function otherAddressHint(invitedAs: string | null, typed: string): string | null {
  if (invitedAs === null || typed.trim() === "") return null;
  return invitedAs.trim().toLowerCase() === typed.trim().toLowerCase()
    ? null
    : `This invitation was sent to ${invitedAs}. Use that address, or it can't be accepted.`;
}

/** The hint after a failed email sign-in for an account first made with a provider; null otherwise. */
export function noPasswordHint(error: string | null, providers: Provider[], resets: boolean): string | null {
  if (error === null || providers.length === 0 || !/invalid email or password/i.test(error)) return null;
  return (
    `First joined with ${providers.map((p) => PROVIDER_NAME[p]).join(" or ")}? That account has no password. Use the “Continue with” button above` +
    (resets ? ", or use “Forgot password?” to set one." : ".")
  );
}

/** Whether a failed sign-up says that the address already has an account. */
export const alreadyExists = (error: string | null): boolean => error !== null && /already exists/i.test(error);
