/**
 * The tree of the channel on screen: the host's listings of its folders, asked by the channel's
 * file types and put into the tree by the turn each was asked at (the host answers out of order);
 * the top read ahead as the channel comes on screen; a read held by the screen pacing during a
 * large run. Calls the host's listings and the file types' sending; the tree it reads and sets is
 * the store's `tree`.
 */
import { listChildren } from "../native/commands";
import { isVaultMismatch } from "../native/guard";
import type { FileTypeList } from "../native/fileTypes";
import { fileTypesOnTheirWay, fileTypesSent, fileTypesSentLast } from "./fileTypeSending";
import { findFolder, loadedFolders, type TreeNode } from "../rules/treeOrder";
import { treeListings } from "../rules/treeListings";
import type { OpenVault, TreeRoot } from "./appStateTypes";
import type { ChannelActions, ChannelContext } from "./channelActionTypes";
import { type ChannelScope, sameChannel } from "./channelScope";
import type { ScreenPacing } from "./screenPacing";

const childrenOf = async (folder: string, epoch: number | null, types: FileTypeList | null = null) =>
  (await listChildren(folder, epoch, types)) as unknown as TreeNode[];

function treeRoot(vault: OpenVault, children: TreeNode[], held: string[] = []): TreeRoot {
  return { id: "", name: vault.name || "channel", path: "", isDir: true, children, childrenLoaded: true, held };
}

/** The tree of the channel on screen: its listings read from the host and put in place. */
export function channelTree(ctx: ChannelContext, scope: () => ChannelScope, { pacing, paced }: ScreenPacing) {
  const { set, get } = ctx;

  /** The host lists by the file types: a changed list, once it is there, asks for the tree again. */
  function relistAfterTypes(): void {
    get()
      .refreshTree()
      .catch((error) => console.warn("[tree] reload after the file types changed failed", error));
  }

  // The top of the tree of the channel coming on screen, asked for before the page draws its layout
  // (which takes a while). The channel's first read of the whole tree takes it, unless a change was
  // reported meanwhile (any other read of the tree drops it) or the file types changed since.
  // A listing that failed is asked for again by the read.
  let topAhead: { vault: OpenVault; types: FileTypeList | null; listing: Promise<Listing | null> } | null = null;
  function readTopAhead(vault: OpenVault): void {
    const types = fileTypesOnTheirWay(vault.key);
    topAhead = { vault, types, listing: listingOf("", vault.epoch, types).catch(() => null) };
  }
  async function takeTopAhead(vault: OpenVault): Promise<Listing | null> {
    const ahead = topAhead;
    topAhead = null;
    if (ahead === null || !sameChannel(ahead.vault, vault)) return null;
    return ahead.types === fileTypesSentLast(vault.key) ? ahead.listing : null;
  }

  // The host answers listings out of order: each is put into the tree by the turn it was asked at.
  const listings = treeListings();
  interface Listing {
    folder: string;
    kids: TreeNode[];
    turn: number;
  }
  async function listingOf(folder: string, epoch: number | null, types: FileTypeList | null = null): Promise<Listing> {
    const turn = listings.ask();
    return { folder, kids: await childrenOf(folder, epoch, types), turn };
  }
  /** The tree on screen with the listings in place, or null when they change nothing. */
  function withListings(answers: Listing[]): TreeNode[] | null {
    const now = get().tree;
    if (now === null) return null;
    let children = now.children;
    for (const { folder, kids, turn } of answers) children = listings.put(children, folder, kids, turn);
    return children === now.children ? null : children;
  }

  async function readFolders(folders: string[] | null): Promise<void> {
    const s = scope();
    if (s.vault === null) return;
    if (folders !== null) topAhead = null;
    // The host lists by the channel's file types: a list still on its way goes along with the
    // listing (the host lists by it at once), else the list sent last has been answered.
    const types = fileTypesOnTheirWay(s.vault.key);
    if (types === null) await fileTypesSent(s.vault.key);
    if (!s.still()) return;
    try {
      if (folders === null) {
        // The whole tree: the top, then every folder loaded, shallowest first. The answers are put
        // into the tree as it is once all are in (a folder opened meanwhile keeps what it loaded).
        const top = (await takeTopAhead(s.vault)) ?? (await listingOf("", s.epoch, types));
        if (!s.still()) return;
        const answers = [top];
        const was = get().tree?.children ?? [];
        const listed = listings.put(was, "", top.kids, top.turn);
        for (const folder of loadedFolders(was)) {
          if (findFolder(listed, folder) === undefined) continue;
          answers.push(await listingOf(folder, s.epoch, types));
          if (!s.still()) return;
        }
        const now = get().tree;
        if (now === null) {
          const first = answers.reduce((tree, a) => listings.put(tree, a.folder, a.kids, a.turn), [] as TreeNode[]);
          set({ tree: treeRoot(s.vault, first) });
          return;
        }
        const children = withListings(answers);
        // A tree that lists as it stood stays the store's very tree.
        const name = s.vault.name || "channel";
        if (children === null && now.name === name) return;
        set({ tree: treeRoot(s.vault, children ?? now.children, now.held) });
        return;
      }
      // Given folders: those loaded (the top always), each put in place as it is answered.
      const start = get().tree;
      if (start === null) return;
      const wanted = [...new Set(folders)]
        .filter((folder) => {
          if (folder === "") return true;
          const node = findFolder(start.children, folder);
          return node !== undefined && node.isDir && node.childrenLoaded === true;
        })
        .sort((a, b) => a.split("/").length - b.split("/").length);
      for (const folder of wanted) {
        const answer = await listingOf(folder, s.epoch, types);
        if (!s.still()) return;
        // A folder that lists as it stood (a note saved in place) leaves the store as it is.
        const children = withListings([answer]);
        if (children !== null) set({ tree: { ...get().tree!, children } });
      }
    } catch (error) {
      if (isVaultMismatch(error) || !s.still()) return;
      throw error;
    }
  }

  const actions: Pick<ChannelActions, "refreshTree" | "loadChildren"> = {
    async refreshTree(folders, options = {}) {
      const mayHold = (folders !== undefined && folders !== null) || options.held === true;
      // A read for reported changes: what was read ahead may miss them.
      if (mayHold) topAhead = null;
      if (pacing.on && mayHold) {
        pacing.heldAsked = true;
        if (folders === undefined || folders === null) pacing.folders = "all";
        else if (pacing.folders !== "all") for (const folder of folders) pacing.folders.add(folder);
        paced("screen.tree", () => {
          const held = pacing.folders;
          pacing.folders = new Set();
          void readFolders(held === "all" ? null : [...held]).catch((e) => console.warn("[tree] reload failed", e));
        });
        return;
      }
      await readFolders(folders ?? null);
    },

    async loadChildren(folder) {
      const s = scope();
      if (s.vault === null || get().tree === null) return;
      try {
        const answer = await listingOf(folder, s.epoch);
        if (!s.still()) return;
        const children = withListings([answer]);
        if (children !== null) set({ tree: { ...get().tree!, children } });
      } catch (error) {
        if (!isVaultMismatch(error) && s.still()) throw error;
      }
    },
  };
  return { actions, readTopAhead, relistAfterTypes };
}
