/**
 * The rules of the create-a-workspace dialog, kept apart from its view: who owns it at first, why
 * a step cannot go on, the summary line, the failure's reason and the icon's centre square.
 */
/** An account held here, as the dialog needs it. */
export interface OwnerAccount {
  key: string;
  email: string;
  name?: string;
  status: string;
}

/** An account key, "other" (sign in with another account) or "local" (kept on this computer). */
export type Owner = string;

/** A template the dialog offers: its id, name and one-paragraph summary. */
export interface OfferedTemplate {
  id: string;
  name: string;
  summary: string;
  /** Only offered to a workspace owned by an account. */
  needsAccount?: boolean;
}

/** The templates the program carries; "%%PRODUCT_NAME%%" in a summary is the product's name. */
const builtInTemplates: readonly OfferedTemplate[] = [
  {
    id: "second-brain",
    name: "Second brain",
    summary:
      "A personal knowledge channel: capture daily, organise by what you are working on, and build up what you know.",
  },
  {
    id: "project",
    name: "Project",
    summary:
      "One channel for one project: brief, plan, risks, meetings, decisions, stakeholders, and a handover when it ends.",
  },
  {
    id: "small-business",
    name: "Small business",
    summary:
      "A knowledge system for founders and small businesses: who you are, your customers and the work you do for them, your sector, and what you have decided.",
  },
  {
    id: "tessark",
    name: "Tessark",
    summary: "The Tessark pack for founders and small firms of one sector.",
    needsAccount: true,
  },
];

export const stepLabels = ["Who owns it", "Name and look", "Where it lives"] as const;
export const stepHeadings = ["Who owns it?", "Name and look", "Where it lives and how it starts"] as const;

const signedIn = (a: OwnerAccount) => a.status === "signed-in";

/** The active account when it is signed in, else the first signed-in one, else "local". */
export function initialOwner(accounts: readonly OwnerAccount[], activeKey: string | null): Owner {
  const active = accounts.find((a) => a.key === activeKey);
  if (active && signedIn(active)) return active.key;
  return accounts.find(signedIn)?.key ?? "local";
}

export interface StepFacts {
  step: number;
  owner: Owner | null;
  accounts: readonly OwnerAccount[];
  name: string;
  parent: string | null;
  start: string;
  channel: string;
}

/** Why the step's main button cannot go on, or null when it can. */
export function stepReason(f: StepFacts): string | null {
  if (f.step === 0) {
    if (f.owner === null) return "Checking your accounts…";
    if (f.owner === "other") return "Sign in first.";
    if (f.owner === "local") return null;
    const account = f.accounts.find((a) => a.key === f.owner);
    return account && signedIn(account) ? null : "Sign in again first.";
  }
  if (f.step === 1) return f.name.trim() === "" ? "Give the workspace a name first." : null;
  if ((f.owner === "local" || f.start === "empty") && f.channel.trim() === "") return "Name the first channel first.";
  return f.parent === null ? "Choose where it goes first." : null;
}

/** The templates offered to the owner, and the names of those kept for an account. */
export function templatesFor(
  owner: Owner,
  serverList: readonly OfferedTemplate[] | null,
): { offered: readonly OfferedTemplate[]; needAccount: string[] } {
  if (owner !== "local") return { offered: serverList ?? builtInTemplates, needAccount: [] };
  return {
    offered: builtInTemplates.filter((t) => !t.needsAccount),
    needAccount: builtInTemplates.filter((t) => t.needsAccount).map((t) => t.name),
  };
}

/** The hint under the local templates, when some need an account. */
export const needAccountHint = (names: string[]) =>
  names.length === 0
    ? null
    : `More templates, ${names.join(" and ")} among them, need an account. You can turn on sync later, from the workspace's Overview.`;

/** "<Kept on this computer | Owned by <email>>, named <name>, starting <empty | from <template>>." */
export function summaryLine(email: string | null, name: string, template: string | null): string {
  const who = email === null ? "Kept on this computer" : `Owned by ${email}`;
  return `${who}, named ${name.trim()}, starting ${template === null ? "empty" : `from ${template}`}.`;
}

/** The note when the proposed folder's last part is not the name. */
export function folderNote(name: string, proposed: string): string | null {
  const last =
    proposed
      .split(/[\\/]/)
      .filter((p) => p !== "")
      .at(-1) ?? "";
  return last === name.trim()
    ? null
    : `A folder called ${name.trim()} is already there, or is kept for another workspace, so this one is ${last}.`;
}

const withPeriod = (text: string) => (/[.!?]$/.test(text) ? text : `${text}.`);

/** The reason under "<name> was not created.", from the failure and the owner's account key. */
export function creationFailure(error: unknown, accountKey: string | null): string {
  const unreached = error instanceof TypeError || (error instanceof Error && error.name === "AbortError");
  if (unreached) {
    const server = accountKey?.split("|")[0] ?? "";
    let host: string;
    try {
      host = server === "" ? "" : new URL(server).host;
    } catch {
      host = server;
    }
    return `${host === "" ? "The server" : host} did not answer. Nothing you chose is lost.`;
  }
  const text = error instanceof Error ? error.message : String(error);
  return `${withPeriod(text)} Nothing you chose is lost.`;
}

/** The centred square of a picture: its side is the shorter edge, its offsets floored. */
export function centreSquare(width: number, height: number): { x: number; y: number; side: number } {
  const side = Math.min(width, height);
  return { x: Math.floor((width - side) / 2), y: Math.floor((height - side) / 2), side };
}
