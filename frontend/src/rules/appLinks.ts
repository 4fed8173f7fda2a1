/**
 * The links that come back to the app: shared notes, invitations, and the server addresses they
 * carry. The app's scheme is `orvekvault` (`orvekvault-dev` is read too).
 */

const APP_SCHEME = "orvekvault";
const SCHEMES = new Set([`${APP_SCHEME}:`, `${APP_SCHEME}-dev:`]);
const WEB = new Set(["http:", "https:"]);
const INVITATION_ID = /^[A-Za-z0-9._-]{1,128}$/;
const LOOPBACK = new Set(["localhost", "127.0.0.1", "[::1]"]);

export const PLAIN_HTTP_REFUSED = "Installed builds can only use plain http on localhost. This server needs https.";
export const NOT_AN_ADDRESS = "That is not a server address. Enter an http or https address with a host name.";

/** A shared note: its workspace and document. */
export interface NoteLink {
  orgId: string;
  docId: string;
}

/** An invitation and the server it was made on. */
export interface InviteLink {
  invitationId: string;
  server: string;
}

const parseUrl = (text: string): URL | null => {
  try {
    return new URL(text.trim());
  } catch {
    return null;
  }
};

/** The decoded non-empty segments of a path, or null when one does not decode. */
function segments(path: string): string[] | null {
  try {
    return path
      .split("/")
      .filter((s) => s !== "")
      .map((s) => decodeURIComponent(s));
  } catch {
    return null;
  }
}

/** The app-scheme link's segments: its host (when it has one) and its path's. */
const schemeSegments = (url: URL) => segments(`${url.host}/${url.pathname}`);

/** Reads a shared-note link (the app's scheme or a web link); null when it is not one. */
export function parseNoteLink(text: string): NoteLink | null {
  const url = parseUrl(text);
  if (url === null) return null;
  let parts: string[] | null = null;
  if (SCHEMES.has(url.protocol)) {
    const all = schemeSegments(url);
    parts = all !== null && all.length === 3 && all[0] === "note" ? all.slice(1) : null;
  } else if (WEB.has(url.protocol)) {
    const all = segments(url.pathname);
    const open = all === null ? -1 : all.lastIndexOf("open");
    parts = all !== null && open >= 0 && all[open + 1] === "note" ? all.slice(open + 2) : null;
  }
  if (parts === null || parts.length < 2 || parts[0] === "" || parts[1] === "") return null;
  return { orgId: parts[0], docId: parts[1] };
}

/** A shared-note link: on the web base when given (its path kept, query and fragment dropped), else the app's. */
export function noteLinkFor(link: NoteLink, webBase?: string | null): string {
  const tail = `note/${encodeURIComponent(link.orgId)}/${encodeURIComponent(link.docId)}`;
  const base = webBase ? parseUrl(webBase) : null;
  if (base === null || !WEB.has(base.protocol)) return `${APP_SCHEME}://${tail}`;
  return `${base.origin}${base.pathname.replace(/\/+$/, "")}/open/${tail}`;
}

/** A server address made canonical: the origin and path without trailing slashes, or the refusal. */
export function normaliseServerAddress(text: string): { ok: true; url: string } | { ok: false; error: string } {
  const trimmed = text.trim();
  const url = parseUrl(/^[a-z][a-z0-9+.-]*:\/\//i.test(trimmed) ? trimmed : `https://${trimmed}`);
  if (url === null || !WEB.has(url.protocol) || url.hostname === "") return { ok: false, error: NOT_AN_ADDRESS };
  if (url.protocol === "http:" && !LOOPBACK.has(url.hostname)) return { ok: false, error: PLAIN_HTTP_REFUSED };
  return { ok: true, url: `${url.origin}${url.pathname.replace(/\/+$/, "")}` };
}

/** A server address as it is shown: its host and path. */
export function serverLabel(address: string): string {
  const url = parseUrl(address);
  return url === null ? address : `${url.host}${url.pathname.replace(/\/+$/, "")}`;
}

/** Reads an invitation link (the app's, or a web link ending in `/invite/{id}`); null when it is not one. */
export function parseInviteLink(text: string): InviteLink | null {
  const url = parseUrl(text);
  if (url === null) return null;
  let invitationId: string | undefined;
  let server: string | null = null;
  if (SCHEMES.has(url.protocol)) {
    const all = schemeSegments(url);
    if (all === null || all.length !== 2 || all[0] !== "invite") return null;
    invitationId = all[1];
    server = url.searchParams.get("server");
  } else if (WEB.has(url.protocol)) {
    const match = /^(.*)\/invite\/([^/]+)\/?$/.exec(url.pathname);
    if (match === null) return null;
    try {
      invitationId = decodeURIComponent(match[2]);
    } catch {
      return null;
    }
    server = `${url.origin}${match[1]}`;
  }
  if (invitationId === undefined || !INVITATION_ID.test(invitationId) || server === null) return null;
  const address = normaliseServerAddress(server);
  return address.ok ? { invitationId, server: address.url } : null;
}
