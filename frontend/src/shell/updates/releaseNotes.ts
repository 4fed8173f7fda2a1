/**
 * What the page shows once after an update: the lines of the new version's release notes, and
 * whether the older note about the renaming of vaults and organisations is due.
 */
import { JUST_UPDATED_KEY } from "./updates";

const MAX_LINES = 5;
export const OLD_NAMES_SEEN_KEY = "context.whatsNew.0.3.0";
export const LAST_RAN_KEY = "context.lastRanVersion";

const normalised = (version: string) => version.trim().replace(/^v/i, "").toLowerCase();

/** At most 5 lines of `notes`: the section of `version` (else the first), without markup. */
export function releaseNoteLines(notes: string, version: string): string[] {
  let text = notes.replace(/<!--[\s\S]*?-->/g, "");
  const heading = /^[ \t]*##[ \t]+(.*?)[ \t]*$/gm;
  const heads = [...text.matchAll(heading)];
  if (heads.length > 0) {
    const sections = heads.map((head, i) => ({
      name: normalised(head[1]),
      body: text.slice(head.index! + head[0].length, i + 1 < heads.length ? heads[i + 1].index : text.length),
    }));
    text = (sections.find((s) => s.name === normalised(version)) ?? sections[0]).body;
  }
  return text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "" && !line.startsWith("#") && !line.startsWith("See the assets below"))
    .map((line) => line.replace(/^[-*•]\s*/, "").replace(/\*\*(.+?)\*\*/g, "$1"))
    .slice(0, MAX_LINES);
}

export interface JustUpdated {
  version: string;
  notes: string | null;
}

/** The stored note of the update that just ran, when it is for `running`; anything else is removed. */
export function takeJustUpdated(storage: Storage, running: string): JustUpdated | null {
  const raw = storage.getItem(JUST_UPDATED_KEY);
  if (raw === null) return null;
  try {
    const value = JSON.parse(raw) as Partial<JustUpdated> | null;
    if (value && typeof value.version === "string" && value.version === running) {
      return { version: value.version, notes: typeof value.notes === "string" ? value.notes : null };
    }
  } catch {
    // unreadable: removed below
  }
  storage.removeItem(JUST_UPDATED_KEY);
  return null;
}

function belowOhThree(version: string): boolean | null {
  const m = /^v?(\d+)\.(\d+)/.exec(version.trim());
  if (!m) return null;
  return Number(m[1]) === 0 && Number(m[2]) < 3;
}

/** Whether the page holds traces of an earlier installation. */
function installedBefore(storage: Storage, recentChannels: number): boolean {
  if (recentChannels > 0) return true;
  try {
    const accounts = JSON.parse(storage.getItem("context.accounts") ?? "null") as unknown;
    if (
      Array.isArray(accounts)
        ? accounts.length > 0
        : accounts !== null && typeof accounts === "object" && Object.keys(accounts).length > 0
    )
      return true;
  } catch {
    // not a list of accounts
  }
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (key === null) continue;
    const known =
      key.startsWith("context.knownSyncedVaults") || key === "context.lastVault" || key === "context.lastVaultId";
    if (known && (storage.getItem(key) ?? "") !== "") return true;
  }
  return false;
}

/**
 * Whether the note about the renaming is due. When it is not, the running version is recorded as
 * the last one that ran.
 */
export function oldNamesNoteDue(storage: Storage, running: string, recentChannels: number): boolean {
  if (storage.getItem(OLD_NAMES_SEEN_KEY) === "1") {
    storage.setItem(LAST_RAN_KEY, running);
    return false;
  }
  const last = storage.getItem(LAST_RAN_KEY);
  const below = last === null ? null : belowOhThree(last);
  const due = below ?? installedBefore(storage, recentChannels);
  if (!due) storage.setItem(LAST_RAN_KEY, running);
  return due;
}
