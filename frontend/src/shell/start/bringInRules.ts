/**
 * The rules of bringing folders in as channels: how each ticked folder comes in, the names that
 * clash, the plan handed to the store, and the words of the run's rows.
 */
import type {
  BringInChannel,
  BringInPlan,
  BringInRow,
  BringInSharing,
  FolderLook,
  FolderToBringIn,
} from "../../store/bringInState";
import { cleanChannelName } from "./multiChannelRules";

/** A row of the list as the person set it: the folder, whether it is ticked and its channel's name. */
export interface ListRow {
  folder: FolderToBringIn;
  ticked: boolean;
  name: string;
}

const fold = (text: string) => text.toLocaleLowerCase("en-GB");
const trimmed = (p: string) => p.replace(/[\\/]+$/, "");

/** Whether `path` is the folder `root` or lies inside it. */
export const isInside = (path: string, root: string) => {
  const p = trimmed(path);
  const r = trimmed(root);
  return p === r || p.startsWith(`${r}/`) || p.startsWith(`${r}\\`);
};

/** How a folder comes in: where it is when inside the workspace's folder, copied when a service keeps it, else moved. */
function howItComesIn(folder: FolderToBringIn, workspaceFolder: string): BringInChannel["how"]["kind"] {
  if (isInside(folder.path, workspaceFolder)) return "stays";
  return folder.cloud || folder.syncTool ? "copied" : "moves";
}

/** The line under a ticked row. */
export function howLine(folder: FolderToBringIn, look: FolderLook): string {
  const how = howItComesIn(folder, look.workspace.folder);
  if (how === "stays") return "Stays where it is";
  if (how === "copied") return `Copied in: it's in ${folder.cloud || folder.syncTool}`;
  return `Moves into ${look.workspace.name}`;
}

/** The keys (folder paths) of ticked rows whose names another ticked row also has, case-folded. */
export function clashingNames(rows: readonly ListRow[]): Set<string> {
  const ticked = rows.filter((r) => r.ticked);
  return new Set(
    ticked
      .filter((r) => ticked.some((o) => o !== r && fold(cleanChannelName(o.name)) === fold(cleanChannelName(r.name))))
      .map((r) => r.folder.path),
  );
}

const joinPath = (root: string, name: string) => `${trimmed(root)}/${name}`;

/** The plan of the ticked rows: each stays where it is, or goes to the workspace's folder under its name. */
export function bringInPlan(rows: readonly ListRow[], look: FolderLook, sharing: BringInSharing): BringInPlan {
  const channels: BringInChannel[] = rows
    .filter((r) => r.ticked && r.folder.refusal === null && r.folder.channel === null)
    .map((r) => {
      const name = cleanChannelName(r.name);
      const kind = howItComesIn(r.folder, look.workspace.folder);
      return {
        name,
        from: r.folder.path,
        to: kind === "stays" ? r.folder.path : joinPath(look.workspace.folder, name),
        how: { kind },
        bytes: r.folder.bytes,
      };
    });
  const refused = look.subfolders
    .filter((f) => f.refusal !== null)
    .map((f) => ({ name: f.name, from: f.path, why: f.refusal! }));
  return { channels, refused, sharing };
}

/** The pill of a row of the run. */
export const rowPill = (row: BringInRow): string =>
  ({
    queued: "Waiting",
    arriving: "Bringing in",
    uploading: "Bringing in",
    done: "Ready",
    waiting: "Waiting",
    failed: "Needs you",
    "no-space": "Needs space",
    refused: "Not brought in",
  })[row.state];

/** The line of a row of the run. */
export function rowLine(row: BringInRow): string {
  switch (row.state) {
    case "done":
      return row.note ? `Brought in. ${row.note}` : "Brought in.";
    case "waiting":
      return "Made here. It uploads when you are back online.";
    case "refused":
      return row.why ?? "It did not finish.";
    case "no-space":
      return `Not enough space on this computer to copy it. ${row.why ?? ""}`.trim();
    case "failed":
      return row.file ? `Couldn't finish: ${row.file}. ${row.why ?? ""}`.trim() : row.why || "It did not finish.";
    case "queued":
      return "Waiting its turn.";
    default:
      return "Working on it…";
  }
}

const needsYou = (row: BringInRow) => row.state === "failed" || row.state === "no-space";
const finished = (row: BringInRow) => !["queued", "arriving", "uploading"].includes(row.state);

/** The hidden live line: how many finished and came in, then each row that needs the person. */
export function liveLine(rows: readonly BringInRow[]): string {
  const done = rows.filter((r) => r.state === "done" || r.state === "waiting").length;
  const head = rows.every(finished)
    ? `All ${rows.length} finished, ${done} brought in.`
    : `${done} of ${rows.length} brought in.`;
  return [head, ...rows.filter(needsYou).map((r) => `${r.name}: ${rowPill(r)}.`)].join(" ");
}

/** Whether every row of the run has finished. */
export const allFinished = (rows: readonly BringInRow[]) => rows.every(finished);
