/** The words of version and checkpoint lists: ages, sizes, causes and authors. */

/** A note version as the server lists it. */
export interface NoteVersion {
  id: string;
  createdAt?: string | number;
  authorId?: string;
  createdBy?: string;
  authorName?: string;
  createdByName?: string;
  cause?: string;
  size?: number;
  sha256?: string;
  unreadable?: boolean;
}

const MINUTE = 60_000;

/** "just now", "<m>m ago", "<h>h ago", "<d>d ago", or "an unknown time" for a time that can't be read. */
export function ageOf(createdAt: string | number | undefined, now: number): string {
  const at = typeof createdAt === "number" ? createdAt : typeof createdAt === "string" ? Date.parse(createdAt) : NaN;
  if (!Number.isFinite(at)) return "an unknown time";
  const minutes = Math.floor(Math.max(0, now - at) / MINUTE);
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes}m ago`;
  if (minutes < 24 * 60) return `${Math.floor(minutes / 60)}h ago`;
  return `${Math.floor(minutes / (24 * 60))}d ago`;
}

/** "<n> B", "<x.x> KB" under 10 KB else whole KB, the same for MB; empty for a negative or unknown size. */
export function sizeOf(bytes: number | undefined): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes < 0) return "";
  if (bytes < 1024) return `${bytes} B`;
  const unit = (value: number, name: string) =>
    value < 10 ? `${(Math.round(value * 10) / 10).toFixed(1)} ${name}` : `${Math.round(value)} ${name}`;
  const kb = bytes / 1024;
  if (kb < 1024) return unit(kb, "KB");
  return unit(kb / 1024, "MB");
}

/** "Before revert", "Before large deletion" or "Auto-saved". */
export function causeOf(cause: string | undefined): string {
  if (cause === "pre-revert") return "Before revert";
  if (cause === "pre-shrink") return "Before large deletion";
  return "Auto-saved";
}

/**
 * The author: the workspace profile's name, else the recorded name, else "Unknown". The author's id
 * and name come as `authorId`/`authorName` or as the server records' `createdBy`/`createdByName`.
 */
export function authorOf(version: NoteVersion, profileName: (userId: string) => string | undefined): string {
  const id = version.authorId ?? version.createdBy;
  return (id === undefined ? undefined : profileName(id)) || version.authorName || version.createdByName || "Unknown";
}

/** The SHA-256 of a text's UTF-8 bytes, in lower-case hex. */
export { sha256Hex } from "../../native/sha256Hex";
