/**
 * The rules of the create-a-channel dialog, kept apart from its view: which templates are offered
 * and how they group, the search, a template's tile, and the census line of a folder.
 */
import { joinedNames } from "./startTexts";

/** A workspace a channel can be made in. */
export interface ChannelOwner {
  id: string;
  name: string;
}

/** Where a new channel's folder goes, as the store proposes it. */
export interface ProposedPlace {
  path: string;
  taken?: string | null;
  adjusted?: string | null;
  refused?: string | null;
  cloud?: string | null;
}

/** A template as the server lists it (the fields the dialog reads). */
export interface ListedTemplate {
  id: string;
  name: string;
  one_line?: string;
  summary?: string;
  audience?: string;
  what_you_get?: string[];
  group?: string;
  status?: string;
  visibility?: string;
  granted_to?: string[];
  tree?: { kind: string; name: string; optional?: boolean; variant?: string }[];
  variants?: { id: string; name: string; question: string }[];
  /** The channels a template makes at once, and the links between them. */
  pattern?: { channels: PatternChannel[]; links?: { from: string; to: string }[] } | null;
}

/** One channel of a several-channel template. */
export interface PatternChannel {
  id: string;
  name: string;
  summary?: string;
  optional?: boolean;
  home?: boolean;
  folders?: string[];
  modules?: string[];
}

export const groups = ["start", "me", "study", "work", "groups"] as const;
export type Group = (typeof groups)[number];

export const groupLabels: Readonly<Record<Group, string>> = {
  start: "Start simply",
  me: "Just for me",
  study: "Study",
  work: "Work and research",
  groups: "Clubs and communities",
};

/** The template that stands in when the server lists no ready "blank". */
const builtInBlank: ListedTemplate = {
  id: "blank",
  name: "Blank",
  one_line: "Start with a few notes that show how the app works.",
  group: "start",
  status: "ready",
  visibility: "listed",
};

/** A template's group: its own when valid, else "start" for "blank", else "me". */
export function groupOf(t: ListedTemplate): Group {
  if ((groups as readonly string[]).includes(t.group ?? "")) return t.group as Group;
  return t.id === "blank" ? "start" : "me";
}

/** Blank first, then every ready template listed or granted to one of `workspaceIds`. */
export function offeredTemplates(list: readonly ListedTemplate[], workspaceIds: readonly string[]): ListedTemplate[] {
  const blank = list.find((t) => t.id === "blank" && t.status === "ready") ?? builtInBlank;
  const rest = list.filter(
    (t) =>
      t.id !== "blank" &&
      t.status === "ready" &&
      (t.visibility === "listed" || (t.granted_to ?? []).some((id) => workspaceIds.includes(id))),
  );
  return [blank, ...rest];
}

/** Whether the template may be made for a channel the workspace `ownerId` owns. */
export const availableTo = (t: ListedTemplate, ownerId: string) =>
  t.visibility === "listed" || t.id === "blank" || (t.granted_to ?? []).includes(ownerId);

/** The templates that pass the filter and the search, in group order; Blank always stays. */
export function shownTemplates(
  offered: readonly ListedTemplate[],
  filter: Group | "all",
  search: string,
): ListedTemplate[] {
  const needle = search.trim().toLocaleLowerCase("en-GB");
  const hit = (t: ListedTemplate) =>
    needle === "" ||
    [t.name, t.one_line ?? "", t.summary ?? "", t.audience ?? "", ...(t.what_you_get ?? [])].some((text) =>
      text.toLocaleLowerCase("en-GB").includes(needle),
    );
  const kept = offered.filter((t) => t.id === "blank" || ((filter === "all" || groupOf(t) === filter) && hit(t)));
  return groups.flatMap((g) => kept.filter((t) => groupOf(t) === g));
}

const small = new Set(["or", "and", "of", "the", "a"]);

/** A template's tile: the first letters of its first two words that count; one word gives two letters. */
export function templateInitials(name: string): string {
  const words = name.split(/\s+/).filter((w) => w !== "" && !small.has(w.toLowerCase()));
  if (words.length === 0) return "?";
  if (words.length === 1) {
    const [a = "", b = ""] = [...words[0]];
    return a.toUpperCase() + b.toLowerCase();
  }
  return ([...words[0]][0] + [...words[1]][0]).toUpperCase();
}

/** A size as the census line writes it. */
export function sizeText(bytes: number): string {
  const mb = bytes / 1_048_576;
  if (mb < 0.05) return "under 0.1 MB";
  if (mb >= 1024) return `${(mb / 1024).toFixed(1)} GB`;
  return `${mb.toFixed(1)} MB`;
}

const grouped = (n: number) => n.toLocaleString("en-GB");

/** "<n> notes and <m> pictures and PDFs, <size> in all, go up to the channel." */
export const censusLine = (notes: number, pictures: number, bytes: number) =>
  `${grouped(notes)} ${notes === 1 ? "note" : "notes"} and ${grouped(pictures)} ${
    pictures === 1 ? "picture or PDF" : "pictures and PDFs"
  }, ${sizeText(bytes)} in all, go up to the channel.`;

/** The folder's name from a picked path: its last part, trailing separators removed. */
export function folderLastPart(path: string): string {
  return (
    path
      .replace(/[\\/]+$/, "")
      .split(/[\\/]/)
      .at(-1) ?? ""
  );
}

/**
 * The owner after choosing template `t`: the current one when it may have it (or the remembered
 * one, back again, when that may too); else the first workspace it is granted to, remembering
 * the owner it replaced. With no workspace that may have it, nothing changes.
 */
export function ownerForTemplate(
  t: ListedTemplate,
  current: string,
  remembered: string | null,
  owners: readonly { id: string }[],
): { owner: string; remembered: string | null } {
  if (remembered !== null && remembered !== current && availableTo(t, remembered))
    return { owner: remembered, remembered: null };
  if (availableTo(t, current)) return { owner: current, remembered };
  const to = owners.find((o) => availableTo(t, o.id));
  return to === undefined ? { owner: current, remembered } : { owner: to.id, remembered: remembered ?? current };
}

const counted = (n: number) => (n === 1 ? "1 channel" : `${n} channels`);

/** The preview's line for a several-channel template, or null for a template of one channel. */
export function makesLine(t: ListedTemplate): string | null {
  const channels = t.pattern?.channels ?? [];
  if (channels.length === 0) return null;
  const home = channels.some((c) => c.home === true);
  if (!home) return `Makes ${counted(channels.length)}: ${joinedNames(channels.map((c) => c.name))}.`;
  const others = channels.filter((c) => c.home !== true).map((c) => c.name);
  const first = others.slice(0, 5);
  const more = others.length - first.length;
  return `Makes ${counted(others.length)} and Home: ${first.join(", ")}${more > 0 ? ` and ${more} more` : ""}.`;
}

const folderNames = (t: ListedTemplate | undefined) =>
  (t?.tree ?? []).filter((n) => n.kind === "folder").map((n) => n.name);

/**
 * "Folders it makes": the template's own folders (those of no variant and not in Blank's tree),
 * required first, then the chosen variants' folders, then the optional ones marked so; and the
 * note under it, naming the folders every channel has.
 */
export function foldersItMakes(
  t: ListedTemplate,
  blank: ListedTemplate | undefined,
  chosenVariants: readonly string[],
): { folders: string[]; note: string } {
  const common = new Set(folderNames(blank).map((n) => n.toLocaleLowerCase("en-GB")));
  const tree = (t.tree ?? []).filter((n) => n.kind === "folder");
  const own = tree.filter((n) => !common.has(n.name.toLocaleLowerCase("en-GB")));
  const required = own.filter((n) => !n.variant && !n.optional).map((n) => n.name);
  const variants = own.filter((n) => n.variant && chosenVariants.includes(n.variant)).map((n) => n.name);
  const optional = own.filter((n) => !n.variant && n.optional).map((n) => `${n.name} (optional)`);
  const folders = [...new Set([...required, ...variants, ...optional])];
  const shared = tree.filter((n) => common.has(n.name.toLocaleLowerCase("en-GB"))).map((n) => n.name);
  const note =
    folders.length > 0
      ? `Plus ${shared.length > 0 ? joinedNames(shared) : "the essentials"}, in every channel.${
          optional.length > 0 ? " Optional folders are offered when you set it up." : ""
        }`
      : `Only ${shared.length > 0 ? joinedNames(shared) : "the essentials"}. You add the rest.`;
  return { folders, note };
}
