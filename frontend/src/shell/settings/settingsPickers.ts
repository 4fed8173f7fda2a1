/**
 * The choices of the settings window's two pickers: the workspaces to switch to (each account's,
 * then those kept on this computer) and the channels of the current workspace that have a folder
 * here; and which kept-here workspaces are listed and which are released because every channel of
 * theirs now syncs.
 */

/** A workspace kept on this computer, as `list_local_workspaces` answers it. */
export interface KeptWorkspace {
  name: string;
  path: string;
  channels: { name: string; path: string }[];
  syncingTo?: unknown;
}

/** What picking a choice opens. */
type PickTarget =
  | { kind: "workspace"; orgId: string; accountKey: string }
  | { kind: "kept-workspace"; firstChannel: string | null }
  | { kind: "channel"; orgId: string; vaultId: string }
  | { kind: "kept-channel"; path: string };

export interface PickerChoice {
  id: string;
  label: string;
  sub: string;
  current: boolean;
  target: PickTarget;
}

const bare = (path: string) => path.replace(/\/+$/, "");
const text = (v: unknown) => (typeof v === "string" ? v : "");

/** The kept-here workspaces from the host's answer; entries without a name and path are dropped. */
export function readKeptWorkspaces(answer: unknown): KeptWorkspace[] {
  if (!Array.isArray(answer)) return [];
  return answer.flatMap((raw) => {
    const r = (raw ?? {}) as Record<string, unknown>;
    if (typeof r.path !== "string" || typeof r.name !== "string") return [];
    const channels = (Array.isArray(r.channels) ? r.channels : [])
      .map((c) => (c ?? {}) as Record<string, unknown>)
      .filter((c) => typeof c.path === "string")
      .map((c) => ({ name: text(c.name), path: text(c.path) }));
    return [{ name: r.name, path: r.path, channels, ...(r.syncingTo ? { syncingTo: r.syncingTo } : {}) }];
  });
}

/**
 * Splits the kept-here workspaces into those listed and those released: a workspace whose channels
 * all sync to a server workspace of the signed-in account (`boundPaths`), and that is not syncing
 * right now, is released.
 */
export function releaseRule(
  workspaces: KeptWorkspace[],
  boundPaths: readonly string[],
  signedIn: boolean,
): { listed: KeptWorkspace[]; released: KeptWorkspace[] } {
  const bound = new Set(boundPaths.map(bare));
  const moved = (w: KeptWorkspace) =>
    signedIn && w.syncingTo === undefined && w.channels.length > 0 && w.channels.every((c) => bound.has(bare(c.path)));
  return { listed: workspaces.filter((w) => !moved(w)), released: workspaces.filter(moved) };
}

/** The kept-here workspace that holds the channel folder `path`, if any. */
export const keptWorkspaceOf = (workspaces: KeptWorkspace[], path: string | null) =>
  path === null ? null : (workspaces.find((w) => w.channels.some((c) => bare(c.path) === bare(path))) ?? null);

/** An account as the workspace picker reads it. */
export interface PickerAccount {
  key: string;
  email: string;
  status: string;
  organisations: unknown[];
}

/** The workspace choices: every workspace of each account that is not expired, then the kept-here ones. */
export function workspaceChoices(input: {
  accounts: PickerAccount[];
  activeKey: string | null;
  currentOrgId: string | null;
  kept: KeptWorkspace[];
  currentKept: KeptWorkspace | null;
}): PickerChoice[] {
  const server = input.accounts
    .filter((a) => a.status !== "expired")
    .flatMap((a) =>
      a.organisations.flatMap((raw) => {
        const o = (raw ?? {}) as Record<string, unknown>;
        if (typeof o.id !== "string" || o.id === "") return [];
        const own = text((o.personal as Record<string, unknown> | null | undefined)?.name);
        return [
          {
            id: `${a.key}#${o.id}`,
            label: own || text(o.name),
            sub: a.email,
            current:
              input.currentKept === null &&
              o.id === input.currentOrgId &&
              (input.activeKey === null || input.activeKey === a.key),
            target: { kind: "workspace", orgId: o.id, accountKey: a.key } as PickTarget,
          },
        ];
      }),
    );
  const kept = input.kept.map((w) => ({
    id: w.path,
    label: w.name,
    sub: "Kept on this computer",
    current: input.currentKept !== null && bare(w.path) === bare(input.currentKept.path),
    target: { kind: "kept-workspace", firstChannel: w.channels[0]?.path ?? null } as PickTarget,
  }));
  return [...server, ...kept];
}

/**
 * The channel choices: the kept-here workspace's channels when the open channel is in one, else the
 * current server workspace's listed channels that have a folder here.
 */
export function channelChoices(input: {
  currentKept: KeptWorkspace | null;
  openPath: string | null;
  workspace: { id: string; name: string } | null;
  listed: { id: string; name: string; orgId: string }[];
  bound: Record<string, string>;
  openChannelId: string | null;
}): PickerChoice[] {
  const kept = input.currentKept;
  if (kept !== null)
    return kept.channels.map((c) => ({
      id: c.path,
      label: c.name,
      sub: kept.name,
      current: input.openPath !== null && bare(c.path) === bare(input.openPath),
      target: { kind: "kept-channel", path: c.path },
    }));
  const ws = input.workspace;
  if (ws === null) return [];
  return input.listed
    .filter((v) => v.orgId === ws.id && input.bound[v.id] !== undefined)
    .map((v) => ({
      id: v.id,
      label: v.name,
      sub: ws.name,
      current: v.id === input.openChannelId,
      target: { kind: "channel", orgId: ws.id, vaultId: v.id },
    }));
}
