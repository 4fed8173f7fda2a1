// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { markdownLanguage } from "@codemirror/lang-markdown";
import { serialiseRanges } from "./richCopy";
import { NOT_COPIED, TOO_LARGE, picturePass } from "./picturePass";
import type { PictureReader } from "./pictureReader";
import { rememberedMarkdown, startCopy } from "./lastRichCopy";
import { savePicture } from "./pictureSaving";

const copyOf = (text: string) =>
  serialiseRanges(text, markdownLanguage.parser.parse(text), [{ from: 0, to: text.length }]);

const readerOf = (files: Record<string, Uint8Array>, vault = "/v"): PictureReader =>
  Object.assign(async (source: string) => files[source] ?? null, {
    vault,
    embed: async (target: string) =>
      files["/" + target] ? { kind: "file" as const, path: target } : { kind: "missing" as const },
  });

describe("picturePass", () => {
  it("inlines each picture once through the guarded write and remembers the copy", async () => {
    const copy = copyOf("![a](a.png) ![[b.gif]] ![a](a.png) ![c](c.png)");
    const files = { "a.png": new Uint8Array([1, 2]), "/b.gif": new Uint8Array([3]) };
    const reads = vi.fn(readerOf(files));
    const reader = Object.assign(reads, { vault: "/v", embed: readerOf(files).embed });
    const write = vi.fn(async () => true);
    await picturePass(copy, startCopy(), reader, () => {}, write);
    expect(reads.mock.calls.map((c) => c[0])).toEqual(["a.png", "/b.gif", "c.png"]);
    const [text, html, expected] = write.mock.calls[0] as unknown as string[];
    expect(text).toBe("a b.gif a c");
    expect(expected).toBe(text);
    expect(html).toBe(
      '<p><img src="data:image/png;base64,AQI=" alt="a"> <img src="data:image/gif;base64,Aw==" alt="b.gif"> ' +
        '<img src="data:image/png;base64,AQI=" alt="a"> c</p>',
    );
    expect(rememberedMarkdown("a b.gif a c", "/v")).toBe(copy.markdown);
    expect(rememberedMarkdown("a b.gif a c", "/other")).toBeNull();
  });

  it.each([
    ["too large", new Uint8Array(33_554_433), async () => true, TOO_LARGE],
    ["the write failed", new Uint8Array([1]), async () => Promise.reject(new Error("no")), NOT_COPIED],
  ])("tells the user when %s", async (_name, bytes, write, message) => {
    const notify = vi.fn();
    await picturePass(copyOf("![a](a.png)"), startCopy(), readerOf({ "a.png": bytes }), notify, write);
    expect(notify.mock.calls[0][0]).toBe(message);
  });

  it("stops when a newer copy started", async () => {
    const write = vi.fn(async () => true);
    const first = startCopy();
    startCopy();
    await picturePass(copyOf("![a](a.png)"), first, readerOf({ "a.png": new Uint8Array([1]) }), () => {}, write);
    expect(write).not.toHaveBeenCalled();
  });
});

describe("savePicture", () => {
  const store = (existing: Record<string, Uint8Array> = {}) => {
    const files = { ...existing };
    return {
      files,
      write: async (path: string, bytes: Uint8Array) => (path in files ? "exists" : ((files[path] = bytes), "written")),
      read: async (path: string) => files[path],
    };
  };

  it("names the picture by its hash beside the note and takes the next name on a clash", async () => {
    const bytes = new Uint8Array([1, 2, 3]);
    const name = "039058c6f2c0cb492c533b0a4d14ef77";
    const pictures = store({ [`notes/attachments/${name}.png`]: new Uint8Array([9]) });
    expect(await savePicture(bytes, "PNG", "notes/a.md", pictures)).toEqual({ path: `attachments/${name}-2.png` });
    expect(await savePicture(bytes, "png", "notes/a.md", pictures)).toEqual({ path: `attachments/${name}-2.png` });
    expect(await savePicture(bytes, "png", "top.md", pictures)).toEqual({ path: `attachments/${name}.png` });
    expect(await savePicture(bytes, "exe", "top.md", pictures)).toEqual({
      error: "Only pictures and PDFs can be added to a note",
    });
  });
});
