import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { holdListing } from "../native/listingQueue";
import { currentNotices, dismissNotice } from "../bridge/notices";
import { createAppStore } from "./appStore";
import { paneOpening, type PaneOpening } from "./paneDrawing";
import { DEFAULT_FILE_TYPES } from "../native/fileTypes";
import { fileTypesSent } from "./fileTypeSending";
import { PaceRunner } from "../sync/paceRunner";
import { idleScreenSync, noAccounts, type Account, type AccountManager } from "./syncParts";
import { channelHost, listedChildren, vaultAt } from "./testing/testHost";
import { titleColumns, type FakeHost } from "../native/testing/fakeHost";

type Asking = (store: ReturnType<typeof createAppStore>) => Promise<void>;

let uninstall: (() => void) | undefined;
beforeEach(() => localStorage.clear());
afterEach(() => {
  uninstall?.();
  vi.useRealTimers();
  for (const n of currentNotices()) dismissNotice(n.id);
});

const tabsOf = (store: ReturnType<typeof createAppStore>) => store.getState().openTabs;

/**
 * Holds the listings of the folders held, each read from the host's notes as it is asked, until
 * the test answers it: the real host lists on several threads, so its answers land in any order.
 */
function heldListings(host: FakeHost) {
  const held = new Set<string>();
  const waiting: { path: string; answer: () => void }[] = [];
  host.answer("list_children", (a) => {
    const path = String(a.path);
    const listed = listedChildren(host, path);
    if (!held.has(path)) return listed;
    return new Promise((done) => waiting.push({ path, answer: () => done(listed) }));
  });
  const of = (path: string) => waiting.filter((w) => w.path === path);
  return {
    hold: (path: string) => void held.add(path),
    /** Waits until `count` listings of `path` wait for their answer. */
    asked: (path: string, count: number) => vi.waitFor(() => expect(of(path).length).toBeGreaterThanOrEqual(count)),
    /** Answers the first (or the last) listing of `path` still waiting. */
    answer(path: string, which: "first" | "last" = "first") {
      const one = which === "first" ? of(path)[0] : of(path).at(-1)!;
      waiting.splice(waiting.indexOf(one), 1);
      one.answer();
    },
  };
}
/** A store on a channel of `notes`, its tree read and `loaded` loaded; its host's listings held from then on. */
async function treeOnHeldHost(notes: Record<string, string>, loaded: string[]) {
  const host = channelHost({ notes });
  uninstall = host.install();
  const store = createAppStore();
  store.getState().setVault(vaultAt("/one"));
  await store.getState().refreshTree();
  for (const folder of loaded) await store.getState().loadChildren(folder);
  return { host, store, held: heldListings(host) };
}
const childrenAt = (store: ReturnType<typeof createAppStore>, folder: string) => {
  const top = store.getState().tree!.children;
  const node = folder === "" ? undefined : top.find((n) => n.path === folder);
  return (folder === "" ? top : node?.childrenLoaded ? node.children! : null)?.map((n) => n.path) ?? null;
};

/** A store on a channel kept only here, whose host holds `notes`. */
function storeKeptHere(notes: Record<string, string>) {
  const host = channelHost({ notes });
  uninstall = host.install();
  const store = createAppStore();
  store.getState().setVault(vaultAt("/one"));
  store.setState({ openFolderIsSynced: false });
  return { host, store };
}

describe("the channel on screen", () => {
  it("drops a tree answer that arrives after the channel changed", async () => {
    const host = channelHost({ notes: { "a.md": "" } });
    uninstall = host.install();
    let answer: (value: unknown) => void = () => {};
    host.answer("list_children", () => new Promise((done) => (answer = done)));
    const store = createAppStore();
    store.getState().setVault(vaultAt("/one"));
    const reading = store.getState().refreshTree();
    // The read asks the host once the channel's file types are there.
    await vi.waitFor(() => expect(host.names()).toContain("list_children"));
    store.getState().setVault(vaultAt("/two", 2));
    answer([{ id: "a.md", name: "a.md", path: "a.md", isDir: false }]);
    await reading;
    expect(store.getState().vault?.path).toBe("/two");
    expect(store.getState().tree).toBeNull();

    // The host's vault-opened repeating the open's answer is the same channel: the answer stays.
    host.epoch = 2;
    const again = store.getState().refreshTree();
    store.getState().setVault(vaultAt("/two", 2));
    // The third listing: the second channel's top read ahead was refused (the host was at the first).
    await vi.waitFor(() => expect(host.names().filter((n) => n === "list_children")).toHaveLength(3), {
      timeout: 10_000,
    });
    answer([{ id: "a.md", name: "a.md", path: "a.md", isDir: false }]);
    await again;
    expect(store.getState().tree!.children.map((n) => n.path)).toEqual(["a.md"]);
  });

  it("reads the tree at once with the file types still on their way to the host, which lists by them", async () => {
    const host = channelHost({ notes: { "a.md": "" } });
    uninstall = host.install();
    let typesTaken: (version: number) => void = () => {};
    host.answer("set_file_types", () => new Promise<number>((done) => (typesTaken = done)));
    const store = createAppStore();
    store.getState().setVault(vaultAt("/one"));
    await store.getState().refreshTree();
    const listings = () =>
      host.calls.filter((c) => c.name === "list_children").map((c) => c.body as Record<string, unknown>);
    expect(listings()).toEqual([expect.objectContaining({ path: "", fileTypes: DEFAULT_FILE_TYPES })]);
    expect(store.getState().tree!.children.map((n) => n.path)).toEqual(["a.md"]);

    // Once the host has the list, a listing goes by the host's own.
    typesTaken(0);
    await fileTypesSent("/one");
    await store.getState().refreshTree();
    expect(listings()[1]).not.toHaveProperty("fileTypes");
  });

  it("asks for the tree's top as the channel comes on screen, for its first read of the tree", async () => {
    const host = channelHost({ notes: { "a.md": "" } });
    uninstall = host.install();
    const store = createAppStore();
    const listings = () => host.names().filter((n) => n === "list_children").length;
    store.getState().setVault(vaultAt("/one"));
    expect(listings()).toBe(1);
    await new Promise((done) => setTimeout(done, 20));
    await store.getState().refreshTree();
    expect(listings()).toBe(1);
    expect(store.getState().tree!.children.map((n) => n.path)).toEqual(["a.md"]);

    // A later read asks again: what was read ahead may be out of date by then.
    host.notes.set("b.md", "");
    await store.getState().refreshTree();
    expect(listings()).toBe(2);
    expect(store.getState().tree!.children.map((n) => n.path)).toEqual(["a.md", "b.md"]);

    // So does the first whole read after a read for a reported change.
    host.epoch = 2;
    store.getState().setVault(vaultAt("/one", 2));
    expect(listings()).toBe(3);
    await store.getState().refreshTree([""]);
    await store.getState().refreshTree();
    expect(listings()).toBe(5);
  });

  it("ends silently when the host refuses a stale epoch, and keeps loaded folders on a full reload", async () => {
    const host = channelHost({ notes: { "a.md": "", "Sub/b.md": "", "Sub/Deep/c.md": "" }, epoch: 1 });
    uninstall = host.install();
    const store = createAppStore();
    store.getState().setVault(vaultAt("/one"));
    await store.getState().refreshTree();
    await store.getState().loadChildren("Sub");
    await store.getState().loadChildren("Sub/Deep");
    host.notes.set("Sub/Deep/d.md", "");
    await store.getState().refreshTree();
    const sub = store.getState().tree!.children.find((n) => n.path === "Sub")!;
    const deep = sub.children!.find((n) => n.path === "Sub/Deep")!;
    expect(deep.children!.map((n) => n.path)).toEqual(["Sub/Deep/c.md", "Sub/Deep/d.md"]);
    host.epoch = 2;
    await expect(store.getState().refreshTree()).resolves.toBeUndefined();
  });

  it("keeps the newer listing of a folder when an older one is answered after it", async () => {
    const { host, store, held } = await treeOnHeldHost({ "a.md": "", "Ideas/Seed.md": "" }, ["Ideas"]);
    held.hold("");
    const first = store.getState().refreshTree([""]);
    await held.asked("", 1);
    // The note moves into the folder; the move's own read lists both folders again.
    host.notes.delete("a.md");
    host.notes.set("Ideas/a.md", "");
    const second = store.getState().refreshTree(["", "Ideas"]);
    await held.asked("", 2);
    held.answer("", "last");
    await second;
    held.answer("");
    await first;
    expect(childrenAt(store, "")).toEqual(["Ideas"]);
    expect(childrenAt(store, "Ideas")).toEqual(["Ideas/Seed.md", "Ideas/a.md"]);
  });

  it("keeps a folder opened and a folder listed again while the whole tree is read", async () => {
    const notes = { "a.md": "", "Ideas/Seed.md": "", "Notes/b.md": "" };
    const { host, store, held } = await treeOnHeldHost(notes, ["Notes"]);
    held.hold("");
    const whole = store.getState().refreshTree();
    await held.asked("", 1);
    // The person opens a folder meanwhile.
    await store.getState().loadChildren("Ideas");
    held.hold("Notes");
    held.answer("");
    await held.asked("Notes", 1);
    // A note lands in the loaded folder, reported and listed before the whole read's listing of it.
    host.notes.set("Notes/c.md", "");
    const reported = store.getState().refreshTree(["Notes"]);
    await held.asked("Notes", 2);
    held.answer("Notes", "last");
    await reported;
    held.answer("Notes");
    await whole;
    expect(childrenAt(store, "Ideas")).toEqual(["Ideas/Seed.md"]);
    expect(childrenAt(store, "Notes")).toEqual(["Notes/b.md", "Notes/c.md"]);
  });

  it("keeps the very tree when it lists as it stood, and the nodes that did not change when one did", async () => {
    const host = channelHost({ notes: { "a.md": "", "Sub/b.md": "", "Sub/Deep/c.md": "" } });
    uninstall = host.install();
    const store = createAppStore();
    store.getState().setVault(vaultAt("/one"));
    await store.getState().refreshTree();
    await store.getState().loadChildren("Sub");
    const before = store.getState().tree!;
    let changes = 0;
    const stop = store.subscribe((state, prior) => void (state.tree !== prior.tree && changes++));
    await store.getState().refreshTree(["Sub", ""]);
    await store.getState().refreshTree();
    expect(changes).toBe(0);
    expect(store.getState().tree).toBe(before);

    host.notes.set("Sub/new.md", "");
    await store.getState().refreshTree(["Sub"]);
    stop();
    expect(changes).toBe(1);
    const after = store.getState().tree!;
    const sub = (tree: typeof after) => tree.children.find((n) => n.path === "Sub")!;
    expect(sub(after).children!.map((n) => n.path)).toEqual(["Sub/Deep", "Sub/b.md", "Sub/new.md"]);
    expect(after.children.find((n) => n.path === "a.md")).toBe(before.children.find((n) => n.path === "a.md"));
    expect(sub(after).children![1]).toBe(sub(before).children![1]);
  });

  it("opens notes into tabs, and closing the open tab opens its neighbour", async () => {
    const host = channelHost({ notes: { "a.md": "", "b.md": "", "c.md": "" } });
    uninstall = host.install();
    const store = createAppStore();
    store.getState().setVault(vaultAt("/one"));
    store.setState({ openFolderIsSynced: false });
    for (const path of ["a.md", "b.md", "c.md", "a.md"]) await store.getState().openNoteByPath(path);
    expect(tabsOf(store)).toEqual(["a.md", "b.md", "c.md"]);
    expect(store.getState().openNote).toEqual({ path: "a.md", id: "id:a.md", title: "a" });
    await store.getState().openNoteByPath("b.md");
    store.getState().closeTab("b.md");
    await vi.waitFor(() => expect(store.getState().openNote?.path).toBe("c.md"), { timeout: 10_000 });
    store.getState().closeTab("c.md");
    await vi.waitFor(() => expect(store.getState().openNote?.path).toBe("a.md"), { timeout: 10_000 });
    store.getState().closeTab("a.md");
    expect(store.getState().openNote).toBeNull();
    expect(tabsOf(store)).toEqual([]);
  });

  it("rewrites tabs below a renamed folder, dropping duplicates, and prunes removed ones", () => {
    const store = createAppStore();
    store.setState({
      openTabs: ["Old/a.md", "New/a.md", "Old/Deep/b.md", "Older/c.md"],
      openNote: { path: "Old/Deep/b.md", id: "x", title: "b" },
    });
    store.getState().remapTabs("Old", "New");
    expect(tabsOf(store)).toEqual(["New/a.md", "New/Deep/b.md", "Older/c.md"]);
    expect(store.getState().openNote?.path).toBe("New/Deep/b.md");
    store.getState().pruneTabs(["New/Deep"]);
    expect(tabsOf(store)).toEqual(["New/a.md", "Older/c.md"]);
    store.getState().closeTabsToRight("New/a.md");
    expect(tabsOf(store)).toEqual(["New/a.md"]);
  });

  it.each([
    ["still there", { id: "id:a.md", title: "a" }, true, { path: "a.md", id: "id:a.md", title: "a" }],
    ["gone meanwhile", null, false, { path: "a.md", id: null, title: "a" }],
    ["another note there now", { id: "new", title: "A" }, false, { path: "a.md", id: "new", title: "A" }],
  ])("opens a note its title entry names before the host's answer (%s)", async (_, meta, kept, shown) => {
    const host = channelHost({ notes: { "a.md": "" } });
    uninstall = host.install();
    const store = createAppStore();
    store.getState().setVault(vaultAt("/one"));
    store.setState({ openFolderIsSynced: false });
    await store.getState().refreshTitles();
    let answer: (value: unknown) => void = () => {};
    host.answer("get_note_meta", () => new Promise((done) => (answer = done)));
    const opening = store.getState().openNoteByPath("a.md");
    expect(store.getState().openNote).toEqual({ path: "a.md", id: "id:a.md", title: "a" });
    const checked = store.getState().openingChecked("a.md", "id:a.md");
    expect(checked).not.toBeNull();
    answer(meta);
    expect(await checked).toBe(kept);
    await opening;
    expect(store.getState().openNote).toEqual(shown);
    // The host's note is the one the list names from then on.
    if (meta !== null) expect(store.getState().titles.find((t) => t.path === "a.md")?.id).toBe(meta.id);
  });

  it("asks for every title and tag only once the note opening meanwhile is on screen", async () => {
    // The host answers a channel's calls one at a time: a whole-channel read asked beside an
    // opening held the note's own reads behind it.
    const { host, store } = storeKeptHere({ "a.md": "" });
    let answer: (value: unknown) => void = () => {};
    host.answer("get_note_meta", () => new Promise((done) => (answer = done)));
    const opening = store.getState().openNoteByPath("a.md");
    const titles = store.getState().refreshTitles();
    const tags = store.getState().refreshTags();
    await new Promise((done) => setTimeout(done, 20));
    expect(host.names()).not.toContain("list_note_titles");
    expect(host.names()).not.toContain("list_tags");
    answer({ id: "id:a.md", title: "a" });
    await opening;
    // The pane's drawing of the note goes first too.
    const pane = paneOpening("a.md");
    await new Promise((done) => setTimeout(done, 20));
    expect(host.names()).not.toContain("list_note_titles");
    pane.drawn();
    await Promise.all([titles, tags]);
    pane.closed();
    const asked = host.names();
    expect(asked.indexOf("list_note_titles")).toBeGreaterThan(asked.indexOf("get_note_meta"));
    expect(asked).toContain("list_tags");
    expect(store.getState().titles.map((t) => t.path)).toEqual(["a.md"]);
  });

  it("keeps the note opened last on screen when the host answers an opening before it afterwards", async () => {
    const { host, store } = storeKeptHere({ "a.md": "", "cat.png": "" });
    await store.getState().refreshTitles();
    const answers: ((value: unknown) => void)[] = [];
    host.answer("get_note_meta", (a) =>
      a.path === "a.md" ? { id: "id:a.md", title: "a" } : new Promise((done) => answers.push(done)),
    );
    // A picture, whose opening waits for the host's answer, then a note, which opens at once by its title entry.
    const picture = store.getState().openNoteByPath("cat.png");
    const note = store.getState().openNoteByPath("a.md");
    expect(store.getState().openNote?.path).toBe("a.md");
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    answers[0]({ id: "id:cat.png", title: "cat" });
    await Promise.all([picture, note]);
    expect(store.getState().openNote?.path).toBe("a.md");
    expect(store.getState().openingNotePath).toBeNull();
  });

  it("keeps a note opening that is asked for again meanwhile until the last asking ends", async () => {
    const { host, store } = storeKeptHere({ "cat.png": "" });
    const answers: ((value: unknown) => void)[] = [];
    host.answer("get_note_meta", () => new Promise((done) => answers.push(done)));
    const first = store.getState().openNoteByPath("cat.png");
    const again = store.getState().openNoteByPath("cat.png");
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    answers[0]({ id: "id:cat.png", title: "cat" });
    await first;
    expect(store.getState().openingNotePath).toBe("cat.png");
    answers[1]({ id: "id:cat.png", title: "cat" });
    await again;
    expect(store.getState().openNote?.path).toBe("cat.png");
    expect(store.getState().openingNotePath).toBeNull();
  });

  it("takes the meta asked as a note was pressed only while the channel's titles are as they were then", async () => {
    const host = channelHost({ notes: { "a.md": "" } });
    uninstall = host.install();
    const store = createAppStore();
    store.getState().setVault(vaultAt("/one"));
    store.setState({ openFolderIsSynced: false });
    await store.getState().refreshTitles();
    let asks = 0;
    host.answer("get_note_meta", () => ({ id: `m${++asks}`, title: "a" }));
    store.getState().askNoteAhead("a.md");
    await store.getState().openNoteByPath("a.md");
    expect([asks, store.getState().openNote?.id]).toEqual([1, "m1"]);
    // Pressed again, then a note made before the click: the answer may be another note's.
    store.getState().askNoteAhead("a.md");
    host.notes.set("b.md", "");
    await store.getState().refreshTitles();
    await store.getState().openNoteByPath("a.md");
    expect([asks, store.getState().openNote?.id]).toEqual([3, "m3"]);
  });

  it("asks a changed file's title once a note opening meanwhile is on screen, and finds the new entry", async () => {
    const host = channelHost({ notes: { "a.md": "", "b.md": "" } });
    uninstall = host.install();
    const store = createAppStore();
    store.getState().setVault(vaultAt("/one"));
    store.setState({ openFolderIsSynced: false });
    await store.getState().refreshTitles();
    const metaOf = () =>
      host.calls.filter((c) => c.name === "get_note_meta").map((c) => (c.body as { path: string }).path);
    let answer: (value: unknown) => void = () => {};
    host.answer("get_note_meta", (a) =>
      a.path === "a.md" ? new Promise((done) => (answer = done)) : { id: "id:b.md", title: "Bee" },
    );
    const opening = store.getState().openNoteByPath("a.md");
    const patched = store.getState().patchTitles([{ path: "b.md" }]);
    await new Promise((done) => setTimeout(done, 20));
    expect(metaOf()).toEqual(["a.md"]);
    answer({ id: "id:a.md", title: "a" });
    await opening;
    await patched;
    expect(metaOf()).toEqual(["a.md", "b.md"]);
    expect(store.getState().titles.find((t) => t.path === "b.md")?.title).toBe("Bee");
    // The next opening by its entry shows the title the patch gave it.
    host.answer("get_note_meta", () => ({ id: "id:b.md", title: "Bee" }));
    const next = store.getState().openNoteByPath("b.md");
    expect(store.getState().openNote).toEqual({ path: "b.md", id: "id:b.md", title: "Bee" });
    await next;
  });

  // Each way of reading titles, its answer read before a.md is deleted and held until its removal is patched in.
  const readsHeld: [string, (host: FakeHost, held: Promise<void>, asked: () => void) => Asking][] = [
    [
      "a patch of changed notes",
      (host, held, asked) => {
        host.answer("get_note_meta", async (a) => {
          const meta = host.notes.has(String(a.path)) ? { id: `id:${String(a.path)}`, title: String(a.path) } : null;
          if (a.path === "b.md") {
            asked();
            await held;
          }
          return meta;
        });
        return (store) => store.getState().patchTitles([{ path: "a.md" }, { path: "b.md" }]);
      },
    ],
    [
      "a full read",
      (host, held, asked) => {
        host.answer("list_note_titles", async () => {
          const rows = titleColumns(
            [...host.notes.keys()].sort().map((path) => ({ id: `id:${path}`, path, title: null })),
          );
          asked();
          await held;
          return rows;
        });
        return (store) => store.getState().refreshTitles();
      },
    ],
  ];
  it.each(readsHeld)(
    "keeps a deleted note off the titles when %s, asked before it went, answers after",
    async (_, hold) => {
      const { host, store } = storeKeptHere({ "a.md": "", "b.md": "" });
      await store.getState().refreshTitles();
      let release = () => {};
      let asked = false;
      const reading = hold(host, new Promise<void>((done) => (release = done)), () => (asked = true))(store);
      await vi.waitFor(() => expect(asked).toBe(true));
      host.notes.delete("a.md");
      await store.getState().patchTitles([{ path: "a.md", kind: "removed" }]);
      release();
      await reading;
      expect(store.getState().titles.map((t) => t.path)).toEqual(["b.md"]);
    },
  );

  it.each([
    ["a failed ask keeps it, asked once more", () => Promise.reject("database is locked"), ["a.md", "b.md"], 2],
    ["the host's null drops it", () => null, ["b.md"], 1],
  ])("patches a changed note's title entry: %s", async (_, answer, paths, asks) => {
    const { host, store } = storeKeptHere({ "a.md": "", "b.md": "" });
    await store.getState().refreshTitles();
    host.answer("get_note_meta", answer);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await store.getState().patchTitles([{ path: "a.md" }]);
    const asked = () => host.calls.filter((c) => c.name === "get_note_meta").length;
    await vi.waitFor(() => expect(asked()).toBe(asks), { timeout: 5000 });
    warn.mockRestore();
    expect(store.getState().titles.map((t) => t.path)).toEqual(paths);
  });

  it("reads a changed note's title once more a while after its read failed", async () => {
    const { host, store } = storeKeptHere({ "a.md": "", "b.md": "" });
    await store.getState().refreshTitles();
    let asks = 0;
    host.answer("get_note_meta", () =>
      ++asks === 1 ? Promise.reject("database is locked") : { id: "id:a.md", title: "Apple" },
    );
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await store.getState().patchTitles([{ path: "a.md" }]);
    expect(store.getState().titles.find((t) => t.path === "a.md")?.title).toBe("a");
    await vi.waitFor(() => expect(store.getState().titles.find((t) => t.path === "a.md")?.title).toBe("Apple"), {
      timeout: 5000,
    });
    warn.mockRestore();
    expect(asks).toBe(2);
  });

  it.each([
    ["while the editor is built", false],
    ["drawn at once", true],
  ])(
    "reveals a note's row and asks its backlinks after the pane's text is on screen (%s), the opening not waiting",
    async (_, atOnce) => {
      const { host, store } = storeKeptHere({ "a.md": "" });
      await store.getState().refreshTitles();
      // The pane begins its opening as the note is named, as its editor does.
      let opening: PaneOpening | null = null;
      const stop = store.subscribe((now, before) => {
        if (now.openNote?.path !== "a.md" || before.openNote?.path === "a.md") return;
        opening = paneOpening("a.md");
        if (atOnce) opening.drawn();
      });
      const backlinksAsked = () => host.calls.filter((c) => c.name === "get_backlinks").length;
      await store.getState().openNoteByPath("a.md");
      expect(store.getState().openingNotePath).toBeNull();
      expect(store.getState().revealRequest).toBeNull();
      expect(backlinksAsked()).toBe(0);
      if (!atOnce) {
        await new Promise((done) => setTimeout(done, 300));
        expect(store.getState().revealRequest).toBeNull();
        opening!.drawn();
      }
      await vi.waitFor(() => expect(store.getState().revealRequest?.path).toBe("a.md"));
      await vi.waitFor(() => expect(backlinksAsked()).toBe(1));
      stop();
    },
  );

  it("renames to the first free numbered name", async () => {
    const host = channelHost({ notes: { "Plan.md": "p", "Ideas.md": "", "Ideas 1.md": "" } });
    uninstall = host.install();
    const store = createAppStore();
    store.getState().setVault(vaultAt("/one"));
    store.setState({ openFolderIsSynced: false });
    await store.getState().openNoteByPath("Plan.md");
    expect(await store.getState().renameNoteFile("Plan.md", "Ideas.md")).toBe("Ideas 2.md");
    expect(host.notes.get("Ideas 2.md")).toBe("p");
    expect(tabsOf(store)).toEqual(["Ideas 2.md"]);
    expect(store.getState().openNote?.path).toBe("Ideas 2.md");
  });

  it.each([
    [{ rootFrozen: true }, "", "Plan", "This channel's top level is locked. Create this inside a folder instead."],
    [{}, "", "a:b", "A name can't contain a colon (:)."],
    [{}, "Bad.", "Plan", `Rename the folder "Bad." first. A name can't end with a dot.`],
  ])("refuses to make a note (%o in %j named %j) with a notice", async (state, parent, name, notice) => {
    const host = channelHost();
    uninstall = host.install();
    const store = createAppStore();
    store.getState().setVault(vaultAt("/one"));
    store.setState(state);
    expect(await store.getState().createNoteAt(parent, name)).toBeNull();
    expect(host.names()).not.toContain("create_note");
    expect(currentNotices().map((n) => n.text)).toContain(notice);
  });

  it("makes Untitled notes and opens them with the title focused", async () => {
    const host = channelHost({ notes: { "Untitled.md": "" } });
    uninstall = host.install();
    const store = createAppStore();
    store.getState().setVault(vaultAt("/one"));
    store.setState({ openFolderIsSynced: false });
    await store.getState().refreshTree();
    expect(await store.getState().createNoteIn("")).toBe("Untitled 1.md");
    expect(store.getState().openNote?.path).toBe("Untitled 1.md");
    expect(store.getState().pendingTitleFocus?.path).toBe("Untitled 1.md");
    expect(store.getState().tree!.children.map((n) => n.path)).toEqual(["Untitled 1.md", "Untitled.md"]);
  });

  it("makes a new note at the next Untitled name while the pane still shows a note renamed from the first", async () => {
    const { store } = storeKeptHere({ "Plan.md": "" });
    await store.getState().refreshTree();
    // The note just renamed from "Untitled.md" is still in the pane under that name.
    const left = paneOpening("Untitled.md");
    try {
      expect(await store.getState().createNoteIn("")).toBe("Untitled 1.md");
      expect(store.getState().pendingTitleFocus?.path).toBe("Untitled 1.md");
    } finally {
      left.closed();
    }
  });

  it("says why no Untitled note could be made when the host refuses for another reason than a name taken", async () => {
    const host = channelHost({ notes: { "Untitled.md": "" } });
    uninstall = host.install();
    let asked = 0;
    host.answer("create_note", () => {
      asked += 1;
      if (asked === 1) throw "a note with that name already exists";
      throw "Permission denied (os error 13)";
    });
    const store = createAppStore();
    store.getState().setVault(vaultAt("/one"));
    expect(await store.getState().createNoteIn("Ideas")).toBeNull();
    expect(asked).toBe(2);
    expect(store.getState().openNote).toBeNull();
    expect(currentNotices().map((n) => n.text)).toContain(
      "Couldn't create the note Ideas/Untitled 1.md: Permission denied (os error 13)",
    );
  });

  it("does not open a file type the workspace does not open", async () => {
    const host = channelHost({ notes: { "run.log": "x" } });
    uninstall = host.install();
    const store = createAppStore({ waits: { syncMs: 10, fileTypesMs: 10, fileTypesStepMs: 2 } });
    store.getState().setVault(vaultAt("/one"));
    store.setState({ openFolderIsSynced: false });
    await store.getState().openNoteByPath("run.log");
    expect(store.getState().openNote).toBeNull();
    expect(currentNotices().map((n) => n.text)).toContain("run.log is not a type of file this workspace opens.");
  });

  it("waits for sync before opening a note of a synced folder, then opens it anyway", async () => {
    const host = channelHost({ notes: { "a.md": "" } });
    uninstall = host.install();
    const store = createAppStore({ waits: { syncMs: 30, fileTypesMs: 10, fileTypesStepMs: 2 } });
    store.getState().setVault(vaultAt("/one"));
    store.setState({ openFolderIsSynced: true, authStatus: "signed-in" });
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    await store.getState().openNoteByPath("a.md");
    expect(store.getState().openNote?.path).toBe("a.md");
    expect(info).toHaveBeenCalledWith('[sync] opened "a.md" before sync primed (waited 30ms)');
    info.mockRestore();
  });

  it("opens a note of a synced folder without waiting out the sync once the server is out of reach", async () => {
    const host = channelHost({ notes: { "a.md": "" } });
    uninstall = host.install();
    const store = createAppStore({ waits: { syncMs: 60_000, fileTypesMs: 10, fileTypesStepMs: 2 } });
    store.getState().setVault(vaultAt("/one"));
    store.setState({ openFolderIsSynced: true, authStatus: "unknown" });
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    const opened = store.getState().openNoteByPath("a.md");
    store.setState({ authStatus: "offline" });
    await opened;
    expect(store.getState().openNote?.path).toBe("a.md");
    info.mockRestore();
  });
});

describe("the listing resolver", () => {
  it("names a listed channel with the active account, and nothing for one it does not list", async () => {
    const host = channelHost();
    uninstall = host.install();
    host.answer("set_channel_listing", () => null);
    const store = createAppStore();
    store.setState({
      session: { user: { id: "u1", name: "A", email: "a@example.com" }, activeOrganizationId: "o1" },
      organizations: [{ id: "o1", name: "Team", role: "member" }],
      vaults: [{ id: "c1", orgId: "o1", name: "Notes", orgName: "Team", access: "edit", formerNames: ["Old"] }],
    });
    await holdListing("c1", [], 1, "u1");
    await holdListing("c2", [], 1, "u1");
    const sent = host.calls.filter((c) => c.name === "set_channel_listing").map((c) => c.body as { listing: object });
    expect(sent).toHaveLength(1);
    expect(sent[0].listing).toMatchObject({
      account_id: "u1",
      workspace_id: "o1",
      workspace_name: "Team",
      guest: false,
      channel_id: "c1",
      channel_name: "Notes",
      former_names: ["Old"],
    });
  });
});

describe("screen pacing", () => {
  it("reloads the tree at most once per interval during a large run and once more when it ends", async () => {
    vi.useFakeTimers();
    const host = channelHost({ notes: { "a.md": "" } });
    uninstall = host.install();
    const store = createAppStore({ pacer: new PaceRunner(1000) });
    store.getState().setVault(vaultAt("/one"));
    await store.getState().refreshTree();
    const reads = () => host.names().filter((n) => n === "list_children").length;
    const before = reads();
    vi.spyOn(console, "info").mockImplementation(() => {});
    store.getState().setSyncProgress({ phase: "downloading", done: 0, total: 3000 });
    for (let i = 0; i < 30; i++) {
      void store.getState().refreshTree([""], { held: true });
      store.getState().setSyncProgress({ phase: "downloading", done: i * 100, total: 3000 });
      await vi.advanceTimersByTimeAsync(100);
    }
    const during = reads() - before;
    expect(during).toBeGreaterThanOrEqual(2);
    expect(during).toBeLessThanOrEqual(3);
    store.getState().setSyncProgress({ phase: "idle" });
    await vi.advanceTimersByTimeAsync(10);
    expect(reads() - before - during).toBe(1);
    expect(store.getState().syncProgress).toEqual({ phase: "idle" });
  });

  it("patches the notes' states and the registry's map in place, held whole during a large run", async () => {
    vi.useFakeTimers();
    uninstall = channelHost({ notes: {} }).install();
    const store = createAppStore({ pacer: new PaceRunner(1000) });
    const state = () => store.getState();
    state().setVault(vaultAt("/one"));
    state().patchDocSyncState({ d1: "queued", d2: "synced" });
    const first = state().docSyncState;
    state().patchDocSyncState({ d1: "synced", d2: null });
    const second = state().docSyncState;
    // A new value for the subscribers, the patch naming what changed on which value.
    expect(second).not.toBe(first);
    expect([...second]).toEqual([["d1", "synced"]]);
    expect(state().docSyncPatch).toEqual({ before: first, after: second, keys: ["d1", "d2"] });
    // States told again as they are change nothing; the patch names only what changed.
    state().patchDocSyncState({ d1: "synced", d2: null });
    expect(state().docSyncState).toBe(second);
    state().patchDocSyncState({ d1: "synced", d3: "queued" });
    expect(state().docSyncPatch?.keys).toEqual(["d3"]);
    state().patchDocSyncState({ d3: null });

    state().patchDocIds({ all: true, entries: [["a.md", "d1"]] });
    expect(state().docIdPatch).toBeNull();
    const whole = state().docIdByPath;
    state().patchDocIds({
      all: false,
      entries: [
        ["a.md", null],
        ["b.md", "d1"],
      ],
    });
    expect([...state().docIdByPath]).toEqual([["b.md", "d1"]]);
    expect(state().docIdPatch).toMatchObject({ before: whole, keys: ["a.md", "b.md"] });

    // During a large run the changes are held and applied together, none lost.
    vi.spyOn(console, "info").mockImplementation(() => {});
    state().setSyncProgress({ phase: "downloading", done: 0, total: 3000 });
    state().patchDocIds({ all: false, entries: [["c.md", "d3"]] });
    state().patchDocIds({ all: false, entries: [["d.md", "d4"]] });
    state().patchDocSyncState({ d3: "queued" });
    state().patchDocSyncState({ d4: "queued" });
    await vi.advanceTimersByTimeAsync(1_100);
    expect(Object.fromEntries(state().docIdByPath)).toEqual({ "b.md": "d1", "c.md": "d3", "d.md": "d4" });
    expect(Object.fromEntries(state().docSyncState)).toEqual({ d1: "synced", d3: "queued", d4: "queued" });

    // Another channel starts from nothing: its faces are new, the former ones untouched.
    const before = state().docIdByPath;
    state().setVault(vaultAt("/two"));
    expect(state().docIdByPath.size).toBe(0);
    expect(state().docSyncState.size).toBe(0);
    expect(before.size).toBe(3);
  });

  it("counts a failed run once when the progress enters error", () => {
    const store = createAppStore();
    vi.spyOn(console, "info").mockImplementation(() => {});
    store.getState().setSyncProgress({ phase: "uploading", total: 3 });
    store.getState().setSyncProgress({ phase: "error" });
    store.getState().setSyncProgress({ phase: "error" });
    expect(store.getState().failedRunToken).toBe(1);
  });
});

describe("start-up", () => {
  const account = (status: Account["status"]) =>
    ({
      key: "srv|u1",
      userId: "u1",
      email: "a@example.com",
      name: "A",
      status,
      organisations: [],
    }) as unknown as Account;
  const stored = (status: Account["status"]): AccountManager => ({
    ...noAccounts("https://sync.example"),
    accounts: () => [account(status)],
    activeKey: () => "srv|u1",
    activeAccount: () => account(status),
  });

  it.each([
    ["a channel kept here stays open, signed out", noAccounts(), true, null, "signed-out", true],
    ["a plain channel is closed, signed out", noAccounts(), false, null, "signed-out", false],
    [
      "a synced channel is closed with nobody signed in",
      noAccounts(),
      false,
      { organizationId: "o1" },
      "signed-out",
      false,
    ],
    [
      "an unreachable account keeps its channel, offline",
      stored("unreachable"),
      false,
      { organizationId: "o1" },
      "offline",
      true,
    ],
  ])("%s", async (_name, accounts, keptHere, stamp, status, open) => {
    const host = channelHost({ keptHere, stamp });
    uninstall = host.install();
    const store = createAppStore({ accounts });
    store.getState().setVault(vaultAt("/one"));
    await store.getState().initAuth();
    expect(store.getState().authStatus).toBe(status);
    expect(store.getState().vault !== null).toBe(open);
    await vi.waitFor(() => expect(host.names()).toContain("note_session"), { timeout: 10_000 });
    const note = host.calls.find((c) => c.name === "note_session")!.body as { note: { signedIn: boolean } };
    expect(note.note.signedIn).toBe(false);
  });

  it("a channel whose checks fail (the page going away aborts them) stays open with its note, signed out", async () => {
    const host = channelHost({ notes: { "a.md": "" } });
    uninstall = host.install();
    const store = createAppStore();
    store.getState().setVault(vaultAt("/one"));
    store.setState({ openNote: { path: "a.md" } as never });
    for (const name of ["peek_vault_stamp", "channel_kept_here"])
      host.answer(name, () => Promise.reject(new TypeError("Failed to fetch")));
    await store.getState().initAuth();
    expect(store.getState()).toMatchObject({
      authStatus: "signed-out",
      vault: { path: "/one" },
      openNote: { path: "a.md" },
    });
  });

  it("accounts that cannot be read keep a synced channel open, offline, say so once and are read again", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const host = channelHost({ keptHere: false, stamp: { organizationId: "o1" } });
    uninstall = host.install();
    const session = { user: { id: "u1", name: "A", email: "a@example.com" }, activeOrganizationId: "o1" };
    let reads = 0;
    const screenSync = { ...idleScreenSync(), enable: vi.fn(async () => ({ ok: true })), disable: vi.fn() };
    const store = createAppStore({
      screenSync,
      accounts: {
        ...stored("signed-in"),
        init: async () => {
          reads += 1;
          if (reads < 3) throw new Error("the credential store is locked");
          return session;
        },
        currentSession: async () => session,
        revalidateSession: async () => "gone",
      },
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    store.getState().setVault(vaultAt("/one"));
    await store.getState().initAuth();
    expect(store.getState()).toMatchObject({ authStatus: "offline", authError: "the credential store is locked" });
    expect(store.getState().vault).not.toBeNull();
    expect(screenSync.disable).not.toHaveBeenCalled();
    // A connection check meanwhile has no account to ask: that is no sign-out either.
    expect(await store.getState().checkConnection()).toBe("offline");
    expect(store.getState().vault).not.toBeNull();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(reads).toBe(2);
    expect(currentNotices().filter((n) => n.text.includes("accounts"))).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(reads).toBe(3);
    expect(store.getState()).toMatchObject({ authStatus: "signed-in", session, authError: null, syncEnabled: true });
    warn.mockRestore();
    vi.useRealTimers();
  });

  it("moves the older plain entries of the folder maps under the server once the accounts have started", async () => {
    uninstall = channelHost().install();
    localStorage.setItem("context.vaultFolders", JSON.stringify({ v1: "/one", "https://other.example|v2": "/two" }));
    await createAppStore({ accounts: stored("unreachable") })
      .getState()
      .initAuth();
    expect(JSON.parse(localStorage.getItem("context.vaultFolders")!)).toEqual({
      "https://sync.example|v1": "/one",
      "https://other.example|v2": "/two",
    });
  });

  it("turns sync on for the open folder after a session is found, and an expired session turns it off", async () => {
    const host = channelHost();
    uninstall = host.install();
    const session = { user: { id: "u1", name: "A", email: "a@example.com" }, activeOrganizationId: "o1" };
    const screenSync = { ...idleScreenSync(), enable: vi.fn(async () => ({ ok: true })), disable: vi.fn() };
    const store = createAppStore({
      screenSync,
      accounts: { ...stored("signed-in"), init: async () => session, currentSession: async () => session },
    });
    store.getState().setVault(vaultAt("/one"));
    await store.getState().initAuth();
    expect(store.getState()).toMatchObject({ authStatus: "signed-in", session, syncEnabled: true });
    expect(screenSync.enable).toHaveBeenCalledOnce();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    store.getState().handleSessionExpired("srv|u1");
    expect(warn).toHaveBeenCalledWith("[auth] server refused the session — signing out locally");
    expect(store.getState()).toMatchObject({ authStatus: "signed-out", syncEnabled: false });
    expect(store.getState().vault).not.toBeNull();
    warn.mockRestore();
  });

  it.each([
    ["out of reach: offline, the channel and its sync kept, the account told as unreachable", "unreachable", "offline"],
    ["gone: signed out as an expired session", "gone", "signed-out"],
    ["still there: nothing changes", "valid", "signed-in"],
  ] as const)("a server lost while signed in, %s", async (_name, answer, status) => {
    const host = channelHost();
    uninstall = host.install();
    const session = { user: { id: "u1", name: "A", email: "a@example.com" }, activeOrganizationId: "o1" };
    const screenSync = {
      ...idleScreenSync(),
      enable: vi.fn(async () => ({ ok: true })),
      disable: vi.fn(),
      isEnabled: () => true,
    };
    let revalidated: "valid" | "gone" | "unreachable" = answer;
    const store = createAppStore({
      screenSync,
      accounts: {
        ...stored("signed-in"),
        init: async () => session,
        currentSession: async () => session,
        revalidateSession: async () => revalidated,
      },
    });
    store.getState().setVault(vaultAt("/one"));
    await store.getState().initAuth();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await Promise.all([store.getState().serverLost(), store.getState().serverLost()]);
    expect(store.getState().authStatus).toBe(status);
    expect(store.getState().vault).not.toBeNull();
    if (status === "offline") {
      expect(screenSync.disable).not.toHaveBeenCalled();
      await vi.waitFor(() => {
        const notes = host.calls.filter((c) => c.name === "note_session");
        const last = notes[notes.length - 1].body as { note: { signedIn: boolean; held: { unreachable: boolean }[] } };
        expect(last.note).toMatchObject({ signedIn: false, held: [{ unreachable: true }] });
      });
      // Back: signed in again, the sync that stayed on is not started over.
      revalidated = "valid";
      expect(await store.getState().checkConnection()).toBe("signed-in");
      expect(store.getState()).toMatchObject({ authStatus: "signed-in", syncEnabled: true });
      expect(screenSync.enable).toHaveBeenCalledOnce();
    }
    warn.mockRestore();
  });

  it("drops a sign-in answer overtaken by a sign-out", async () => {
    const host = channelHost();
    uninstall = host.install();
    let finish: () => void = () => {};
    const session = { user: { id: "u1", name: "A", email: "a@example.com" }, activeOrganizationId: null };
    const store = createAppStore({
      accounts: {
        ...noAccounts(),
        signIn: () => new Promise((done) => (finish = () => done({ id: "u1", email: "a@example.com" }))),
        currentSession: async () => session,
      },
    });
    const signingIn = store.getState().signIn("a@example.com", "pw");
    await store.getState().signOut();
    finish();
    await signingIn;
    expect(store.getState().authStatus).toBe("signed-out");
  });
});
