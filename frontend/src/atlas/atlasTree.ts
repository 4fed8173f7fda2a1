/**
 * The atlas as the view draws it: a tree of workspaces, channels, folders and notes under one root,
 * with the links between them, built from the native atlas's snapshot (the whole graph) or, without
 * one, from its view around the focus.
 */
import type { AtlasScope } from "./linkChecker";

export type NodeType = "root" | "ws" | "ch" | "f" | "n";

export interface AtlasNode {
  id: string;
  type: NodeType;
  name: string;
  parent: string | null;
  ws: string | null;
  ch: string | null;
  depth: number;
  kids: string[];
  /** Notes that can be opened at or under it. */
  tot: number;
  br: number;
  am: number;
  /** Links into notes the user cannot open. */
  cf: number;
  unconfirmed: number;
  /** A channel set by request. */
  fog: boolean;
  notHere: boolean;
  guest: boolean;
  home: boolean;
  personal: boolean;
  label: string | null;
  /** A note's folders, joined with " / ". */
  path: string;
  /** The index of its top-level branch. */
  colour: number;
}

export interface AtlasLink {
  from: string;
  to: string;
  count: number;
  blocked: number;
}

export interface AtlasTree {
  nodes: Map<string, AtlasNode>;
  links: AtlasLink[];
  /** Built from a snapshot: the whole graph is known. */
  full: boolean;
  cfTotal: number;
  /** The focus the tree was built around (a view's), or null for all workspaces. */
  focus: string | null;
}

export const ROOT = "\u0000atlas-root";
export const ROOT_NAME = "Your workspaces";

type Rec = Record<string, unknown>;
const rec = (v: unknown): Rec => (v !== null && typeof v === "object" ? (v as Rec) : {});
const str = (v: unknown): string | null => (typeof v === "string" ? v : null);
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

const TYPES: Record<string, NodeType> = { workspace: "ws", channel: "ch", folder: "f", note: "n" };

const folderPath = (path: string | null): string => {
  if (path === null) return "";
  const parts = path.split("/");
  parts.pop();
  return parts.join(" / ");
};

function rootNode(): AtlasNode {
  return {
    id: ROOT,
    type: "root",
    name: ROOT_NAME,
    parent: null,
    ws: null,
    ch: null,
    depth: 0,
    kids: [],
    tot: 0,
    br: 0,
    am: 0,
    cf: 0,
    unconfirmed: 0,
    fog: false,
    notHere: false,
    guest: false,
    home: false,
    personal: false,
    label: null,
    path: "",
    colour: 0,
  };
}

function nodeOf(r: Rec, type: NodeType, parent: string): AtlasNode {
  return {
    ...rootNode(),
    id: str(r.id) ?? "",
    type,
    name: str(r.name) ?? str(r.title) ?? "",
    parent,
    ws: str(r.workspace),
    ch: str(r.channel),
    tot: type === "n" ? 1 : num(r.notes),
    br: num(r.broken),
    am: num(r.ambiguous),
    cf: num(r.closed),
    unconfirmed: num(r.unconfirmed),
    fog: r.by_request === true,
    notHere: r.not_here === true,
    guest: r.guest === true,
    home: r.home === true,
    personal: r.personal === true,
    label: str(r.label),
    path: type === "n" ? folderPath(str(r.path)) : "",
  };
}

/** Non-notes first, home workspaces first, then by name. */
function sortKids(nodes: Map<string, AtlasNode>, node: AtlasNode) {
  const rank = (n: AtlasNode) => (n.type === "n" ? 2 : n.home ? 0 : 1);
  node.kids.sort((a, b) => {
    const x = nodes.get(a)!;
    const y = nodes.get(b)!;
    return rank(x) - rank(y) || (x.name < y.name ? -1 : x.name > y.name ? 1 : 0);
  });
}

/** Depths, colours, the root's sums and the workspace and channel of every node. */
function finish(nodes: Map<string, AtlasNode>) {
  const root = nodes.get(ROOT)!;
  const walk = (node: AtlasNode, depth: number, colour: number, ws: string | null, ch: string | null) => {
    node.depth = depth;
    node.colour = colour;
    if (node.type === "ws") ws = node.id;
    if (node.type === "ch") ch = node.id;
    node.ws ??= ws;
    node.ch ??= ch;
    sortKids(nodes, node);
    node.kids.forEach((id, i) => walk(nodes.get(id)!, depth + 1, depth === 0 ? i : colour, node.ws, node.ch));
  };
  sortKids(nodes, root);
  for (const key of ["tot", "br", "am", "cf", "unconfirmed"] as const) {
    root[key] = root.kids.reduce((sum, id) => sum + nodes.get(id)![key], 0);
  }
  walk(root, 0, 0, null, null);
}

/** The channel a node lies in, when it is one set by request. */
function foggedChannel(nodes: Map<string, AtlasNode>, id: string): boolean {
  let node = nodes.get(id);
  for (let hops = 0; node !== undefined && hops < 64; hops++) {
    if (node.type === "ch") return node.fog;
    node = node.parent === null ? undefined : nodes.get(node.parent);
  }
  return false;
}

/** The whole tree from a snapshot; null when the snapshot holds no nodes. */
export function treeFromSnapshot(snapshot: unknown): AtlasTree | null {
  const raw = list(rec(snapshot).nodes).map(rec);
  if (raw.length === 0) return null;
  const nodes = new Map<string, AtlasNode>([[ROOT, rootNode()]]);
  for (const r of raw) {
    const type = TYPES[str(r.kind) ?? ""];
    const id = str(r.id);
    if (type === undefined || id === null || nodes.has(id)) continue;
    if (type === "n" && r.can_open === false) continue;
    nodes.set(id, nodeOf(r, type, str(r.parent) ?? ROOT));
  }
  for (const node of nodes.values()) {
    if (node.parent === null) continue;
    if (!nodes.has(node.parent)) node.parent = ROOT;
    nodes.get(node.parent)!.kids.push(node.id);
  }
  finish(nodes);
  const byPair = new Map<string, AtlasLink>();
  for (const e of list(rec(snapshot).edges).map(rec)) {
    const from = str(e.from);
    const to = str(e.to);
    if (from === null || to === null || !nodes.has(from) || !nodes.has(to)) continue;
    const key = `${from}\u0000${to}`;
    let link = byPair.get(key);
    if (link === undefined) byPair.set(key, (link = { from, to, count: 0, blocked: 0 }));
    link.count += 1;
  }
  const links = [...byPair.values()];
  let blocked = 0;
  for (const link of links) {
    if (foggedChannel(nodes, link.to)) {
      link.blocked = link.count;
      blocked += link.count;
    }
  }
  const tree = { nodes, links, full: true, cfTotal: nodes.get(ROOT)!.cf + blocked, focus: null };
  // Indexed now, while the map loads, rather than on the first step into a place.
  treeIndex(tree);
  return tree;
}

const matchesFilter = (r: Rec, filter: AtlasScope) =>
  filter === "all" || (filter === "personal" ? r.personal === true : r.personal !== true);

/** The tree around a view's focus: its trail as a chain, its circles and notes as the focus's children. */
export function treeFromView(view: unknown, filter: AtlasScope): AtlasTree {
  const v = rec(view);
  const nodes = new Map<string, AtlasNode>([[ROOT, rootNode()]]);
  const kinds: NodeType[] = ["ws", "ch", "f"];
  let parent = ROOT;
  for (const [i, step] of list(v.trail).map(rec).entries()) {
    const id = str(step.id);
    if (id === null || nodes.has(id)) continue;
    nodes.set(id, nodeOf(step, kinds[Math.min(i, 2)], parent));
    nodes.get(parent)!.kids.push(id);
    parent = id;
  }
  const focus = parent === ROOT ? null : parent;
  for (const c of list(v.circles).map(rec)) {
    const id = str(c.id);
    const type = TYPES[str(c.kind) ?? ""];
    if (id === null || type === undefined || type === "n" || nodes.has(id)) continue;
    if (focus === null && !matchesFilter(c, filter)) continue;
    nodes.set(id, nodeOf(c, type, parent));
    nodes.get(parent)!.kids.push(id);
  }
  const viewLinks: [string, string][] = [];
  for (const n of list(v.notes).map(rec)) {
    const id = str(n.id);
    if (id === null || nodes.has(id)) continue;
    nodes.set(id, nodeOf(n, "n", parent));
    nodes.get(parent)!.kids.push(id);
    for (const out of list(n.links_out).map(rec)) {
      const to = str(out.id);
      if (to !== null) viewLinks.push([id, to]);
    }
  }
  const focusNode = nodes.get(parent)!;
  if (focus !== null) {
    const kids = focusNode.kids.map((id) => nodes.get(id)!);
    focusNode.tot = Math.max(
      focusNode.tot,
      kids.reduce((s, k) => s + k.tot, 0),
    );
  }
  finish(nodes);
  const links: AtlasLink[] = [];
  for (const l of list(v.lines).map(rec)) {
    const from = str(l.from);
    const to = str(l.to);
    if (from !== null && to !== null && nodes.has(from) && nodes.has(to))
      links.push({ from, to, count: num(l.count), blocked: 0 });
  }
  for (const [from, to] of viewLinks) {
    if (nodes.get(to)?.type === "n") links.push({ from, to, count: 1, blocked: 0 });
  }
  return { nodes, links, full: false, cfTotal: nodes.get(ROOT)!.cf, focus };
}

/** The tree by position: ids, parents and the links' ends, built once per tree. */
export interface TreeIndex {
  ids: string[];
  pos: Map<string, number>;
  parent: Int32Array;
  from: Int32Array;
  to: Int32Array;
}

const indexes = new WeakMap<AtlasTree, TreeIndex>();

export function treeIndex(tree: AtlasTree): TreeIndex {
  const known = indexes.get(tree);
  if (known !== undefined) return known;
  const ids = [...tree.nodes.keys()];
  const pos = new Map(ids.map((id, i) => [id, i]));
  const parent = new Int32Array(ids.length);
  ids.forEach((id, i) => {
    const p = tree.nodes.get(id)!.parent;
    parent[i] = p === null ? -1 : (pos.get(p) ?? -1);
  });
  const from = new Int32Array(tree.links.length);
  const to = new Int32Array(tree.links.length);
  tree.links.forEach((l, k) => {
    from[k] = pos.get(l.from) ?? -1;
    to[k] = pos.get(l.to) ?? -1;
  });
  const index = { ids, pos, parent, from, to };
  indexes.set(tree, index);
  return index;
}

/**
 * For each node by position, the position of its nearest ancestor-or-self among `shown`, or -1
 * (found lazily, each node's walk remembered for the nodes it passed).
 */
export function liftTo(index: TreeIndex, shown: Iterable<string>): (i: number) => number {
  const mark = new Uint8Array(index.ids.length);
  for (const id of shown) {
    const i = index.pos.get(id);
    if (i !== undefined) mark[i] = 1;
  }
  const lifted = new Int32Array(index.ids.length).fill(-2);
  const path: number[] = [];
  return (i) => {
    if (i < 0) return -1;
    path.length = 0;
    let j = i;
    let found = -1;
    for (let hops = 0; j >= 0 && hops < 64; hops++) {
      if (mark[j]) {
        found = j;
        break;
      }
      if (lifted[j] !== -2) {
        found = lifted[j];
        break;
      }
      path.push(j);
      j = index.parent[j];
    }
    for (const p of path) lifted[p] = found;
    return found;
  };
}

/** The node's ancestors from the root down, the node itself last. */
export function trailOf(tree: AtlasTree, id: string): AtlasNode[] {
  const trail: AtlasNode[] = [];
  let node = tree.nodes.get(id);
  for (let hops = 0; node !== undefined && hops < 64; hops++) {
    trail.unshift(node);
    node = node.parent === null ? undefined : tree.nodes.get(node.parent);
  }
  return trail;
}
