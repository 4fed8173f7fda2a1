// @vitest-environment node
// The trash copy a delete in the tree keeps of the note on screen, through a real `tavlen --serve`
// (TAVLEN_BINARY, or the build folder beside the sources): a note renamed a moment ago is still
// reopening at its new name when the person deletes it, its last keys in its history and not yet
// in its file there. The copy (and, in a synced channel, the revision its delete expects) holds
// them: the copy is taken once the note's opening has run.
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { vaultScopes } from "../../bridge/vaultScopes";
import { paneOpening } from "../../store/paneDrawing";
import * as commands from "../../native/commands";
import { serveForPage, stopServed, type ServedHost } from "../../native/testing/hostForTests";
import { paneNotes } from "../pane/paneNotes";
import { deleteItem } from "./fileTreeOps";

// The channel lives outside the host's home, which is removed when the host stops.
const folder = mkdtempSync(join(tmpdir(), "tavlen-delete-copies-"));
let server: ServedHost | undefined;
let epoch = 0;

/** The texts of the copies in the channel's trash, by file name. */
function trashTexts(): Record<string, string> {
  const trash = join(folder, ".context", "trash");
  if (!existsSync(trash)) return {};
  return Object.fromEntries(
    readdirSync(trash, { recursive: true, withFileTypes: true })
      .filter((entry) => entry.isFile())
      .map((entry) => [entry.name, readFileSync(join(entry.parentPath, entry.name), "utf8")]),
  );
}

beforeAll(async () => {
  server = await serveForPage();
  epoch = ((await commands.openVault(folder)) as { epoch: number }).epoch;
  vaultScopes.begin({ vaultPath: folder, vaultEpoch: epoch });
});

afterAll(async () => {
  await paneNotes.closeCurrent();
  await stopServed(server);
  rmSync(folder, { recursive: true, force: true });
});

const OPEN = { fileMustStay: true };
const reopen = (docId: string) => paneNotes.openNote("Renamed.md", docId, OPEN);

/**
 * Where the note's opening at its new name is when the person deletes it; each answers, once
 * there, the opening's end.
 */
const STAGES: [string, (docId: string) => Promise<{ opened: Promise<unknown> }>][] = [
  ["the open-note host opening it", async (docId) => ({ opened: reopen(docId) })],
  [
    "the pane preparing its opening (its old editor closed)",
    async (docId) => {
      const opening = paneOpening("Renamed.md");
      await paneNotes.closeCurrent();
      const opened = (async () => {
        await new Promise((resolve) => setTimeout(resolve, 300));
        await reopen(docId);
        opening.drawn();
      })();
      return { opened };
    },
  ],
];

describe("the trash copy of a note deleted in the tree", { timeout: 60_000 }, () => {
  it.each(STAGES)("holds the keys of a note renamed a moment ago, deleted with %s", async (_, stage) => {
    rmSync(join(folder, ".context", "trash"), { recursive: true, force: true });
    writeFileSync(join(folder, "Draft.md"), "draft\n");
    // As the pane opens a note whose file is there: a write never makes it again at that path.
    const docId = `doc-${Date.now()}`;
    const bridge = await paneNotes.openNote("Draft.md", docId, OPEN);
    // Typed, and in the note's history, but not yet written: its save waits for the typing to pause.
    const text = bridge.doc.getText("content");
    text.insert(text.length, "typed last\n");
    await bridge.whenPersisted();
    // Renamed on disk; the note opens again at its new name, and the person deletes it meanwhile.
    await commands.renamePath("Draft.md", "Renamed.md", epoch);
    const { opened } = await stage(docId);
    await deleteItem({ path: "Renamed.md", isDir: false }, null, epoch, "deleted-1");
    await opened;
    await paneNotes.closeCurrent();

    expect(trashTexts()).toEqual({ "Renamed.md": "draft\ntyped last\n" });
    expect([existsSync(join(folder, "Renamed.md")), existsSync(join(folder, "Draft.md"))]).toEqual([false, false]);
  });
});
