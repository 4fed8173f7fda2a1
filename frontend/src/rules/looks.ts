/**
 * How workspaces and channels look: the icon colours, the workspace accents and the style
 * variables an accent sets, a channel's icon as the server gives it, initials, access labels and
 * the texts of a channel card.
 */
import { glyphOf } from "./glyphs";

export interface IconColour {
  label: string;
  background: string;
  foreground: string;
}

/** Icon colours, in the order they are offered (and handed out to clashing initials). */
export const ICON_COLOURS: Readonly<Record<string, IconColour>> = {
  forest: { label: "Forest", background: "#2F7A4A", foreground: "#FFFFFF" },
  "blue-grey": { label: "Heather", background: "#5F5870", foreground: "#FFFFFF" },
  clay: { label: "Coral", background: "#B84A34", foreground: "#FFFFFF" },
  gold: { label: "Amber", background: "#9A620A", foreground: "#FFFFFF" },
  beige: { label: "Light violet", background: "#C3B1EC", foreground: "#2E2240" },
  ink: { label: "Plum", background: "#2E2240", foreground: "#F5F3F8" },
};

export interface Accent {
  label: string;
  hex: string;
  hover: string;
  active: string;
  soft: string;
  softHover: string;
  ink: string;
  dark: string;
  darkHover: string;
  darkActive: string;
}

const accent = (label: string, ...v: string[]): Accent => ({
  label,
  hex: v[0],
  hover: v[1],
  active: v[2],
  soft: v[3],
  softHover: v[4],
  ink: v[5],
  dark: v[6],
  darkHover: v[7],
  darkActive: v[8],
});

/** Workspace accents. */
export const ACCENTS: Readonly<Record<string, Accent>> = {
  violet: accent(
    "Violet",
    "#7C5CCB",
    "#694EAD",
    "#594292",
    "#EFEBF8",
    "#E4DDF4",
    "#6C50B1",
    "#B29FE0",
    "#C0B0E6",
    "#A08FCA",
  ),
  royal: accent(
    "Royal",
    "#5B3A9E",
    "#4D3186",
    "#422A72",
    "#EBE7F3",
    "#DDD6EB",
    "#5B3A9E",
    "#B2A2D1",
    "#C0B3D9",
    "#A092BC",
  ),
  coral: accent(
    "Coral",
    "#B84A34",
    "#9C3F2C",
    "#843525",
    "#F6E9E6",
    "#F0D9D4",
    "#A2412E",
    "#D79A8D",
    "#DEACA2",
    "#C28B7F",
  ),
  teal: accent(
    "Teal",
    "#1B7A75",
    "#176863",
    "#135854",
    "#E3EFEE",
    "#CFE3E2",
    "#186B67",
    "#7BB2AF",
    "#93C0BD",
    "#6FA09E",
  ),
  amber: accent(
    "Amber",
    "#9A620A",
    "#835308",
    "#6F4707",
    "#F2ECE1",
    "#E9DECC",
    "#895709",
    "#C4A471",
    "#CFB48B",
    "#B09466",
  ),
  magenta: accent(
    "Magenta",
    "#B8337F",
    "#9C2B6C",
    "#84255B",
    "#F6E6EF",
    "#F0D4E4",
    "#A72E74",
    "#D993BB",
    "#E0A6C7",
    "#C384A8",
  ),
  indigo: accent(
    "Indigo",
    "#4B48B8",
    "#403D9C",
    "#363484",
    "#E9E9F6",
    "#D9D9F0",
    "#4B48B8",
    "#A5A4DC",
    "#B5B4E2",
    "#9494C6",
  ),
  forest: accent(
    "Forest",
    "#2F7A4A",
    "#28683F",
    "#225835",
    "#E6EFE9",
    "#D4E3D9",
    "#2A6E43",
    "#86B296",
    "#9CC0A9",
    "#79A087",
  ),
};

export const DEFAULT_ACCENT = "violet";
const known = (id: unknown): id is string => typeof id === "string" && Object.hasOwn(ACCENTS, id);

/** An accent id as it reads: unknown ones read as violet. */
const accentId = (id: unknown): string => (known(id) ? id : DEFAULT_ACCENT);

/** A workspace's colour and accent: the user's personal choice when known, else the workspace's. */
export function workspaceLooks(
  workspace: { colour?: unknown; accent?: unknown },
  personal: { colour?: unknown; accent?: unknown } | null | undefined,
): { colour: string; accent: string | null } {
  const colour = known(personal?.colour) ? personal.colour : accentId(workspace.colour);
  const chosen = known(personal?.accent) ? personal.accent : known(workspace.accent) ? workspace.accent : null;
  return { colour, accent: chosen };
}

/** The style variables an accent sets, for the light or the dark theme. */
export function accentVariables(id: string, dark: boolean): Record<string, string> {
  const a = ACCENTS[accentId(id)];
  if (!dark)
    return {
      "--accent": a.hex,
      "--accent-hover": a.hover,
      "--accent-active": a.active,
      "--accent-ink": a.ink,
      "--accent-soft": a.soft,
      "--accent-soft-hover": a.softHover,
      "--accent-on-dark": a.dark,
      "--text-on-accent": "#FFFFFF",
      "--link": a.ink,
      "--accent-grace": a.hex,
    };
  return {
    "--accent": a.dark,
    "--accent-hover": a.darkHover,
    "--accent-active": a.darkActive,
    "--accent-ink": a.dark,
    "--accent-soft": `color-mix(in srgb, ${a.dark} 12%, transparent)`,
    "--accent-soft-hover": `color-mix(in srgb, ${a.dark} 18%, transparent)`,
    "--accent-on-dark": a.dark,
    "--text-on-accent": "#16121E",
    "--link": a.dark,
    "--accent-grace": a.dark,
  };
}

/** A channel's icon: a glyph with its colour, an image of the server, or none. */
export type VaultIcon = { kind: "glyph"; glyph: string; colour: string } | { kind: "image"; url: string } | null;

const ICON_IMAGE = /^\/api\/vaults\/[A-Za-z0-9._-]{1,128}\/icon\/image\?v=[0-9a-fA-F]{1,64}$/;

/** Reads a channel's icon as the server gives it. */
export function parseVaultIcon(raw: unknown): VaultIcon {
  if (typeof raw !== "object" || raw === null) return null;
  const { glyph, colour, image } = raw as Record<string, unknown>;
  if (typeof glyph === "string" && typeof colour === "string" && glyphOf(glyph) && Object.hasOwn(ICON_COLOURS, colour))
    return { kind: "glyph", glyph, colour };
  if (typeof image === "string" && ICON_IMAGE.test(image)) return { kind: "image", url: image };
  return null;
}

/** Initials of a name: split at spaces, dots, underscores and hyphens; upper case; "?" for none. */
export function initialsOf(name: string): string {
  const parts = name.split(/[\s._-]+/).filter((p) => p !== "");
  if (parts.length === 0) return "?";
  const chars = (s: string) => Array.from(s);
  const text = parts.length > 1 ? chars(parts[0])[0] + chars(parts.at(-1)!)[0] : chars(parts[0]).slice(0, 2).join("");
  return text.toUpperCase();
}

/** Access labels. */
export const ACCESS_LABELS: Readonly<Record<string, string>> = {
  manage: "Full access",
  edit: "Can edit",
  view: "Can view",
  part: "Part of it",
};

/** The card's people line; null when the count is unknown. */
export function peopleText(count: unknown): string | null {
  if (typeof count !== "number") return null;
  if (count === 0) return "Nobody has access to the whole channel";
  if (count === 1) return "1 person has access to this channel";
  return `${count} people have access to this channel`;
}

/** The card's sync line, from the last sync time (ms) and now. */
export function lastSyncedText(syncedAt: number | null | undefined, now: number): string {
  if (typeof syncedAt !== "number") return "Not synced on this computer yet";
  const minutes = Math.floor(Math.max(0, now - syncedAt) / 60_000);
  const unit = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"} ago`;
  if (minutes < 1) return "Last synced just now";
  if (minutes < 60) return `Last synced ${unit(minutes, "minute")}`;
  if (minutes < 24 * 60) return `Last synced ${unit(Math.floor(minutes / 60), "hour")}`;
  return `Last synced ${unit(Math.floor(minutes / (24 * 60)), "day")}`;
}

/**
 * The version of a member's photo: the `v` of its image address ("…/profile/photo?v=<hex>") or a
 * bare version of 1 to 64 hexadecimal digits; null for anything else.
 */
export function photoVersionOf(image: unknown): string | null {
  if (typeof image !== "string") return null;
  return /[?&]v=([0-9a-f]{1,64})$/i.exec(image)?.[1] ?? (/^[0-9a-f]{1,64}$/i.test(image) ? image : null);
}

// A server id: 1 to 128 letters, digits, ".", "_" or "-", never "." or ".." (a step up the path).
const SERVER_ID = "(?!\\.{1,2}(?![A-Za-z0-9._-]))[A-Za-z0-9._-]{1,128}";
const PHOTO_PATH = new RegExp(`^/api/orgs/${SERVER_ID}/members/${SERVER_ID}/profile/photo\\?v=[0-9a-f]{1,64}$`);
const IS_ID = new RegExp(`^${SERVER_ID}$`);

/**
 * Where a person's picture comes from: a workspace profile's photo (its address, or a bare version
 * made into the member's address in `orgId`), else the account's own picture when it is an https
 * address; null when neither is usable.
 */
export function personPhotoOf(
  profileImage: unknown,
  accountImage: unknown,
  ids: { orgId: string | null; userId: string | null },
): string | null {
  if (typeof profileImage === "string") {
    if (PHOTO_PATH.test(profileImage)) return profileImage;
    const version = /^[0-9a-f]{1,64}$/.test(profileImage) ? profileImage : null;
    if (
      version !== null &&
      ids.orgId !== null &&
      ids.userId !== null &&
      IS_ID.test(ids.orgId) &&
      IS_ID.test(ids.userId)
    )
      return `/api/orgs/${ids.orgId}/members/${ids.userId}/profile/photo?v=${version}`;
  }
  if (typeof accountImage === "string" && /^https:\/\/[^\s]+$/.test(accountImage)) return accountImage;
  return null;
}

const WORKSPACE_ICON = new RegExp(`^/api/orgs/${SERVER_ID}/icon(?:/image)?\\?v=[0-9a-f]{1,64}$`);

/** A workspace's icon picture: its server address (as the icon itself or its `image`), else null. */
export function workspaceIconOf(icon: unknown): string | null {
  const image = typeof icon === "object" && icon !== null ? (icon as { image?: unknown }).image : icon;
  return typeof image === "string" && WORKSPACE_ICON.test(image) ? image : null;
}
