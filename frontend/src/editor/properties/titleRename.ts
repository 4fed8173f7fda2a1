// Renaming a note by its inline title: the name checks in order, then the rename itself through
// the functions the note pane passes in.
import { nameProblem, windowsReservedStem } from "../../rules/nameProblem";

/**
 * What renaming needs from the pane: whether a note exists, the rename (an error text or nothing),
 * and how keys typed for the note reach it once its editor has gone (the person went on to another
 * note while the rename ran): `typeInto` types `text` at the body's start of the note at the first
 * of `paths` it is at, answering whether it did; `follow` keeps paths where their note is as it is
 * renamed or moved in the program meanwhile (in the tree), until stopped.
 */
export interface TitleRenameHost {
  noteExists(path: string): Promise<boolean> | boolean;
  renameTo(path: string): Promise<string | null | undefined | void> | string | null | undefined | void;
  typeInto?(paths: readonly string[], text: string): Promise<boolean>;
  follow?(paths: readonly string[]): { now(): string[]; stop(): void };
}

/** A note path split into its folder (with the trailing slash), name and last extension (with the dot). */
export function splitNotePath(path: string): { folder: string; name: string; extension: string } {
  const slash = path.lastIndexOf("/");
  const folder = path.slice(0, slash + 1);
  const file = path.slice(slash + 1);
  const dot = file.lastIndexOf(".");
  if (dot <= 0) return { folder, name: file, extension: "" };
  return { folder, name: file.slice(0, dot), extension: file.slice(dot) };
}

// A character no note name may hold: the marks Windows refuses, control characters and DEL.
const isRefused = (character: string) => {
  const code = character.codePointAt(0)!;
  return code <= 0x1f || code === 0x7f || '\\/:*?"<>|'.includes(character);
};

/** The title check's answer: a message, nothing to do, or the path to rename to. */
type TitleCheck = { problem: string } | { unchanged: true } | { name: string; path: string };

/** Checks a typed title against the note's path, in the order the user is told about problems. */
export function checkTitle(path: string, typed: string): TitleCheck {
  const { folder, name: current, extension } = splitNotePath(path);
  const trimmed = typed.trim();
  if (trimmed === "") return { problem: "A note needs a name." };
  if ([...trimmed].some(isRefused)) {
    return { problem: nameProblem(trimmed) ?? "A name can't contain / \\ : * ? \" < > |" };
  }
  if (trimmed.startsWith(".")) return { problem: "A name can't start with a dot." };
  if ([...trimmed].length > 100) return { problem: "That name is too long." };
  const name = trimmed.replace(/[. ]+$/, "");
  if (name === "") return { problem: "A note needs a name." };
  if (name === current) return { unchanged: true };
  if (windowsReservedStem(name + extension) !== undefined) {
    return { problem: nameProblem(name + extension) ?? "Windows can't hold that name." };
  }
  return { name, path: folder + name + extension };
}

/**
 * Renames the note to the typed title. Answers the message to show, or null when the note was
 * renamed or the name is unchanged.
 */
export async function renameByTitle(path: string, typed: string, host: TitleRenameHost): Promise<string | null> {
  const check = checkTitle(path, typed);
  if ("problem" in check) return check.problem;
  if ("unchanged" in check) return null;
  if (await host.noteExists(check.path)) return `A note called "${check.name}" already exists here.`;
  return (await host.renameTo(check.path)) || null;
}

// The titles on screen with a name typed and not yet committed, so that a quit or a restart, which
// unload no page, still commit it.
const typedTitles = new Set<() => Promise<unknown>>();

/** Lets `commitTypedTitles` commit this title's typed name; answers the function that stops it. */
export function holdTypedTitle(commit: () => Promise<unknown>): () => void {
  typedTitles.add(commit);
  return () => typedTitles.delete(commit);
}

/** Commits every typed name not yet committed (a refused one renames nothing and stays typed). */
export async function commitTypedTitles(): Promise<void> {
  await Promise.all([...typedTitles].map((commit) => commit()));
}
