/**
 * The workspace storage notice for owners and admins of a workspace whose storage allowance is
 * enforced and known, its usage line, and the level a person dismissed, kept per workspace.
 */

export interface WorkspaceStorage {
  enforced: boolean;
  /** Bytes allowed; null when unknown or unlimited. */
  allowance: number | null;
  used: number;
  /** Percent of the allowance used, as the server reports it. */
  threshold: number;
  /** True when the workspace is past its hard ceiling (110 %). */
  overCeiling?: boolean;
}

export type StorageRole = "owner" | "admin" | "member" | string;

export interface StorageNotice {
  level: 80 | 90 | 100 | 110;
  text: string;
}

const ADVICE = "Delete pictures or notes to make room, or ask the workspace owner for more storage.";

/** Byte sizes as the page shows them: "1.5 KB", "1 MB", "900 bytes", "1 byte". */
export function formatBytes(bytes: number): string {
  for (const [size, unit] of [
    [1_073_741_824, "GB"],
    [1_048_576, "MB"],
    [1_024, "KB"],
  ] as const) {
    const value = Math.round((bytes / size) * 10) / 10;
    if (value >= 1) return `${Number.isInteger(value) ? value : value.toFixed(1)} ${unit}`;
  }
  return bytes === 1 ? "1 byte" : `${bytes} bytes`;
}

export function storageNotice(storage: WorkspaceStorage, role: StorageRole): StorageNotice | null {
  if ((role !== "owner" && role !== "admin") || !storage.enforced || storage.allowance === null) return null;
  const allowance = formatBytes(storage.allowance);
  if (storage.allowance === 0) {
    return {
      level: 110,
      text: `This workspace has no storage left. Pictures, PDFs and new notes can't be added, in the app or through a connector; editing and deleting still work. ${ADVICE}`,
    };
  }
  if (storage.overCeiling === true) {
    return {
      level: 110,
      text: `This workspace is past 110% of its ${allowance} of storage. No new note can be added, in the app or through a connector; editing and deleting still work. ${ADVICE}`,
    };
  }
  const t = storage.threshold;
  if (t >= 100) {
    return {
      level: 100,
      text: `This workspace has used its ${allowance} of storage. Pictures and PDFs can't be added; notes stay editable, up to 110%. ${ADVICE}`,
    };
  }
  if (t >= 80) {
    return {
      level: t >= 90 ? 90 : 80,
      text: `This workspace has used ${Math.floor(t)}% of its ${allowance} of storage (${formatBytes(storage.used)}).`,
    };
  }
  return null;
}

export function shouldShowStorageNotice(notice: StorageNotice | null, dismissedLevel: number | null): boolean {
  return notice !== null && (dismissedLevel === null || notice.level > dismissedLevel);
}

const keyOf = (workspaceId: string) => `storage-notice-dismissed:${workspaceId}`;

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function dismissedStorageLevel(workspaceId: string): number | null {
  const raw = storage()?.getItem(keyOf(workspaceId));
  const level = raw == null ? NaN : Number(raw);
  return Number.isFinite(level) ? level : null;
}

export function setDismissedStorageLevel(workspaceId: string, level: number | null): void {
  const s = storage();
  if (s === null) return;
  if (level === null) s.removeItem(keyOf(workspaceId));
  else s.setItem(keyOf(workspaceId), String(level));
}
