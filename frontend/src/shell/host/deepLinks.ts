/**
 * Deep links: the app's own URLs (`orvekvault://…`) that the desktop shell hands the page, at
 * start and whenever one reaches the running program. Each list of URLs becomes at most one store
 * action: use another server, accept an invitation, finish an account step, or open a note.
 */
import { onDeepLinks } from "../../native/events";
import { bringWindowForward, startDeepLinks } from "../../native/shellHelpers";
import { normaliseServerAddress, parseNoteLink } from "../../rules/appLinks";

const SCHEMES = new Set(["orvekvault:", "orvekvault-dev:"]);
const INVITATION_ID = /^[A-Za-z0-9._-]{1,128}$/;

type DeepLink =
  | { kind: "server"; server: string }
  | { kind: "invite"; invitationId: string; server: string | null; url: string }
  | { kind: "account"; step: "verified" | "signin" }
  | { kind: "note"; url: string; workspaceId: string; documentId: string };

function parsed(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/** The host and path segments of an app-scheme URL, decoded; null for another scheme. */
function appSegments(url: URL): string[] | null {
  if (!SCHEMES.has(url.protocol)) return null;
  const parts = [url.host, ...url.pathname.split("/")].filter((p) => p !== "");
  try {
    return parts.map((p) => decodeURIComponent(p));
  } catch {
    return null;
  }
}

type Reader = (url: URL, text: string) => DeepLink | null;

const readers: Reader[] = [
  (url) => {
    const parts = appSegments(url);
    const server = url.searchParams.get("server");
    if (parts === null || parts.length !== 1 || parts[0] !== "connect" || server === null) return null;
    const address = normaliseServerAddress(server);
    return address.ok ? { kind: "server", server: address.url } : null;
  },
  (url, text) => {
    const parts = appSegments(url);
    if (parts === null || parts.length !== 2 || parts[0] !== "invite" || !INVITATION_ID.test(parts[1])) return null;
    return { kind: "invite", invitationId: parts[1], server: url.searchParams.get("server"), url: text };
  },
  (url) => {
    const parts = appSegments(url);
    if (parts === null || parts.length !== 1 || (parts[0] !== "verified" && parts[0] !== "signin")) return null;
    return { kind: "account", step: parts[0] };
  },
  (_url, text) => {
    const link = parseNoteLink(text);
    return link === null ? null : { kind: "note", url: text, workspaceId: link.orgId, documentId: link.docId };
  },
];

/** The one link a list of URLs asks for: each kind in turn over the whole list; null for none. */
export function deepLinkOf(urls: readonly string[]): DeepLink | null {
  const read = urls.map((text) => ({ text, url: parsed(text) }));
  for (const reader of readers) {
    for (const { text, url } of read) {
      const link = url === null ? null : reader(url, text);
      if (link !== null) return link;
    }
  }
  return null;
}

/** The store actions deep links lead to; a missing one is skipped. */
interface DeepLinkActions {
  promptServerLink?(server: string): unknown;
  openInviteLink?(text: string): Promise<unknown>;
  handleAccountLink?(step: "verified" | "signin"): Promise<unknown>;
  openNoteLink?(url: string): Promise<unknown>;
}

/** Brings the main window forward and runs the action a list of URLs asks for. */
export async function handleDeepLinks(urls: readonly string[], actions: DeepLinkActions): Promise<void> {
  const link = deepLinkOf(urls);
  if (link === null) return;
  await bringWindowForward();
  const failed = (what: string) => (error: unknown) => console.warn(`[deeplink] ${what} failed`, error);
  switch (link.kind) {
    case "server":
      actions.promptServerLink?.(link.server);
      break;
    case "invite":
      await actions.openInviteLink?.(link.url)?.catch(failed("invite"));
      break;
    case "account":
      await actions.handleAccountLink?.(link.step)?.catch(failed("account link"));
      break;
    case "note":
      await actions.openNoteLink?.(link.url)?.catch(failed("open"));
      break;
  }
}

/**
 * Follows the shell's deep links for the life of the page: first the new-URL event, then the URLs
 * the app was started with. `actions` is asked for at each link, so it sees the store as it is then.
 */
export async function watchDeepLinks(actions: () => object): Promise<void> {
  const take = (urls: string[]) => void handleDeepLinks(urls, actions() as DeepLinkActions);
  try {
    await onDeepLinks(take);
  } catch (error) {
    console.warn("[deeplink] listener unavailable", error);
  }
  try {
    take(await startDeepLinks());
  } catch {
    // No URLs at start, or a shell without deep links.
  }
}
