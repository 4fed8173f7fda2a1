/** The atlas's words: names as the map shows them, sub-lines, descriptions and announcements. */
import { ROOT, type AtlasNode, type AtlasTree } from "./atlasTree";
import type { Mode } from "./atlasMode";

const NUMBERS = new Intl.NumberFormat("en-GB");
export const count = (n: number) => NUMBERS.format(n);
export const plural = (n: number, one: string, many = `${one}s`) => `${count(n)} ${n === 1 ? one : many}`;

export const MODES: { mode: Mode; name: string; description: string }[] = [
  {
    mode: "links",
    name: "Links",
    description:
      "Lilac lines stay inside a channel; teal lines cross between channels; dashed coral lines run into a channel set by request. Hover to trace links; click any circle to open it, down to the notes in a folder.",
  },
  {
    mode: "health",
    name: "Health",
    description:
      "The coral disc in each circle shows its broken and ambiguous links, sized against its neighbours. Hover for the counts.",
  },
  {
    mode: "reach",
    name: "Can't follow",
    description:
      "Dashed coral lines are links into a channel set by request: you see the link, and it stops there. Links to notes you cannot open are counted on the note, with no line and no name.",
  },
];

const channelWord = (name: string) => `#${name.toLowerCase().replace(/ /g, "-")}`;

/** A note's name as the map writes it: at most 21 characters. */
export const noteName = (name: string) => (name.length > 21 ? `${name.slice(0, 19)}…` : name);

/** The name of an item as the map labels it, seen from a place of workspace `ws`. */
export function shownName(tree: AtlasTree, node: AtlasNode, ws: string | null, port = false): string {
  const other = (n: AtlasNode) => {
    const w = n.ws !== null && n.ws !== ws ? tree.nodes.get(n.ws) : undefined;
    return w !== undefined && ws !== null ? `${w.name} · ` : "";
  };
  if (node.type === "ch") return `${other(node)}${channelWord(node.name)}`;
  if (node.type === "f" && port) {
    const ch = tree.nodes.get(node.ch ?? "");
    return ch ? `${other(node)}${channelWord(ch.name)} / ${node.name}` : node.name;
  }
  if (node.type === "n") return noteName(node.name);
  return node.name;
}

/** The line under a circle's name. */
export function subLine(node: AtlasNode, mode: Mode): string {
  if (node.fog) return "by request";
  if (node.notHere) return "not on this computer";
  if (mode === "health") return `${count(node.br)} broken · ${count(node.am)} ambiguous`;
  if (mode === "reach" && node.cf > 0) return `${count(node.cf)} you can't follow`;
  return plural(node.tot, "note");
}

export const KIND_WORD: Record<AtlasNode["type"], string> = {
  root: "All workspaces",
  ws: "Workspace",
  ch: "Channel",
  f: "Folder",
  n: "Note",
};

/** A shown place as the list describes it. */
export function describePlace(node: AtlasNode): string {
  const parts = [KIND_WORD[node.type]];
  if (node.home) parts.push("home");
  if (node.guest) parts.push("you are a guest");
  if (node.personal) parts.push("personal");
  if (node.label) parts.push(`labelled ${node.label}`);
  if (node.fog) parts.push("by request: ask for access to see inside");
  else if (node.notHere) parts.push("not on this computer");
  else parts.push(plural(node.tot, "note"));
  if (node.br > 0) parts.push(plural(node.br, "broken link"));
  if (node.am > 0) parts.push(`${plural(node.am, "link")} to more than one note`);
  if (node.cf > 0) parts.push(`${plural(node.cf, "link")} to notes you can't open`);
  if (node.unconfirmed > 0) parts.push(`${plural(node.unconfirmed, "link")} not yet checked`);
  return parts.join(", ");
}

/** The rung line under the trail. */
export function rungLine(focus: AtlasNode): string {
  if (focus.id === ROOT) return "Rung 1 · workspaces and channels";
  if (focus.type === "ws") return "Rung 2 · channels";
  if (focus.type === "ch") return "Rung 3 · folders";
  return `Rung ${focus.depth + 1} · inside ${focus.name}`;
}

/**
 * What the live region says of a place: the places shown in it and the notes it holds, at any
 * depth, as the list's description of the same place counts them.
 */
export function placeAnnouncement(tree: AtlasTree, focus: AtlasNode): string {
  const kids = focus.kids.map((id) => tree.nodes.get(id)).filter((n) => n !== undefined);
  const places = kids.filter((k) => k.type !== "n");
  const notes = Math.max(focus.tot, kids.length - places.length);
  const name = focus.id === ROOT ? "All workspaces" : focus.name;
  if (kids.length === 0) return `${name}. Nothing here: empty.`;
  const first = places[0];
  const kind =
    first === undefined ? "Notes" : first.type === "ws" ? "Workspaces" : first.type === "ch" ? "Channels" : "Folders";
  return `${name}. ${kind}: ${plural(places.length, "place")} and ${plural(notes, "note")}.`;
}

/** The role of a link entry in the inspector: "<workspace> · ", "#<channel> / " and the name. */
export function linkEntry(tree: AtlasTree, target: AtlasNode, place: AtlasNode): string {
  const ws = target.ws !== null && target.ws !== place.ws ? `${tree.nodes.get(target.ws)?.name ?? ""} · ` : "";
  if (target.type === "n") {
    const ch = target.ch !== place.ch ? tree.nodes.get(target.ch ?? "") : undefined;
    return `${ws}${ch ? `#${ch.name} / ` : ""}${target.name}`;
  }
  return `${ws}${target.name}${target.fog ? " (by request)" : ""}`;
}
