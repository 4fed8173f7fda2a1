// @vitest-environment node
// Keys typed for a note whose editor has gone, put into the note through a real `tavlen --serve`
// (TAVLEN_BINARY, or the build folder beside the sources): at its body's start in its file, or at
// the cursor its tab kept, with its line breaks, at the first of the paths it is at, or where a
// rename in the program took it; through its bridge when it is on screen.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { EditorState } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import * as commands from "../../native/commands";
import { serveForPage, stopServed, type ServedHost } from "../../native/testing/hostForTests";
import { OpenNoteHost } from "../../bridge/openNoteHost";
import { bridgeIo } from "../../bridge/standardIo";
import { createAppStore } from "../../store/appStore";
import { tellPathsMoved } from "../../store/pathsMoved";
import { typeIntoNote } from "./keysIntoNote";
import { forgetTab, leaveTab } from "./tabPlaces";

// The channel lives outside the host's home, which is removed when the host stops.
const folder = mkdtempSync(join(tmpdir(), "tavlen-keys-into-note-"));
let server: ServedHost | undefined;
let epoch = 0;
const read = (name: string) => (existsSync(join(folder, name)) ? readFileSync(join(folder, name), "utf8") : null);

beforeAll(async () => {
  server = await serveForPage();
  epoch = ((await commands.openVault(folder)) as { epoch: number }).epoch;
});

afterAll(async () => {
  await stopServed(server);
  rmSync(folder, { recursive: true, force: true });
});

describe("keys typed into a note whose editor has gone", { timeout: 60_000 }, () => {
  it.each([
    { note: "plain", file: "body\n", typed: "words", then: "wordsbody\n" },
    {
      note: "with properties",
      file: "---\ntags: a\n---\nbody\n",
      typed: "words",
      then: "---\ntags: a\n---\nwordsbody\n",
    },
    { note: "with CRLF line breaks", file: "one\r\ntwo\r\n", typed: "x\ny", then: "x\r\nyone\r\ntwo\r\n" },
  ])("go at the body's start of a $note note's file", async ({ note, file, typed, then }) => {
    const name = `${note}.md`;
    writeFileSync(join(folder, name), file);
    expect(await typeIntoNote(new OpenNoteHost(), [name], typed, epoch)).toBe(true);
    expect(read(name)).toBe(then);
  });

  it("go to the note at the first path it is at, and nowhere when it is at none", async () => {
    writeFileSync(join(folder, "Kept.md"), "kept\n");
    const notes = new OpenNoteHost();
    expect(await typeIntoNote(notes, ["Renamed.md", "Kept.md"], "words", epoch)).toBe(true);
    expect([read("Renamed.md"), read("Kept.md")]).toEqual([null, "wordskept\n"]);
    expect(await typeIntoNote(notes, ["Gone.md", "Away.md"], "words", epoch)).toBe(false);
    expect([read("Gone.md"), read("Away.md")]).toEqual([null, null]);
  });

  it("follow the note to where a rename in the program took it, told once its file had gone", async () => {
    writeFileSync(join(folder, "Moving.md"), "moving\n");
    await commands.renamePath("Moving.md", "Moved.md", epoch);
    const typing = typeIntoNote(new OpenNoteHost(), ["Moving.md"], "words", epoch);
    setTimeout(() => tellPathsMoved("Moving.md", "Moved.md"), 300);
    expect(await typing).toBe(true);
    expect([read("Moving.md"), read("Moved.md")]).toEqual([null, "wordsmoving\n"]);
  });

  it("go through the bridge of the note on screen, which writes them", async () => {
    writeFileSync(join(folder, "Open.md"), "open\n");
    const notes = new OpenNoteHost(bridgeIo(epoch));
    const bridge = await notes.openNote("Open.md", "doc-open");
    expect(await typeIntoNote(notes, ["Open.md"], "words", epoch)).toBe(true);
    expect(bridge.serialize()).toBe("wordsopen\n");
    await notes.closeCurrent();
    expect(read("Open.md")).toBe("wordsopen\n");
  });

  // The tab was left with the cursor after "two" in "one\ntwo\n".
  it.each([
    { on: "nothing changed", file: "one\ntwo\n", then: "one\ntwowords\n" },
    { on: "a line added on disk before it", file: "zero\none\ntwo\n", then: "zero\none\ntwowords\n" },
    { on: "CRLF line breaks", file: "one\r\ntwo\r\n", then: "one\r\ntwowords\r\n" },
  ])("go at the cursor the note's tab kept, moved along with $on", async ({ file, then }) => {
    writeFileSync(join(folder, "Tab.md"), file);
    const left = {
      state: EditorState.create({ doc: "one\ntwo\n", selection: { anchor: 7 } }),
      scrollSnapshot: () => null,
    };
    leaveTab("doc-tab", "Tab.md", left as unknown as EditorView, null);
    try {
      expect(await typeIntoNote(new OpenNoteHost(), ["Tab.md"], "words", epoch, true)).toBe(true);
      expect(read("Tab.md")).toBe(then);
      // Typed again, they go after the first.
      expect(await typeIntoNote(new OpenNoteHost(), ["Tab.md"], "!", epoch, true)).toBe(true);
      expect(read("Tab.md")).toBe(then.replace("words", "words!"));
    } finally {
      forgetTab("doc-tab");
    }
  });

  it("go at the cursor the note's tab kept after its tab followed the note's and its folder's renames", async () => {
    const store = createAppStore();
    const left = {
      state: EditorState.create({ doc: "one\ntwo\n", selection: { anchor: 3 } }),
      scrollSnapshot: () => null,
    };
    leaveTab("doc-moved", "Before/Old.md", left as unknown as EditorView, null);
    try {
      store.getState().remapTabs("Before/Old.md", "Before/New.md");
      store.getState().followNoteRename("Before", "After");
      mkdirSync(join(folder, "After"));
      writeFileSync(join(folder, "After/New.md"), "one\ntwo\n");
      expect(await typeIntoNote(new OpenNoteHost(), ["After/New.md"], "words", epoch, true)).toBe(true);
      expect(read("After/New.md")).toBe("onewords\ntwo\n");
      // Another note made at the path the tab was left at has no kept place.
      mkdirSync(join(folder, "Before"));
      writeFileSync(join(folder, "Before/Old.md"), "one\ntwo\n");
      expect(await typeIntoNote(new OpenNoteHost(), ["Before/Old.md"], "words", epoch, true)).toBe(true);
      expect(read("Before/Old.md")).toBe("wordsone\ntwo\n");
    } finally {
      forgetTab("doc-moved");
    }
  });
});
