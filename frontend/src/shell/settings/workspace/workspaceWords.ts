/**
 * The words and small rules of the workspace pages and the person's own page: the palette and its
 * labels, the preview's initials, members' names, roles and totals, what may be saved, and the
 * atlas's mark of a workspace. Pure, so the pages and their tests share them.
 */
import { ACCENTS } from "../../../rules/looks";

/** The workspace palette, in the order it is offered. */
export const PALETTE: { id: string; label: string; value: string }[] = Object.entries(ACCENTS).map(([id, a]) => ({
  id,
  label: a.label,
  value: a.hex,
}));

const inPalette = (id: unknown): id is string => typeof id === "string" && Object.hasOwn(ACCENTS, id);

/** A palette id as it reads: an unknown one means the first entry. */
export const paletteId = (id: unknown): string => (inPalette(id) ? id : PALETTE[0].id);

/** A palette id's label, or null for none. */
export const paletteLabel = (id: unknown): string | null => (inPalette(id) ? ACCENTS[id].label : null);

/** A valid accent id, or null. */
export const accentOrNone = (id: unknown): string | null => (inPalette(id) ? id : null);

/** "{main colour label}" + ", with {accent label} as its accent". */
export function coloursLine(colour: unknown, accent: unknown): string {
  const main = ACCENTS[paletteId(colour)].label;
  const second = paletteLabel(accent);
  return second === null ? main : `${main}, with ${second} as its accent`;
}

/** The first letters of the first two words of a name, upper-cased. */
export function previewInitials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  return words
    .slice(0, 2)
    .map((w) => Array.from(w)[0])
    .join("")
    .toUpperCase();
}

export type Role = "owner" | "admin" | "member" | "guest";

const ROLE_LABEL: Record<Role, string> = { owner: "Owner", admin: "Admin", member: "Member", guest: "Guest" };

/** A role as the pages show it; anything unknown reads as a member. */
export const roleLabel = (role: unknown): string => ROLE_LABEL[readRole(role)];

export const readRole = (role: unknown): Role =>
  role === "owner" || role === "admin" || role === "guest" ? role : "member";

/** One member of the workspace as the pages read it. */
export interface Person {
  userId: string;
  role: Role;
  name: string | null;
  email: string | null;
}

const textOr = (v: unknown): string | null => (typeof v === "string" && v.trim() !== "" ? v : null);

/** The members of `orgId` among the roster the store holds (rows of other workspaces are left out). */
export function peopleOf(members: readonly unknown[], orgId: string): Person[] {
  return members.flatMap((raw) => {
    const m = (raw ?? {}) as Record<string, unknown>;
    if (m.organizationId !== undefined && m.organizationId !== orgId) return [];
    if (typeof m.userId !== "string") return [];
    const user = (m.user ?? {}) as Record<string, unknown>;
    return [{ userId: m.userId, role: readRole(m.role), name: textOr(user.name), email: textOr(user.email) }];
  });
}

/** A member's name, else email, else "Member". */
export const personName = (p: Person): string => p.name ?? p.email ?? "Member";

const count = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

/** "{n} owner(s), {n} admin(s), {n} member(s) and {n} guest(s)." */
export function peopleTotals(people: readonly Person[]): string {
  const n = (role: Role) => people.filter((p) => p.role === role).length;
  return `${count(n("owner"), "owner")}, ${count(n("admin"), "admin")}, ${count(n("member"), "member")} and ${count(n("guest"), "guest")}.`;
}

export const NAME_MAX = 120;
export const LABEL_MAX = 40;
export const PROFILE_FIELD_MAX = 80;

/** A new workspace name may be saved when it is not blank and differs from the name once trimmed. */
export const nameSaveable = (draft: string, name: string): boolean =>
  draft.trim() !== "" && draft.trim() !== name.trim();

/** A label may be saved when its trimmed text is not empty and differs from the saved one. */
export const labelSaveable = (draft: string, saved: string | null): boolean =>
  draft.trim() !== "" && draft.trim() !== (saved ?? "");

/** The labels the server gives, by user id. */
export function readLabels(answer: unknown): Record<string, string> {
  if (!Array.isArray(answer)) return {};
  return Object.fromEntries(
    answer.flatMap((raw) => {
      const r = (raw ?? {}) as Record<string, unknown>;
      return typeof r.userId === "string" && textOr(r.label) !== null ? [[r.userId, String(r.label)]] : [];
    }),
  );
}

/** The host part of a server address, or the address itself when it cannot be read. */
export function serverHost(url: string): string {
  try {
    return new URL(url).host || url;
  } catch {
    return url;
  }
}

/** The workspace's admin page on the website. */
export const adminPageOf = (serverUrl: string, orgId: string) =>
  `${serverUrl.replace(/\/+$/, "")}/admin/${encodeURIComponent(orgId)}`;

/** The atlas's mark of one workspace. */
export interface AtlasMark {
  kind: "work" | "personal";
  home: boolean;
  guest: boolean;
  label: string | null;
}

/** The mark of `orgId` in the atlas context's answer; a workspace it does not name is work, not home. */
export function atlasMarkOf(answer: readonly unknown[], orgId: string): AtlasMark {
  const r = (answer.find((e) => (e as { id?: unknown } | null)?.id === orgId) ?? {}) as Record<string, unknown>;
  return {
    kind: r.kind === "personal" ? "personal" : "work",
    home: r.home === true,
    guest: r.part === "guest",
    label: textOr(r.label),
  };
}
