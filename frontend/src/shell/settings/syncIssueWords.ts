/**
 * The texts of the Sync page's issue rows that need no React: the remedies' button labels and
 * confirmations, the toasts of reclaiming and of a bulk retry, the owner of the channel among the
 * workspace's members, and the access request "Contact the owner" copies.
 */
import { formatSize } from "./channelChecks";
import type { Issue, IssueRemedy } from "./syncIssue";

export const REMEDY_LABELS: Record<IssueRemedy, string> = {
  retry: "Retry",
  open: "Open",
  reveal: "Reveal",
  delete: "Delete",
  reset: "Reset history",
  reclaim: "Reclaim",
  "sign-in": "Sign in",
  "save-copy": "Save a copy",
  copy: "Copy details",
  reregister: "Re-register",
  contact: "Contact the owner",
};

/** The remedies that change the copy everyone shares, marked so where they are offered. */
export const SHARED_COPY_REMEDIES: ReadonlySet<IssueRemedy> = new Set(["reset", "reregister"]);

export const KIND_LABELS: Record<Issue["kind"], string> = {
  "too-large": "Too large",
  "upload-failed": "Upload failed",
  "register-failed": "Not registered",
  unregistered: "Not on server yet",
  "no-access": "No access",
  "left-behind": "Left on disk",
  "materialize-failed": "Couldn't write",
  "orphan-history": "Leftover history",
};

interface RemedyConfirm {
  title: string;
  confirm: string;
  tone: "danger" | "accent";
  body: string;
}

/**
 * The confirmation a remedy asks for first, or null when it runs straight away. A note only this
 * computer holds has no checkpoint to come back from, so its delete names the trash copy instead.
 */
export function remedyConfirm(remedy: IssueRemedy, path: string | null, onlyHere = false): RemedyConfirm | null {
  if (remedy === "delete")
    return {
      title: "Delete this note?",
      confirm: "Delete",
      tone: "danger",
      body: `${path ?? "This note"} is removed from this channel, and from every computer that syncs it. ${onlyHere ? "A copy is kept in the channel's trash on this computer." : "A channel checkpoint can bring it back."}`,
    };
  if (remedy === "reset")
    return {
      title: "Reset this note's history?",
      confirm: "Reset history",
      tone: "danger",
      body: `${path ?? "This document"} starts over from the file on disk. The text you have now is kept, but the edit history behind it is discarded on every computer, and undo cannot reach past this point.`,
    };
  if (remedy === "reregister")
    return {
      title: "Put this file back on the server?",
      confirm: "Re-register",
      tone: "accent",
      body: `Registers ${path ?? "this file"} with the server as a note again and uploads its content. Everyone with access to this channel will see it.`,
    };
  return null;
}

const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

/**
 * The toast after reclaiming, from the host's answer. Its documents are those that lost any history
 * (`docsCleared`): `docsRemoved` counts snapshots only, and a note's history may be updates alone.
 */
export function reclaimToast(answer: unknown): string {
  const { docsRemoved, docsCleared, bytesReclaimed } = (answer ?? {}) as {
    docsRemoved?: unknown;
    docsCleared?: unknown;
    bytesReclaimed?: unknown;
  };
  const docs = typeof docsCleared === "number" ? count(docsCleared) : count(docsRemoved);
  if (docs === 0) return "Nothing to reclaim";
  return `Reclaimed ${formatSize(count(bytesReclaimed))} from ${docs} orphan ${docs === 1 ? "doc" : "docs"}`;
}

/** The toast after "Retry selected". */
export function retriedToast(ok: number, total: number): string {
  if (ok === total) return `Retried ${total} ${total === 1 ? "note" : "notes"}`;
  return `Retried ${ok} of ${total}; ${total - ok} failed`;
}

export interface Owner {
  name: string;
  email: string;
}

const text = (value: unknown) => (typeof value === "string" ? value.trim() : "");

/** The first member with the role owner, with the member's own or nested user name and email. */
export function channelOwner(members: readonly unknown[]): Owner | null {
  for (const m of members) {
    const member = (m ?? {}) as { role?: unknown; name?: unknown; email?: unknown; user?: unknown };
    if (member.role !== "owner") continue;
    const user = (member.user ?? {}) as { name?: unknown; email?: unknown };
    return { name: text(member.name) || text(user.name), email: text(member.email) || text(user.email) };
  }
  return null;
}

/** How the owner is named: the name, or the email when the name is blank. */
export const ownerName = (owner: Owner) => owner.name || owner.email;

/** The request "Contact the owner" copies to the clipboard. */
export function accessRequest(owner: Owner | null, channel: string, email: string | null): string {
  const greeting = owner === null ? "Hi," : `Hi ${ownerName(owner)},`;
  return `${greeting}\n\nCould you give me access to the Tavlen channel "${channel}"? Right now the server refuses to sync it for me.${email ? ` My account email is ${email}.` : ""}\n\nThanks!`;
}
