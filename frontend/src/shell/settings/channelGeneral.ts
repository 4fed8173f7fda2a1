/**
 * What the General page decides without React: the icon choices, an uploaded image's crop, the
 * folder and note colour rows, the Bin box of a channel deletion and the toast after it.
 */
import { GLYPHS } from "../../rules/glyphs";
import { ICON_COLOURS } from "../../rules/looks";
import type { TreeNode } from "../../rules/treeOrder";
import type { DeleteForEveryoneAnswer } from "../../store/channelRemoval";

/** The glyphs a channel icon offers, in order. */
export const ICON_GLYPHS = Object.entries(GLYPHS).map(([id, g]) => ({ id, label: g.label }));

/** The icon colours, in order. */
export const ICON_COLOUR_CHOICES = Object.entries(ICON_COLOURS).map(([id, c]) => ({ id, ...c }));

/** The colour a channel without a glyph starts at. */
export const DEFAULT_ICON_COLOUR = "forest";

/** The side of a stored icon image, in pixels. */
export const ICON_IMAGE_SIDE = 256;

/** The centred largest square of a `width` × `height` image, as a source rectangle. */
export function centreSquare(width: number, height: number): { x: number; y: number; side: number } {
  const side = Math.min(width, height);
  return { x: Math.floor((width - side) / 2), y: Math.floor((height - side) / 2), side };
}

/** The index arrow keys move to among `enabled` choices from `index`, wrapping; null for other keys. */
export function radioStep(key: string, index: number, enabled: boolean[]): number | null {
  const step = key === "ArrowRight" || key === "ArrowDown" ? 1 : key === "ArrowLeft" || key === "ArrowUp" ? -1 : 0;
  if (step === 0) return null;
  const n = enabled.length;
  for (let i = 1; i <= n; i++) {
    const at = (((index + step * i) % n) + n) % n;
    if (enabled[at]) return at;
  }
  return null;
}

/** One row of the colours list: a folder or note of the tree with its depth. */
export interface ColourRow {
  path: string;
  label: string;
  depth: number;
}

/** The tree's folders and notes, depth-first, with `.md`, `.htm` and `.html` endings left off. */
export function colourRows(nodes: readonly TreeNode[], depth = 0): ColourRow[] {
  return nodes.flatMap((node) => [
    { path: node.path, label: node.isDir ? node.name : node.name.replace(/\.(md|html?)$/i, ""), depth },
    ...colourRows(node.children ?? [], depth + 1),
  ]);
}

/** How a folder stands for the Bin box: brought in by the person, free to bin, unreadable, or being read. */
export type FolderStanding = "own" | "free" | "unknown" | "checking";

/** The Bin box: whether it starts ticked, whether it can change, and the note under it. */
export function binBox(
  standing: FolderStanding,
  refusal: string | null,
): { ticked: boolean; enabled: boolean; note: string | null } {
  if (refusal !== null)
    return {
      ticked: false,
      enabled: false,
      note: `This folder can’t go to the Bin. ${refusal} It stays as a plain folder.`,
    };
  switch (standing) {
    case "free":
      return { ticked: true, enabled: true, note: null };
    case "own":
      return { ticked: false, enabled: true, note: "This is your own folder that you brought in." };
    case "unknown":
      return {
        ticked: false,
        enabled: false,
        note: "This folder’s record could not be read, so the folder will be kept.",
      };
    default:
      return { ticked: false, enabled: false, note: null };
  }
}

/** The toast after deleting a channel for everyone, and its tone. */
export function deleteToast(
  name: string,
  answer: DeleteForEveryoneAnswer,
): { text: string; tone: "success" | "error" | "neutral" } {
  const path = answer.path ?? "";
  if (answer.already) {
    const stays = answer.path !== null ? ` This computer's copy stays, no longer syncing: ${path}` : "";
    return { text: `${name} was already gone from the server, or you no longer reach it.${stays}`, tone: "neutral" };
  }
  if (answer.binError !== undefined)
    return {
      text: `${name} is deleted. This computer's copy could not be moved to the Bin (${answer.binError}), so it stays as a plain folder: ${path}`,
      tone: "error",
    };
  if (answer.copy === "kept")
    return { text: `${name} is deleted. This computer's copy stays as a plain folder: ${path}`, tone: "success" };
  return { text: `${name} is deleted.`, tone: "success" };
}
