/**
 * The channel socket's wire format: the socket URL, the server's text frames checked into typed
 * values, and the binary document and voice frames.
 */

/**
 * The channel socket URL for a server base URL. A base that cannot be parsed gives the local
 * development address in development builds only; a release build answers null.
 */
export function vaultSyncUrl(baseUrl: string, allowDevFallback: boolean = import.meta.env.DEV): string | null {
  let url: URL;
  try {
    url = new URL(baseUrl);
  } catch {
    return allowDevFallback ? "ws://localhost:3010/vault-sync" : null;
  }
  url.protocol = url.protocol === "https:" ? "wss:" : "ws:";
  url.pathname = `${url.pathname.replace(/\/+$/, "")}/vault-sync`;
  return url.toString().replace(/\/+$/, "");
}

export interface ReadyFrame {
  t: "ready";
  empty: string[];
  behind: string[];
  revoked: string[];
  retry: string[];
  emptyTruncated: boolean;
  behindTruncated: boolean;
  revokedTruncated: boolean;
  retryTruncated: boolean;
  marker: string | null;
  beat: number | null;
}

export interface PresenceFrame {
  t: "presence";
  userId: string;
  docId: string | null;
  name: string;
  color: string;
  status: string;
}

/** A server text frame that passed its checks. */
export type ServerFrame =
  | ReadyFrame
  | PresenceFrame
  | { t: "beat" }
  | { t: "revoked"; docIds: string[] }
  | { t: "retry"; docs: string[] }
  | { t: "reauth" }
  | { t: "registry" }
  | { t: "member"; name: string }
  | { t: "file-types-changed"; version: number }
  | { t: "drop"; docId: string }
  | { t: "err"; message: string };

const strings = (v: unknown): string[] =>
  Array.isArray(v) ? v.filter((s): s is string => typeof s === "string" && s !== "") : [];

/** Reads one text frame; null for anything that is not a known, well-formed frame. */
export function parseServerFrame(text: string): ServerFrame | null {
  let m: unknown;
  try {
    m = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof m !== "object" || m === null || Array.isArray(m)) return null;
  const o = m as Record<string, unknown>;
  switch (o.t) {
    case "ready": {
      const beat = typeof o.beat === "number" && Number.isFinite(o.beat) && o.beat > 0 ? o.beat : null;
      return {
        t: "ready",
        empty: strings(o.empty),
        behind: strings(o.behind),
        revoked: strings(o.revoked),
        retry: strings(o.retry),
        emptyTruncated: o.emptyTruncated === true,
        behindTruncated: o.behindTruncated === true,
        revokedTruncated: o.revokedTruncated === true,
        retryTruncated: o.retryTruncated === true,
        marker: typeof o.marker === "string" && o.marker !== "" ? o.marker : null,
        beat,
      };
    }
    case "beat":
    case "reauth":
    case "registry":
      return { t: o.t };
    case "revoked": {
      const docIds = strings(o.docIds);
      return docIds.length > 0 ? { t: "revoked", docIds } : null;
    }
    case "retry": {
      const docs = strings(o.docs);
      return docs.length > 0 ? { t: "retry", docs } : null;
    }
    case "member":
      return typeof o.name === "string" ? { t: "member", name: o.name } : null;
    case "file-types-changed":
      return Number.isInteger(o.version) ? { t: "file-types-changed", version: o.version as number } : null;
    case "presence": {
      const ok =
        typeof o.userId === "string" &&
        (typeof o.docId === "string" || o.docId === null) &&
        typeof o.name === "string" &&
        typeof o.color === "string" &&
        typeof o.status === "string";
      if (!ok) return null;
      const p = o as unknown as PresenceFrame;
      return { t: "presence", userId: p.userId, docId: p.docId, name: p.name, color: p.color, status: p.status };
    }
    case "drop":
      return typeof o.docId === "string" ? { t: "drop", docId: o.docId } : null;
    case "err":
      return typeof o.message === "string" ? { t: "err", message: o.message } : null;
    default:
      return null;
  }
}

/** The header of a voice frame. */
export interface VoiceHeader {
  s: string;
  n: number;
  f?: number;
  fmt?: string;
  sr?: number;
  u?: string;
  m?: string;
  c?: string;
}

export interface VoiceFrame {
  header: VoiceHeader;
  audio: Uint8Array;
}

export type BinaryFrame = { kind: "doc"; docId: string; update: Uint8Array } | ({ kind: "voice" } & VoiceFrame);

const utf8 = new TextDecoder();

/** Reads one binary frame; null for a frame too short or a voice header that fails its checks. */
export function parseBinaryFrame(bytes: Uint8Array): BinaryFrame | null {
  if (bytes[0] === 0x01) {
    if (bytes.length < 3) return null;
    const h = (bytes[1]! << 8) | bytes[2]!;
    if (bytes.length < 3 + h) return null;
    let header: unknown;
    try {
      header = JSON.parse(utf8.decode(bytes.subarray(3, 3 + h)));
    } catch {
      return null;
    }
    if (typeof header !== "object" || header === null || Array.isArray(header)) return null;
    const v = header as Record<string, unknown>;
    const ok =
      typeof v.s === "string" &&
      v.s !== "" &&
      Number.isInteger(v.n) &&
      (v.n as number) >= 0 &&
      typeof v.u === "string" &&
      v.u !== "";
    if (!ok) return null;
    return { kind: "voice", header: v as unknown as VoiceHeader, audio: bytes.slice(3 + h) };
  }
  if (bytes.length < 2) return null;
  const l = (bytes[0]! << 8) | bytes[1]!;
  if (bytes.length < 2 + l) return null;
  return { kind: "doc", docId: utf8.decode(bytes.subarray(2, 2 + l)), update: bytes.subarray(2 + l) };
}

/** A voice frame as the client sends it: [0x01][u16 BE header length][header JSON][pcm]. */
export function encodeVoiceFrame(header: VoiceHeader, pcm: Uint8Array): Uint8Array {
  const head = new TextEncoder().encode(JSON.stringify(header));
  const out = new Uint8Array(3 + head.length + pcm.length);
  out[0] = 0x01;
  out[1] = head.length >> 8;
  out[2] = head.length & 0xff;
  out.set(head, 3);
  out.set(pcm, 3 + head.length);
  return out;
}
