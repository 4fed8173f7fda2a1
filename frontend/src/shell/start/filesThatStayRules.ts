/**
 * The words of the files that stay on this computer when folders become channels: the line under
 * a folder's census and the report behind "See which files and why", its groups made from the
 * kinds the host's check sorts the files into and the folders it passes over.
 */
import type { FileGroup } from "../../store/bringInState";
import type { RefusedPicture } from "../../sync/pictureSyncRefused";
import { joinedNames } from "./startTexts";

/**
 * One folder's files that stay: its name (to tell its paths apart from another's), the groups of
 * the host's check, the skipped folders, and for a synced channel the files the server would not take.
 */
export interface StayingFolder {
  name: string;
  groups: readonly FileGroup[];
  skippedFolders: readonly string[];
  refused?: readonly RefusedPicture[];
}

/** One group of the report: its heading, how many files (null for what is not counted), its lines and its paths. */
interface StayGroup {
  heading: string;
  count: number | null;
  lines: string[];
  files: string[];
}

/** The report: its title, its lede and its groups in the order they are shown. */
export interface StayReport {
  title: string;
  lede: string;
  groups: StayGroup[];
}

const TOO_LARGE: Record<string, string> = {
  "files over 20 MB": "The limit is 20 MB a file.",
  "notes over 10 MB": "The limit is 10 MB a note.",
};

const ON_PURPOSE: Record<string, string> = {
  "dot files": "Hidden files, such as .env, hold settings and passwords, so they never sync.",
  "files with no extension": "Files with no ending after the name, such as keys, never sync.",
  "text files that are not UTF-8": "Text in an older format that Tavlen can't read as notes stays here.",
  links: "Links to other places on this computer stay here.",
};

const OBSIDIAN_FOLDERS = [".obsidian", ".trash"];

const FOLDER_WORDS: Record<string, string> = {
  ".git": "Git's history, not your notes",
  node_modules: "Installed code packages, not your notes",
  build: "Build output, not your notes",
};

/** The groups of the files the server would not take, by why, in the report's order. */
const REFUSED: readonly { reason: RefusedPicture["reason"]; heading: string; line: string }[] = [
  {
    reason: "storage",
    heading: "Storage full",
    line: "Your workspace has used all its storage, so these files wait here. They sync once there is room.",
  },
  { reason: "empty", heading: "Empty files", line: "These files have nothing in them. They sync once they do." },
  {
    reason: "contents",
    heading: "The file doesn't match its type",
    line: "What is inside isn't what the name says, so Tavlen won't take it. Save it again in the right format.",
  },
];

/** A bare file ending, such as ".exe": a type Tavlen does not sync. */
const bareEnding = (kind: string) => /^\.[^\s.]+$/.test(kind);

/** How many files stay, over every folder (skipped folders are not counted). */
export const stayCount = (folders: readonly StayingFolder[]): number =>
  folders.reduce((n, f) => n + f.groups.reduce((m, g) => m + g.count, 0) + new Set(refusedPaths(f)).size, 0);

/** A folder's refused paths of one reason (every reason without one), each once. */
const refusedPaths = (folder: StayingFolder, reason?: RefusedPicture["reason"]) =>
  (folder.refused ?? []).filter((r) => reason === undefined || r.reason === reason).map((r) => r.path);

const files = (n: number) => (n === 1 ? "1 file" : `${n} files`);

/** The bold part and the rest of the line under a census: for one folder, or for the ticked folders of a list. */
export function stayLine(count: number, ticked: boolean): { bold: string; rest: string } {
  const where = ticked ? " in the ticked folders" : "";
  const verb = count === 1 ? "stays" : "stay";
  return {
    bold: `${files(count)}${where} ${verb} on this computer`,
    rest: `, so your team and your AI won't see ${count === 1 ? "it" : "them"}.`,
  };
}

/** A large file's size: MB with one decimal below 100 (a trailing ".0" dropped), whole MB from 100. */
export function largeSize(bytes: number): string {
  const mb = bytes / 1_048_576;
  const rounded = Math.round(mb * 10) / 10;
  return `${rounded >= 100 ? Math.round(mb) : rounded} MB`;
}

/** The report over these folders; `channels` are the names of the channels they become. */
export function filesThatStay(folders: readonly StayingFolder[], channels: readonly string[]): StayReport {
  const count = stayCount(folders);
  const title =
    count === 0
      ? "No files stay on this computer"
      : `${files(count)} ${count === 1 ? "stays" : "stay"} on this computer`;
  const named = channels.filter((c) => c.trim() !== "");
  const lede = `Your team and your AI can't see these files. Everything else in ${
    named.length > 0 ? joinedNames([...named]) : "your channels"
  } reaches your team.`;
  const several = folders.length > 1;
  const pathsOf = (groups: { folder: StayingFolder; group: FileGroup }[]) =>
    [
      ...new Set(
        groups.flatMap(({ folder, group }) =>
          (group.files ?? []).map((f) => (several ? `${folder.name}/${f.path}` : f.path)),
        ),
      ),
    ].sort();
  const all = folders.flatMap((folder) => folder.groups.map((group) => ({ folder, group })));
  const pick = (test: (kind: string) => boolean) => all.filter(({ group }) => test(group.kind));
  const counted = (heading: string, picked: { folder: StayingFolder; group: FileGroup }[], lines: string[]) =>
    picked.length === 0
      ? []
      : [{ heading, count: picked.reduce((n, p) => n + p.group.count, 0), lines, files: pathsOf(picked) }];
  const refusedGroups = REFUSED.flatMap(({ reason, heading, line }) => {
    const paths = [
      ...new Set(
        folders.flatMap((folder) => refusedPaths(folder, reason).map((p) => (several ? `${folder.name}/${p}` : p))),
      ),
    ].sort();
    return paths.length === 0 ? [] : [{ heading, count: paths.length, lines: [line], files: paths }];
  });

  const types = pick(bareEnding);
  const large = pick((k) => k in TOO_LARGE);
  const purpose = pick((k) => k in ON_PURPOSE);
  const other = pick((k) => !bareEnding(k) && !(k in TOO_LARGE) && !(k in ON_PURPOSE));

  const largeLines = () => {
    const biggest = Math.max(0, ...large.flatMap(({ group }) => (group.files ?? []).map((f) => f.bytes)));
    const total = large.reduce((n, p) => n + p.group.count, 0);
    const size = largeSize(biggest);
    const limits = Object.keys(TOO_LARGE)
      .filter((k) => large.some(({ group }) => group.kind === k))
      .map((k) => TOO_LARGE[k]);
    return [
      `${total === 1 ? `This file is ${size}.` : `The largest is ${size}.`} ${limits.join(" ")} Make it smaller, or keep it on this computer only.`,
    ];
  };
  const purposeLines = () => [
    Object.keys(ON_PURPOSE)
      .filter((k) => purpose.some(({ group }) => group.kind === k))
      .map((k) => ON_PURPOSE[k])
      .join(" "),
  ];
  const otherKinds = [...new Set(other.map(({ group }) => group.kind))];

  const skipped = [...new Set(folders.flatMap((f) => f.skippedFolders))].sort();
  const obsidian = OBSIDIAN_FOLDERS.filter((n) => skipped.includes(n));
  const tools = skipped.filter((n) => !OBSIDIAN_FOLDERS.includes(n));
  const notCounted = (heading: string, line: string): StayGroup => ({ heading, count: null, lines: [line], files: [] });

  return {
    title,
    lede,
    groups: [
      ...counted("Tavlen doesn't sync this type", types, []),
      ...counted("Too large to sync", large, large.length > 0 ? largeLines() : []),
      ...refusedGroups,
      ...counted("Kept on this computer on purpose", purpose, purpose.length > 0 ? purposeLines() : []),
      ...counted("Other files that stay here", other, [`${joinedNames(otherKinds)}. They don't sync.`]),
      ...(obsidian.length > 0
        ? [
            notCounted(
              "Not counted: Obsidian's settings, not your notes",
              `${obsidian.join(" and ")} hold Obsidian's settings for this computer. They stay here.`,
            ),
          ]
        : []),
      ...(tools.length > 0
        ? [
            notCounted(
              "Not counted: folders that aren't your notes",
              `${tools.map((n) => `${n}: ${FOLDER_WORDS[n] ?? `${n}, a folder that does not sync`}.`).join(" ")} They stay here.`,
            ),
          ]
        : []),
    ],
  };
}
