/**
 * The rules of the channels step of a several-channel template: the names the person gives, the
 * checks before going on, and the words of the making run's rows.
 */
import type { PatternChannel } from "./createChannelRules";
import type { MadeChannelRow } from "../../store/multiChannel";

/** How a several-channel template is made: each channel apart, or one channel with every folder. */
type MakeMode = "separate" | "one";

/** What the person chose on the channels step. */
export interface MultiChoice {
  mode: MakeMode;
  /** Optional channels left out. */
  declined: string[];
  /** Names typed, by channel id. */
  names: Record<string, string>;
  /** Optional folders left out (templates without a home channel). */
  leaveOut: string[];
  /** Channels that add to an existing channel of the owner: channel id → existing channel id. */
  use: Record<string, string>;
}

export const emptyMultiChoice = (): MultiChoice => ({
  mode: "separate",
  declined: [],
  names: {},
  leaveOut: [],
  use: {},
});

/** A channel the owner already has. */
export interface ExistingChannel {
  id: string;
  name: string;
  local?: boolean;
}

/** Control characters and line separators to spaces, spaces collapsed, trimmed, at most 120. */
export const cleanChannelName = (text: string) =>
  text
    // eslint-disable-next-line no-control-regex
    .replace(/[\u0000-\u001f\u007f\u2028\u2029]/g, " ")
    .replace(/\s+/g, " ")
    .trim()
    .slice(0, 120);

const fold = (text: string) => text.toLocaleLowerCase("en-GB");

/** The channels that will be made, each with its name as it stands. */
export function madeChannels(channels: readonly PatternChannel[], choice: MultiChoice) {
  return channels
    .filter((c) => !choice.declined.includes(c.id))
    .map((c) => ({ ...c, name: cleanChannelName(choice.names[c.id] ?? c.name) }));
}

/** The first name problem: a blank name, or two the same (case-folded); null when all is well. */
export function namesProblem(names: readonly string[]): string | null {
  if (names.some((n) => cleanChannelName(n) === "")) return "Name every channel before you go on.";
  const seen = new Set<string>();
  for (const name of names.map(cleanChannelName)) {
    if (seen.has(fold(name))) return `Two channels are called ${name}. Give one another name.`;
    seen.add(fold(name));
  }
  return null;
}

/** The existing channel of the owner a made channel's name matches (case-folded), if any. */
export const clashOf = (name: string, existing: readonly ExistingChannel[]) =>
  existing.find((e) => fold(cleanChannelName(e.name)) === fold(cleanChannelName(name))) ?? null;

/** "<a> and <b> would go in the same folder. …" for the first two proposals that coincide. */
export function sameFolderProblem(places: readonly { name: string; path: string }[]): string | null {
  for (let i = 0; i < places.length; i++)
    for (let j = i + 1; j < places.length; j++)
      if (places[i].path !== "" && fold(places[i].path) === fold(places[j].path))
        return `${places[i].name} and ${places[j].name} would go in the same folder. Give one another name.`;
  return null;
}

/** "1 channel" or "<n> channels". */
export const channelsCount = (n: number) => (n === 1 ? "1 channel" : `${n} channels`);

/** A row of the making run as the maker reports it. */
export type { MadeChannelRow } from "../../store/multiChannel";

/** The row's pill and line. */
export function madeRowWords(row: MadeChannelRow): { pill: string; line: string } {
  switch (row.state) {
    case "done":
      return { pill: "Ready", line: row.note ? `Made. ${row.note}` : "Made." };
    case "failed":
      return { pill: "Needs you", line: row.why || "It did not finish." };
    case "running":
      return { pill: "Making", line: "Working on it…" };
    default:
      return { pill: "Waiting", line: "Waiting its turn." };
  }
}
