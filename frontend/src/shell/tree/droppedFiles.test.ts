// @vitest-environment node
import { afterEach, describe, expect, it } from "vitest";
import { FakeHost } from "../../native/testing/fakeHost";
import { setAttachTarget, type AttachTarget } from "./attachTarget";
import { attachDropped, importWords } from "./droppedFiles";

let uninstall: (() => void) | undefined;
let unregister: (() => void) | undefined;
afterEach(() => {
  uninstall?.();
  unregister?.();
});

/** The open note's editor as the pane registers it. */
const opened = <T extends AttachTarget>(target: T): T => {
  unregister = setAttachTarget(target);
  return target;
};

describe("files dropped from the desktop", () => {
  it.each([
    [{ imported: ["a.md", "b.png"], skipped: 0 }, "Imported 2 file(s)"],
    [{ imported: [], skipped: 3 }, "Nothing imported · 3 skipped"],
    [{ imported: ["a.md"], skipped: 1 }, "Imported 1 file(s) · 1 skipped"],
  ])("an import answering %j reads %j", (answer, words) => {
    expect(importWords(answer)).toBe(words);
  });

  it("attaches pictures to the open note as links, saved beside it by their hash", async () => {
    const host = new FakeHost();
    uninstall = host.install();
    const files: Record<string, Uint8Array> = {
      "/desk/Photo.PNG": new Uint8Array([1, 2, 3]),
      "/desk/scan.pdf": new Uint8Array([4, 5]),
    };
    host.answer("read_external_file", (a) => files[String(a.path)]);
    const written: string[] = [];
    const store = {
      write: async (path: string) => (written.push(path), "written"),
      read: async () => new Uint8Array(),
    };
    let inserted = "";
    const target = opened({ notePath: "Trips/Rome.md", editable: () => true, insert: (t: string) => (inserted = t) });
    await attachDropped(Object.keys(files), target, null, store);
    expect(written.every((p) => /^Trips\/attachments\/[0-9a-f]{32}\.(png|pdf)$/.test(p))).toBe(true);
    const names = written.map((p) => p.slice("Trips/".length));
    expect(inserted).toBe(`![Photo](${names[0]})\n![scan](${names[1]})`);
  });

  it("attaches nothing, reading no file, when the note's question is answered no", async () => {
    const host = new FakeHost();
    uninstall = host.install();
    let reads = 0;
    host.answer("read_external_file", () => (reads++, new Uint8Array([1])));
    let inserted: string | null = null;
    const asked: string[] = [];
    const target = {
      notePath: "a.md",
      editable: () => true,
      insert: (t: string) => (inserted = t),
      mayAttach: async () => (asked.push("a.md"), false),
    };
    const store = { write: async () => "written", read: async () => new Uint8Array() };
    await attachDropped(["/desk/Photo.png", "/desk/b.png"], target, null, store);
    expect([asked, reads, inserted]).toEqual([["a.md"], 0, null]);
  });

  it("refuses a file that is not a picture or a PDF and inserts nothing", async () => {
    const host = new FakeHost();
    uninstall = host.install();
    host.answer("read_external_file", () => new Uint8Array([1]));
    let inserted: string | null = null;
    const target = opened({ notePath: "a.md", editable: () => true, insert: (t: string) => (inserted = t) });
    const store = { write: async () => "written", read: async () => new Uint8Array() };
    await expect(attachDropped(["/desk/notes.docx"], target, null, store)).rejects.toThrow(
      "Only pictures and PDFs can be added to a note",
    );
    expect(inserted).toBeNull();
  });

  it.each([
    ["a file after a picture is refused: the picture saved still joins", ["/desk/a.png", "/desk/b.docx"], false, 1],
    ["the note closes while its pictures are saved: nothing is inserted", ["/desk/a.png"], true, 0],
    ["the note closes, then a file is refused: the refusal shows", ["/desk/a.png", "/desk/b.docx"], true, 0],
  ])("fails when %s", async (_, paths, closes, joined) => {
    const host = new FakeHost();
    uninstall = host.install();
    host.answer("read_external_file", () => new Uint8Array([1]));
    const inserted: string[] = [];
    const target = opened({ notePath: "a.md", editable: () => true, insert: (t: string) => void inserted.push(t) });
    const store = {
      write: async () => (closes && unregister?.(), "written"),
      read: async () => new Uint8Array(),
    };
    const refused = paths.some((p) => p.endsWith(".docx"));
    await expect(attachDropped(paths, target, null, store)).rejects.toThrow(
      refused ? "Only pictures and PDFs can be added to a note" : "a.md was closed before its pictures could join it",
    );
    expect(inserted.map((t) => t.split("\n").length)).toEqual(joined === 0 ? [] : [joined]);
  });
});
