/**
 * The "Who can open it" page's texts and choices that need no React: the channel's setting for
 * everyone read from the server (or from its shares), the whole-channel levels and who may be given
 * which, the people given the whole channel in the order shown, and the sentences for refusals.
 */
import { principalIdOf, principalTypeOf, resourceIdOf, resourceTypeOf } from "../../server/records";
import { ApiError } from "../../server/serverClient";

export type Mode = "open" | "readonly" | "private" | "by_request";
export type Level = "manage" | "edit" | "view";

export const MODE_LABEL: Record<Mode, string> = {
  open: "Shared",
  readonly: "Read-only",
  private: "Private",
  by_request: "By request",
};

export const LEVELS: { value: Level; label: string; hint: string }[] = [
  { value: "manage", label: "Full access", hint: "Edit everything and change who has access" },
  { value: "edit", label: "Can edit", hint: "Read and write everything" },
  { value: "view", label: "Can view", hint: "Read everything" },
];
const RANK: Record<string, number> = { manage: 3, edit: 2, view: 1 };

export const levelLabel = (level: string | null | undefined): string =>
  LEVELS.find((l) => l.value === level)?.label ?? "No access";
export const levelHint = (level: string): string => LEVELS.find((l) => l.value === level)?.hint ?? "";

/** The levels a person may be given on the whole channel: a guest never gets Full access. */
export const levelsFor = (guest: boolean) => (guest ? LEVELS.filter((l) => l.value !== "manage") : LEVELS);

export const EVERYONE_CHOICES: { value: Mode; label: string; hint: string }[] = [
  { value: "readonly", label: "Can view", hint: "Everyone can view every folder and note" },
  { value: "open", label: "Can edit", hint: "Everyone can edit" },
  { value: "private", label: "No access", hint: "Only people named here, or on a folder or note" },
];

/** What the everyone row says of the channel's mode; undefined while it loads. */
export function everyoneText(mode: Mode | undefined): string {
  switch (mode) {
    case "by_request":
      return "Not shared; everyone sees its name and description, and can ask";
    case "private":
      return "Not shared with everyone";
    case "readonly":
      return "Everyone can view every folder and note";
    case "open":
      return "Everyone can edit";
    default:
      return "Loading…";
  }
}

type Rec = Record<string, unknown>;

/** A share as the page reads it, snake-case keys accepted and the documented defaults filled in. */
export interface Share {
  id: string;
  resourceType: string;
  resourceId: string;
  principalType: string;
  principalId: string | null;
  permission: string;
}

export function readShare(r: Rec): Share {
  return {
    id: String(r.id ?? ""),
    resourceType: resourceTypeOf(r),
    resourceId: resourceIdOf(r),
    principalType: principalTypeOf(r),
    principalId: principalIdOf(r) || null,
    permission: String(r.permission ?? ""),
  };
}

/** The channel's mode from its shares, when its setting for everyone cannot be read. */
export function modeFromShares(shares: Share[]): Mode {
  const everyone = shares.find(
    (s) =>
      s.resourceType === "vault" && s.principalType === "org" && (s.permission === "edit" || s.permission === "view"),
  );
  return everyone === undefined ? "private" : everyone.permission === "edit" ? "open" : "readonly";
}

/** A member of the workspace as the roster lists them. */
export interface Member {
  userId: string;
  name: string;
  role: string;
}

export function readMembers(list: unknown[]): Member[] {
  return list.flatMap((m) => {
    const r = (m ?? {}) as Rec;
    const user = (r.user ?? {}) as Rec;
    const userId = typeof r.userId === "string" ? r.userId : null;
    if (userId === null) return [];
    const name = (typeof user.name === "string" && user.name) || (typeof user.email === "string" && user.email) || "";
    return [{ userId, name, role: typeof r.role === "string" ? r.role : "member" }];
  });
}

/** A row of the people given the whole channel. */
export interface PersonRow {
  share: Share;
  member: Member | null;
  name: string;
  guest: boolean;
  you: boolean;
}

const byName = (a: string, b: string) => a.localeCompare(b);

/** The people given the whole channel: highest level first, then by name. */
export function wholeChannelPeople(shares: Share[], members: Member[], me: string | null): PersonRow[] {
  return shares
    .filter((s) => s.resourceType === "vault" && s.principalType === "user" && s.principalId !== null)
    .map((share) => {
      const member = members.find((m) => m.userId === share.principalId) ?? null;
      return {
        share,
        member,
        name: member?.name || "Someone",
        guest: member?.role === "guest",
        you: share.principalId === me,
      };
    })
    .sort((a, b) => (RANK[b.share.permission] ?? 0) - (RANK[a.share.permission] ?? 0) || byName(a.name, b.name));
}

/** Who can still be given the whole channel: members without a whole-channel share, the viewer excluded. */
export function addablePeople(members: Member[], people: PersonRow[], me: string | null): Member[] {
  const named = new Set(people.map((p) => p.share.principalId));
  return members.filter((m) => m.userId !== me && !named.has(m.userId)).sort((a, b) => byName(a.name, b.name));
}

/** The level the add row keeps when the chosen person changes: a guest drops Full access to Can view. */
export const levelForChoice = (level: Level, guest: boolean): Level => (guest && level === "manage" ? "view" : level);

const RESTRICT_REFUSALS: Record<string, string> = {
  cannot_restrict_owner: "Only an owner can make this Private for an owner, or set an owner to Can view.",
  cannot_restrict_admin: "Only an owner or an admin can make this Private for an admin, or set an admin to Can view.",
};

/** A change's failure as the person reads it: the mapped refusal, else the server's own words. */
export function changeFailure(error: unknown): string {
  if (error instanceof ApiError) {
    const code = (error.body as { code?: unknown } | undefined)?.code;
    if (typeof code === "string" && code in RESTRICT_REFUSALS) return RESTRICT_REFUSALS[code];
  }
  return error instanceof Error ? error.message : String(error);
}

/** The toast after the whole channel's mode changed and cleared folder and note settings. */
export const clearedToast = (mode: Mode, cleared: number): string =>
  `Entire channel set to ${MODE_LABEL[mode]} · ${cleared === 1 ? "1 folder or note setting" : `${cleared} folder and note settings`} cleared`;

/** The people count of a team or the channel. */
export const peopleCount = (n: number) => `${n} ${n === 1 ? "person" : "people"}`;

/** A folder or note listed for access, by its server id and path in the channel. */
export interface AccessItem {
  kind: "folder" | "file";
  id: string;
  path: string;
  hasChildren: boolean;
}

/** The access tree's items: folders (with whether anything lies inside) and notes, in display order. */
export function accessItems(tree: { folders: Rec[]; notes: Rec[] }): AccessItem[] {
  const folders = tree.folders.map((f) => String(f.path ?? "")).filter((p) => p !== "");
  const items: AccessItem[] = [
    ...tree.folders.map((f) => {
      const path = String(f.path ?? "");
      const inside = `${path}/`;
      return { kind: "folder" as const, id: String(f.id), path, hasChildren: false, inside };
    }),
    ...tree.notes.map((n) => ({
      kind: "file" as const,
      id: String(n.id),
      path: String(n.relPath ?? ""),
      hasChildren: false,
      inside: "",
    })),
  ]
    .filter((i) => i.path !== "")
    .map(({ inside, ...item }) => ({
      ...item,
      hasChildren:
        item.kind === "folder" &&
        (folders.some((p) => p.startsWith(inside)) ||
          tree.notes.some((n) => String(n.relPath ?? "").startsWith(inside))),
    }));
  return items.sort(compareItems);
}

/** Segment by segment; where they first differ a note that ends there comes after a folder; a shorter path first. */
export function compareItems(a: { kind: string; path: string }, b: { kind: string; path: string }): number {
  const x = a.path.split("/");
  const y = b.path.split("/");
  for (let i = 0; i < Math.min(x.length, y.length); i += 1) {
    if (x[i] === y[i]) continue;
    const aNote = a.kind === "file" && i === x.length - 1;
    const bNote = b.kind === "file" && i === y.length - 1;
    if (aNote !== bNote) return aNote ? 1 : -1;
    return x[i].localeCompare(y[i]);
  }
  return x.length - y.length;
}

/** The paths above `path`, nearest first. */
export const ancestorsOf = (path: string): string[] => {
  const parts = path.split("/");
  return parts.slice(1).map((_, i) => parts.slice(0, parts.length - 1 - i).join("/"));
};

/** The team's rules by item path: every override and every rule for everyone on a folder or note. */
export function teamRowsByPath(
  items: AccessItem[],
  shares: Share[],
  overrides: { resourceType?: unknown; resourceId?: unknown; permission?: unknown }[],
): Map<string, Set<string>> {
  const pathOf = new Map(items.map((i) => [i.id, i.path]));
  const rows = new Map<string, Set<string>>();
  const add = (id: unknown, permission: unknown) => {
    const path = pathOf.get(String(id));
    if (path === undefined || typeof permission !== "string") return;
    rows.set(path, (rows.get(path) ?? new Set()).add(permission));
  };
  for (const o of overrides) add(o.resourceId, o.permission);
  for (const s of shares)
    if (s.principalType === "org" && s.resourceType !== "vault" && s.permission !== "manage")
      add(s.resourceId, s.permission);
  return rows;
}

/** What the team gets on an item, from the channel's mode and the rules of the item and its ancestors (nearest first). */
export function effectiveMode(channel: Mode, rules: (Set<string> | undefined)[]): Exclude<Mode, "by_request"> {
  const m = channel === "by_request" ? "private" : channel;
  if (rules.some((r) => r?.has("denied"))) return "private";
  const nearest = (p: string) => rules.some((r) => r?.has(p));
  const [e, v, l] = [nearest("edit"), nearest("view"), nearest("locked")];
  if (l) return m !== "private" || e || v ? "readonly" : "private";
  if (m === "open" || e) return "open";
  if (m === "readonly" || v) return "readonly";
  return "private";
}

/** A member as the server resolves their access to one item. */
export interface Resolved {
  userId: string;
  name: string;
  role: string;
  permission: string;
  denied: boolean;
  capped: boolean;
}

export function readResolved(r: Rec): Resolved {
  return {
    userId: String(r.userId ?? ""),
    name: (typeof r.name === "string" && r.name) || (typeof r.email === "string" && r.email) || "Someone",
    role: typeof r.role === "string" ? r.role : "member",
    permission: typeof r.permission === "string" ? r.permission : "none",
    denied: r.denied === true,
    capped: r.capped === true,
  };
}

export type PersonChoice = "default" | "view" | "edit" | "none";

/** A person's own choice on an item, from the item's rules for them. */
export function personChoice(rules: Share[], userId: string): PersonChoice {
  const theirs = rules.filter((s) => s.principalType === "user" && s.principalId === userId);
  const has = (p: string) => theirs.some((s) => s.permission === p);
  return has("denied") ? "none" : has("locked") ? "view" : has("edit") ? "edit" : has("view") ? "view" : "default";
}

/** The line under a resolved member: the first that fits. */
export function roleText(m: Resolved, choice: PersonChoice, viewer: boolean): string {
  const can = m.permission === "view" ? "can view" : "can edit";
  if (choice === "none" || m.denied) return viewer ? "Private · hidden from you too" : "Private · hidden from them";
  if (m.permission === "none") return "No access";
  if (m.capped) return "Read-only · locked";
  if (m.role === "owner") return `Owner · ${can}`;
  if (m.role === "admin") return `Admin · ${can}`;
  if (m.role === "guest") return `Guest · ${can}`;
  if (choice === "edit") return "Shared · can edit";
  if (choice === "view") return "Read-only · locked";
  return m.permission === "view" ? "Inherited · read-only" : "Inherited · can edit";
}

export const OWNER_REFUSAL = RESTRICT_REFUSALS.cannot_restrict_owner;
export const ADMIN_REFUSAL = RESTRICT_REFUSALS.cannot_restrict_admin;

/** Why the viewer may not make an item Private for `target` or hold them at Can view, or null when they may. */
export function restrictRefusal(viewerRole: string | null, targetRole: string): string | null {
  if (viewerRole === "owner") return null;
  if (targetRole === "owner") return OWNER_REFUSAL;
  if (targetRole === "admin" && viewerRole !== "admin") return ADMIN_REFUSAL;
  return null;
}

/** The choices offered for a person on an item; Can view and Private only when the viewer may restrict them. */
export function personOptions(options: {
  current: PersonChoice;
  readOnlyForTeam: boolean;
  mayRestrict: boolean;
  own: boolean;
}): { value: PersonChoice; label: string; hint: string }[] {
  const all: { value: PersonChoice; label: string; hint: string }[] = [
    { value: "default", label: "Inherited", hint: "Whatever this item's mode gives them" },
    ...(options.readOnlyForTeam
      ? []
      : [
          { value: "view" as const, label: "Can view", hint: "Read-only" },
          { value: "edit" as const, label: "Can edit", hint: "Read & write" },
        ]),
    ...(options.own ? [] : [{ value: "none" as const, label: "Private", hint: "Hidden from this person" }]),
  ];
  return all.filter(
    (o) => !(o.value === "none" || o.value === "view") || options.mayRestrict || o.value === options.current,
  );
}

/** Who a lock holds: everyone, the viewer, or another person. */
export type LockHolder = "all" | "you" | "member";
const HOLDER_RANK: Record<LockHolder, number> = { all: 3, you: 2, member: 1 };

/** Each folder and note path with a lock, marked with whom it holds; the strongest mark is kept. */
export function lockHolders(items: AccessItem[], shares: Share[], me: string | null): Map<string, LockHolder> {
  const pathOf = new Map(items.map((i) => [i.id, i.path]));
  const holders = new Map<string, LockHolder>();
  for (const s of shares) {
    const path = s.resourceType === "vault" || s.permission !== "locked" ? undefined : pathOf.get(s.resourceId);
    if (path === undefined) continue;
    const mark: LockHolder = s.principalType === "org" ? "all" : s.principalId === me ? "you" : "member";
    const was = holders.get(path);
    if (was === undefined || HOLDER_RANK[mark] > HOLDER_RANK[was]) holders.set(path, mark);
  }
  return holders;
}

/** The nearest folder path above `path` with a lock, for an item without a lock of its own; else null. */
export function lockedAbove(path: string, holders: Map<string, LockHolder>): string | null {
  if (holders.has(path)) return null;
  return ancestorsOf(path).find((p) => holders.has(p)) ?? null;
}

/** The people held at read-only on an item, by a lock of its own or of a folder above it. */
export function heldPeople(item: AccessItem, items: AccessItem[], shares: Share[]): string[] {
  const paths = new Set([item.path, ...ancestorsOf(item.path)]);
  const ids = new Set(items.filter((i) => paths.has(i.path)).map((i) => i.id));
  const held = shares.filter(
    (s) =>
      s.permission === "locked" &&
      s.principalType === "user" &&
      s.principalId !== null &&
      s.resourceType !== "vault" &&
      ids.has(s.resourceId),
  );
  return [...new Set(held.map((s) => s.principalId as string))];
}

/** An item's badge in the list: unknown while the channel's setting loads, else what the team gets. */
export type ItemBadge = "loading" | "restricted" | Exclude<Mode, "by_request">;

/** "Restricted" when the team reaches the item but some people are held at read-only on it. */
export const itemBadge = (mode: Exclude<Mode, "by_request"> | undefined, held: number): ItemBadge =>
  mode === undefined ? "loading" : mode !== "private" && held > 0 ? "restricted" : mode;

/** A node of the file tree loaded on screen, as far as the access page needs it. */
export interface LoadedNode {
  path: string;
  isDir: boolean;
  children?: LoadedNode[];
  childrenLoaded?: boolean;
}

/**
 * The loaded file tree's folders and notes that have server ids, for when the access tree cannot be
 * read. A folder whose children were never loaded may have some, so it can be expanded to load them.
 */
export function loadedItems(
  nodes: LoadedNode[],
  ids: { folderIdOf(path: string): string | undefined; docIdOf(path: string): string | undefined },
): (AccessItem & { unloaded: boolean })[] {
  const out: (AccessItem & { unloaded: boolean })[] = [];
  const walk = (list: LoadedNode[]) => {
    for (const node of list) {
      const id = node.isDir ? ids.folderIdOf(node.path) : ids.docIdOf(node.path);
      if (id !== undefined) {
        const unloaded = node.isDir && node.childrenLoaded !== true;
        const hasChildren = node.isDir && (unloaded || (node.children ?? []).length > 0);
        out.push({ kind: node.isDir ? "folder" : "file", id, path: node.path, hasChildren, unloaded });
      }
      if (node.isDir) walk(node.children ?? []);
    }
  };
  walk(nodes);
  return out.sort(compareItems);
}

export type TeamChoice = "default" | "view" | "edit";

/** A team's own choice on a folder or note, from the item's rules. */
export function teamChoice(rules: Share[], teamId: string): TeamChoice {
  const theirs = rules.filter((s) => s.principalType === "team" && s.principalId === teamId).map((s) => s.permission);
  return theirs.includes("edit") ? "edit" : theirs.includes("view") ? "view" : "default";
}

export const ITEM_TEAM_CHOICES: { value: TeamChoice; label: string; hint: string }[] = [
  { value: "default", label: "Inherited", hint: "Whatever this item's setting gives them" },
  { value: "view", label: "Can view", hint: "Everyone in the team reads it" },
  { value: "edit", label: "Can edit", hint: "Everyone in the team reads and writes" },
];
