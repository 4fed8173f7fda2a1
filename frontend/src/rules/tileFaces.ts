// How workspaces and channels are drawn on the rail and in the channel column: initials, the icon
// colours and glyphs a channel may carry, the colour of a workspace's initials, and the colours
// that keep two channels whose initials collide apart.
import { initialsOf } from "./looks";

export { initialsOf };

/** The glyphs a channel's icon may show, id → label. */
const channelGlyphs: Readonly<Record<string, string>> = {
  vault: "Channel",
  book: "Book",
  folder: "Folder",
  briefcase: "Briefcase",
  people: "People",
  shield: "Shield",
  lock: "Lock",
  star: "Star",
  flag: "Flag",
  compass: "Compass",
  map: "Map",
  globe: "Globe",
  lightbulb: "Lightbulb",
  rocket: "Rocket",
  code: "Code",
  chart: "Chart",
  calendar: "Calendar",
  pencil: "Pencil",
  chat: "Conversation",
  home: "Home",
  building: "Building",
  target: "Target",
  layers: "Layers",
  anchor: "Anchor",
};

/** The icon colours, in their order: id, label, background, foreground. */
export const iconColours: readonly { id: string; label: string; bg: string; fg: string }[] = [
  { id: "forest", label: "Forest", bg: "#2F7A4A", fg: "#FFFFFF" },
  { id: "blue-grey", label: "Heather", bg: "#5F5870", fg: "#FFFFFF" },
  { id: "clay", label: "Coral", bg: "#B84A34", fg: "#FFFFFF" },
  { id: "gold", label: "Amber", bg: "#9A620A", fg: "#FFFFFF" },
  { id: "beige", label: "Light violet", bg: "#C3B1EC", fg: "#2E2240" },
  { id: "ink", label: "Plum", bg: "#2E2240", fg: "#F5F3F8" },
];

/** The workspace accent colours' main hex, by id; an unknown id reads as violet. */
const accentHex: Readonly<Record<string, string>> = {
  violet: "#7C5CCB",
  royal: "#5B3A9E",
  coral: "#B84A34",
  teal: "#1B7A75",
  amber: "#9A620A",
  magenta: "#B8337F",
  indigo: "#4B48B8",
  forest: "#2F7A4A",
};

export const workspaceColourHex = (id: string | null | undefined) =>
  (id !== null && id !== undefined && Object.hasOwn(accentHex, id) ? accentHex[id] : undefined) ?? accentHex.violet;

type ChannelIcon = { kind: "glyph"; glyph: string; colour: string } | { kind: "image"; url: string } | null;

const IMAGE_ICON = /^\/api\/vaults\/[A-Za-z0-9._-]{1,128}\/icon\/image\?v=[0-9a-fA-F]{1,64}$/;

/** A channel's icon as the server gives it: a known glyph and colour, an image address, or none. */
export function channelIconOf(value: unknown): ChannelIcon {
  if (value === null || typeof value !== "object") return null;
  const icon = value as { glyph?: unknown; colour?: unknown; color?: unknown; image?: unknown };
  const colour = icon.colour ?? icon.color;
  if (typeof icon.glyph === "string" && typeof colour === "string") {
    if (Object.hasOwn(channelGlyphs, icon.glyph) && iconColours.some((c) => c.id === colour))
      return { kind: "glyph", glyph: icon.glyph, colour };
    return null;
  }
  if (typeof icon.image === "string" && IMAGE_ICON.test(icon.image)) return { kind: "image", url: icon.image };
  return null;
}

/** FNV-1a, 32 bits, over the UTF-16 code units. */
function fnv1a(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

/**
 * The icon colour of each channel (id → colour id) whose initials collide with another's among
 * channels drawn by initials: ids in sorted order, each starting at its hash modulo 6 and taking
 * the first colour not yet used in its group, starting over when all six are used.
 */
export function clashColours(channels: readonly { id: string; name: string }[]): Record<string, string> {
  const groups = new Map<string, string[]>();
  for (const c of channels) {
    const key = initialsOf(c.name);
    groups.set(key, [...(groups.get(key) ?? []), c.id]);
  }
  const answer: Record<string, string> = {};
  for (const ids of groups.values()) {
    if (ids.length < 2) continue;
    let used = new Set<number>();
    for (const id of [...ids].sort()) {
      if (used.size === iconColours.length) used = new Set();
      let at = fnv1a(id) % iconColours.length;
      while (used.has(at)) at = (at + 1) % iconColours.length;
      used.add(at);
      answer[id] = iconColours[at].id;
    }
  }
  return answer;
}
