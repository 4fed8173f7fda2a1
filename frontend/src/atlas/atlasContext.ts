/**
 * The workspace context the native atlas is built in: the account's workspaces as the server's
 * atlas context gives them, and the channels of those workspaces that this computer does not hold
 * for the account.
 */

export interface ContextWorkspace {
  id: string;
  name: string;
  part: "guest" | "member";
  home: boolean;
  kind: "personal" | "work";
  label: string | null;
  by_request: { id: string; name: string }[];
}

export interface AtlasContext {
  workspaces: ContextWorkspace[];
  not_here: { workspace_id: string; id: string; name: string }[];
}

type Rec = Record<string, unknown>;
const rec = (v: unknown): Rec => (v !== null && typeof v === "object" ? (v as Rec) : {});
const text = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

/** A listed channel, as the store's channel list holds it. */
export interface ContextChannel {
  id: string;
  orgId: string;
  name: string;
}

/**
 * The context from the server's workspaces (`names` fills a name the server leaves out), the
 * store's channel list and the ids of the channels held here for this account.
 */
export function atlasContextOf(
  server: readonly unknown[],
  names: ReadonlyMap<string, string>,
  channels: readonly ContextChannel[],
  held: ReadonlySet<string>,
): AtlasContext {
  const workspaces: ContextWorkspace[] = [];
  for (const raw of server) {
    const w = rec(raw);
    const id = text(w.id);
    if (id === null || workspaces.some((x) => x.id === id)) continue;
    const guest = w.part === "guest";
    workspaces.push({
      id,
      name: text(w.name) ?? names.get(id) ?? id,
      part: guest ? "guest" : "member",
      home: w.home === true,
      kind: w.kind === "personal" ? "personal" : "work",
      label: text(w.label),
      by_request: guest
        ? []
        : (Array.isArray(w.by_request) ? w.by_request : [])
            .map(rec)
            .flatMap((c) =>
              text(c.id) !== null ? [{ id: c.id as string, name: text(c.name) ?? (c.id as string) }] : [],
            ),
    });
  }
  const ids = new Set(workspaces.map((w) => w.id));
  const not_here = channels
    .filter((c) => ids.has(c.orgId) && !held.has(c.id))
    .map((c) => ({ workspace_id: c.orgId, id: c.id, name: c.name }));
  return { workspaces, not_here };
}

/**
 * The channels held here for `userId`: the channel ids of the channel-folder map whose recorded
 * account is that user or none.
 */
export function heldChannelIds(
  folders: Readonly<Record<string, string>>,
  owners: Readonly<Record<string, string | null>>,
  userId: string,
): Set<string> {
  const held = new Set<string>();
  for (const [id, path] of Object.entries(folders)) {
    const owner = owners[path] ?? null;
    if (owner === null || owner === userId) held.add(id);
  }
  return held;
}
