/**
 * The page's local storage: every key it keeps, the form of each value, and the reads and writes
 * that never fail. Storage may be missing or full: a read then answers the default and a write is
 * dropped. Several maps are kept per server address (`{server}|{key}` entries beside plain entries
 * of the older form); reading one for a server overlays its own entries on the plain ones.
 */

/** The text the storage holds under `key`, or null when absent or when storage is unavailable. */
export function readKey(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Stores `value` under `key` (null removes it); a storage failure only loses the value. */
export function writeKey(key: string, value: string | null): void {
  try {
    if (value === null) globalThis.localStorage?.removeItem(key);
    else globalThis.localStorage?.setItem(key, value);
  } catch {
    // Unavailable or full: the value applies for this page only.
  }
}

/** JSON text read back, or undefined when absent or not JSON. */
export function readJson(key: string): unknown {
  const raw = readKey(key);
  if (raw === null) return undefined;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return undefined;
  }
}
export const writeJson = (key: string, value: unknown) => writeKey(key, JSON.stringify(value));

/** A map: a JSON object of non-empty string values; other values are dropped, other text reads empty. */
export function readMap(key: string): Record<string, string> {
  const value = readJson(key);
  if (value === null || typeof value !== "object" || Array.isArray(value)) return {};
  const map: Record<string, string> = {};
  for (const [k, v] of Object.entries(value)) if (typeof v === "string" && v !== "") map[k] = v;
  return map;
}

/** The server address as the maps key it: without trailing slashes. */
export const serverAddress = (server: string) => server.replace(/\/+$/, "");

/** The maps kept per server address; stamping rewrites their plain entries under the server. */
const SERVER_KEYED_MAPS = [
  "context.vaultFolders",
  "context.orgVaults",
  "context.folderAccount",
  "context.folderFollows",
  "context.folderFollowsDeclined",
  "context.workspaceFolderFollowsDeclined",
  "context.lastVaultByOrg",
  "context.removedHere",
  "context.listedVaults",
  "context.broughtIn",
] as const;
export type ServerKeyedMap = (typeof SERVER_KEYED_MAPS)[number];

/** Splits a map entry's key at its last "|": [server or null for a plain entry, key]. */
function splitEntry(key: string): [string | null, string] {
  const bar = key.lastIndexOf("|");
  return bar < 0 ? [null, key] : [key.slice(0, bar), key.slice(bar + 1)];
}

/** The server-keyed map `key` as `server` reads it: its plain entries overlaid with its own. */
export function readServerMap(key: string, server: string): Record<string, string> {
  const own = serverAddress(server);
  const plain: Record<string, string> = {};
  const stamped: Record<string, string> = {};
  for (const [k, v] of Object.entries(readMap(key))) {
    const [at, name] = splitEntry(k);
    if (at === null) plain[name] = v;
    else if (at === own) stamped[name] = v;
  }
  return { ...plain, ...stamped };
}

const stampedMaps = new Set<string>();

/**
 * Sets (or with null removes) the entries of `changes` in map `key` for `server`. Other servers'
 * entries stay; an entry goes under `{server}|` when the map was stamped or the entry already was,
 * else it stays plain.
 */
export function writeServerMap(key: string, server: string, changes: Record<string, string | null>): void {
  const raw = readMap(key);
  const own = `${serverAddress(server)}|`;
  for (const [k, v] of Object.entries(changes)) {
    const underServer = stampedMaps.has(key) || `${own}${k}` in raw;
    delete raw[k];
    delete raw[`${own}${k}`];
    if (v !== null && v !== "") raw[underServer ? `${own}${k}` : k] = v;
  }
  writeJson(key, raw);
}

/**
 * Rewrites every plain entry of the server-keyed maps under `server` (its own entries win over
 * plain ones of the same key); later writes of those maps go under the server.
 */
export function stampServerMaps(server: string): void {
  const own = `${serverAddress(server)}|`;
  for (const key of SERVER_KEYED_MAPS) {
    stampedMaps.add(key);
    const raw = readMap(key);
    const next: Record<string, string> = {};
    for (const [k, v] of Object.entries(raw)) if (splitEntry(k)[0] !== null) next[k] = v;
    for (const [k, v] of Object.entries(readServerMap(key, server))) next[`${own}${k}`] = v;
    if (JSON.stringify(next) !== JSON.stringify(raw)) writeJson(key, next);
  }
}

/**
 * Forgets which maps were stamped (a new start-up).
 * @internal
 */
export const forgetStamping = () => stampedMaps.clear();

/** The time (ms) of the channel's last `synced` state on this computer, or null. */
export function syncedAt(server: string, vaultId: string): number | null {
  const map = readJson("context.vaultSyncedAt");
  const at =
    map !== null && typeof map === "object"
      ? (map as Record<string, unknown>)[`${serverAddress(server)}|${vaultId}`]
      : null;
  return typeof at === "number" && Number.isFinite(at) ? at : null;
}

/** Records `at` as the channel's last `synced` time on this computer. */
export function recordSyncedAt(server: string, vaultId: string, at: number): void {
  const stored = readJson("context.vaultSyncedAt");
  const map = stored !== null && typeof stored === "object" && !Array.isArray(stored) ? stored : {};
  writeJson("context.vaultSyncedAt", { ...map, [`${serverAddress(server)}|${vaultId}`]: at });
}

/** The activity statuses a person can show. */
export const ACTIVITY_STATUSES = ["online", "away", "busy", "invisible"] as const;
export type ActivityStatus = (typeof ACTIVITY_STATUSES)[number];

const isActivity = (value: string | null): value is ActivityStatus =>
  ACTIVITY_STATUSES.includes(value as ActivityStatus);

/** The activity status stored for the account, else the unkeyed one, else "online"; other text is ignored. */
export function readActivityStatus(accountKey: string | null): ActivityStatus {
  const keyed = accountKey === null ? null : readKey(`context.activityStatus.${accountKey}`);
  if (isActivity(keyed)) return keyed;
  const plain = readKey("context.activityStatus");
  return isActivity(plain) ? plain : "online";
}
