// @vitest-environment node
// Merging the file's text into an open note through the bridge, over real Yjs documents: each case
// starts from a note whose file and document agree, changes one side or both, and checks the merged
// text whole; then the guards (empty and body-less files, the size limit, an unchanged hash) and
// keep-beside.
import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { NoteBridge } from "./noteBridge";
import { memoryIo } from "./testing/memoryIo";

const PATH = "a.md";
// No write runs during a case unless the case asks for one.
const config = { egestDebounceMs: 60_000, ingestDebounceMs: 60_000 };

async function agreed(text: string, more: Partial<Parameters<typeof NoteBridge.open>[1]> = {}) {
  const io = memoryIo();
  io.files.set(PATH, text);
  const bridge = await NoteBridge.open(io, {
    docId: "d",
    path: PATH,
    ingestOnOpen: false,
    ...more,
    config: { ...config, ...more.config },
  });
  return { io, bridge };
}

const replace = (bridge: NoteBridge, from: string, to: string) =>
  bridge.edit((t) => {
    const at = t.toString().indexOf(from);
    t.delete(at, from.length);
    t.insert(at, to);
  });

const bigNote = () => {
  const lines: string[] = [];
  for (let i = 0, size = 0; size < 1_048_576; i += 1) {
    lines.push(`line ${i} of the large note, with some words\n`);
    size += lines[i].length;
  }
  return lines.join("");
};

describe("three-way merges", () => {
  type Case = {
    name: string;
    base: string;
    doc?: (b: NoteBridge) => void;
    file: (base: string) => string;
    expected: string | string[];
  };
  const big = bigNote();
  const cases: Case[] = [
    {
      name: "the file changed alone",
      base: "one\ntwo\nthree\n",
      file: () => "one\n2\nthree\n",
      expected: "one\n2\nthree\n",
    },
    {
      name: "the document changed alone",
      base: "one\ntwo\nthree\n",
      doc: (b) => replace(b, "two", "TWO"),
      file: (base) => base,
      expected: "one\nTWO\nthree\n",
    },
    {
      name: "both changed apart",
      base: "one\ntwo\nthree\n",
      doc: (b) => replace(b, "one", "ONE"),
      file: () => "one\ntwo\n3\n",
      expected: "ONE\ntwo\n3\n",
    },
    {
      name: "both changed the same words",
      base: "the quick fox\n",
      doc: (b) => replace(b, "quick", "slow"),
      file: () => "the fast fox\n",
      // Concurrent inserts at one place are ordered by the writers' client ids: both are kept.
      expected: ["the slowfast fox\n", "the fastslow fox\n"],
    },
    {
      name: "a line typed here that the file added at the same place too",
      base: "one\ntwo\nthree\n",
      doc: (b) => {
        b.edit((t) => t.insert(4, "- [ ]\n"));
        replace(b, "three", "THREE");
      },
      file: () => "one\n- [ ]\ntwo\nthree\nfour\n",
      expected: "one\n- [ ]\ntwo\nTHREE\nfour\n",
    },
    {
      name: "a file replaced wholesale",
      base: "first line\nsecond line\nthird line\n",
      doc: (b) => b.edit((t) => t.insert(t.toString().indexOf("third"), "mine ")),
      file: () => "BRAND NEW\nTEXT HERE\n",
      expected: "mine \nBRAND NEW\nTEXT HERE\n",
    },
    {
      name: "an empty note typed in, its file written elsewhere",
      base: "",
      doc: (b) => b.edit((t) => t.insert(0, " typed1 ")),
      file: () => " outside\n",
      expected: [" typed1  outside\n", " outside\n typed1 "],
    },
    {
      name: "CRLF files",
      base: "a\r\nb\r\nc\r\n",
      doc: (b) => replace(b, "b", "B"),
      file: () => "a\r\nb\r\nC\r\n",
      expected: "a\r\nB\r\nC\r\n",
    },
    {
      name: "a 1 MB note",
      base: big,
      doc: (b) => replace(b, "line 10 of", "line ten of"),
      file: (base) => base.replace("line 20000 of", "line twenty thousand of"),
      expected: big.replace("line 10 of", "line ten of").replace("line 20000 of", "line twenty thousand of"),
    },
  ];

  it.each(cases)("$name", async ({ base, doc, file, expected }) => {
    const { io, bridge } = await agreed(base);
    doc?.(bridge);
    io.files.set(PATH, file(base));
    await bridge.ingestNow();
    const text = bridge.serialize();
    if (Array.isArray(expected)) expect(expected).toContain(text);
    else expect(text).toBe(expected);
    // Nothing of the merge is lost on the way to the file.
    await bridge.flushEgest();
    expect(io.files.get(PATH)).toBe(text);
    bridge.destroy();
  });

  it("saves a recovery snapshot before a rewrite and keeps the note's own text on a line of its own", async () => {
    const { io, bridge } = await agreed("first line\nsecond line\nthird line\n");
    bridge.edit((t) => t.insert(t.toString().indexOf("third"), "mine "));
    io.files.set(PATH, "BRAND NEW\nTEXT HERE\n");
    expect(await bridge.ingestNow()).toBe(true);
    expect(bridge.hasRecoverySnapshot).toBe(true);
    expect(io.reports).toContainEqual({
      tag: "ingest:keptBesideRewrite",
      message: "\u2068a.md\u2069: kept 5 character(s) the file did not have beside a rewrite of most of the note",
    });
    bridge.destroy();
  });

  it("puts own text that lands inside the file's new text on its own line", async () => {
    const { io, bridge } = await agreed("alpha beta\n");
    bridge.edit((t) => t.insert(t.length, "own\n"));
    // A new first line and a rewrite of the old one: the own line stays apart from the new text.
    io.files.set(PATH, "completely different words\n");
    await bridge.ingestNow();
    const text = bridge.serialize();
    expect(text.split("\n")).toContain("own");
    expect(text).toContain("completely different words");
    bridge.destroy();
  });

  it("takes the file's edit after a write of the document, then writes the merge", async () => {
    const { io, bridge } = await agreed("one\ntwo\n");
    replace(bridge, "one", "ONE");
    await bridge.flushEgest();
    expect(io.files.get(PATH)).toBe("ONE\ntwo\n");
    replace(bridge, "two", "TWO");
    io.files.set(PATH, "ONE\ntwo\nthree\n");
    await bridge.flushEgest();
    // The write met a changed file: the file was merged, then written.
    expect(io.files.get(PATH)).toBe("ONE\nTWO\nthree\n");
    expect(bridge.conflictsSeen).toBe(1);
    bridge.destroy();
  });
});

describe("guards", () => {
  const body = "a body of text long enough to protect. ".repeat(8);

  it("refuses a 0-byte file over any note, once per run, and takes it when truncation is allowed", async () => {
    const refused: string[] = [];
    const { io, bridge } = await agreed("x");
    io.onIngestRefused = (path) => refused.push(path);
    io.files.set(PATH, "");
    expect(await bridge.ingestNow()).toBe(false);
    expect(await bridge.ingestNow()).toBe(false);
    expect(bridge.serialize()).toBe("x");
    expect(refused).toEqual([PATH]);
    expect(io.reports).toEqual([
      { tag: "ingest:truncate", message: "\u2068a.md\u2069 is 0 bytes: refusing to clear a doc holding 1 chars" },
    ]);
    bridge.destroy();

    const allowed = await agreed("x", { config: { allowTruncateFromDisk: true } });
    allowed.io.files.set(PATH, "");
    expect(await allowed.bridge.ingestNow()).toBe(true);
    expect(allowed.bridge.serialize()).toBe("");
    allowed.bridge.destroy();
  });

  it("writes a note whose history was stored but whose first save never landed over its empty file", async () => {
    // The page went after the keys were stored and before the note's first write: its history holds
    // the text, no replica is stored, and the file is still the empty one the note was made with.
    const io = memoryIo();
    io.files.set(PATH, "");
    const typed = new Y.Doc();
    typed.getText("content").insert(0, "typed before the first save\n");
    io.doc("d").updates.push(Y.encodeStateAsUpdate(typed));
    const bridge = await NoteBridge.open(io, { docId: "d", path: PATH, config });
    await bridge.ingestNow();
    await bridge.flushEgest();
    expect(io.files.get(PATH)).toBe("typed before the first save\n");
    expect(io.reports).toEqual([]);
    bridge.destroy();
  });

  it("refuses a file of only its metadata over a long body once, then merges a normal file", async () => {
    const note = `---\ntitle: t\n---\n${body}`;
    const { io, bridge } = await agreed(note);
    io.files.set(PATH, "---\ntitle: t\n---\n");
    await bridge.ingestNow();
    await bridge.ingestNow();
    expect(io.reports.map((r) => r.message)).toEqual([
      `\u2068a.md\u2069 has no body: refusing to clear a doc holding ${note.length} chars`,
    ]);
    expect(bridge.serialize()).toBe(note);
    io.files.set(PATH, note + "more\n");
    expect(await bridge.ingestNow()).toBe(true);
    expect(bridge.serialize()).toBe(note + "more\n");
    bridge.destroy();
  });

  it("refuses a file over the size limit, reporting it once", async () => {
    const { io, bridge } = await agreed("small", { config: { maxIngestBytes: 1_048_576 } });
    io.files.set(PATH, "y".repeat(1_300_000));
    await bridge.ingestNow();
    await bridge.ingestNow();
    expect(bridge.serialize()).toBe("small");
    expect(io.reports).toEqual([
      { tag: "ingest:oversize", message: "\u2068a.md\u2069 is 1.2 MB (> 1 MB): refusing to ingest it" },
    ]);
    bridge.destroy();
  });

  it("changes nothing for the text it last wrote, and reports an unreadable file", async () => {
    const { io, bridge } = await agreed("same");
    expect(await bridge.ingestNow()).toBe(false);
    io.files.delete(PATH);
    expect(await bridge.ingestNow()).toBe(false);
    expect(bridge.lastIngestUnreadable()).toBe(true);
    expect(io.reports.map((r) => r.tag)).toEqual(["ingest:readFile"]);
    bridge.destroy();
  });
});

describe("keep-beside", () => {
  async function filled(fileText: string, serverText: string) {
    const { io, bridge } = await agreed(fileText, { seedFromFile: false });
    const server = new Y.Doc();
    server.getText("content").insert(0, serverText);
    bridge.applyRemote(Y.encodeStateAsUpdate(server));
    await bridge.takeFileKept();
    return { io, bridge };
  }

  it("uses the note's line endings when the copy differs only in them", async () => {
    const { io, bridge } = await filled("a\r\nb\r\n", "a\nb\n");
    expect(bridge.serialize()).toBe("a\nb\n");
    expect(io.reports).toEqual([
      {
        tag: "cold:keepBoth",
        message:
          "\u2068a.md\u2069: a copy with no history here differed from the channel's only in line endings; the channel's are used",
      },
    ]);
    bridge.destroy();
  });

  it("keeps both texts and counts the lines kept twice; later ingests only add", async () => {
    const { io, bridge } = await filled("a\nlocal\n", "a\nserver\n");
    expect(bridge.serialize()).toBe("a\nserver\nlocal\n");
    expect(io.reports.map((r) => r.message)).toEqual([
      "\u2068a.md\u2069: a copy with no history here differed from the channel's; kept both texts, 1 changed line(s) in both versions, one after the other; nothing deleted",
    ]);
    // Until the file is written, a file that lacks the kept text cannot take it away.
    io.files.set(PATH, "a\n");
    await bridge.ingestNow();
    expect(bridge.serialize()).toBe("a\nserver\nlocal\n");
    await bridge.flushEgest();
    expect(io.files.get(PATH)).toBe("a\nserver\nlocal\n");
    bridge.destroy();
  });
});
