import { describe, expect, it } from "vitest";
import { fencedHtml, looksLikeHtml, pasteAction } from "./pasteText";
import { picturePath } from "./pictureReader";

const forms = (plain: string, html = "", markdown: string | null = null) => ({ plain, html, markdown });

describe("pasteAction", () => {
  it.each([
    ["the note's markdown wins", forms("a", "<b>a</b>", "**a**"), true, { insert: "**a**" }],
    ["an address over a selection links it", forms(" https://e.org/x "), false, { link: "https://e.org/x" }],
    ["an address over nothing is left to the editor", forms("https://e.org/x"), true, null],
    [
      "markdown that is an address over a selection links it",
      forms("https://e.org/", "", "https://e.org/"),
      false,
      { link: "https://e.org/" },
    ],
    ["HTML source as plain text is fenced", forms("<div>hi</div>\n"), true, { insert: "```html\n<div>hi</div>\n```" }],
    ["HTML from a page becomes markdown", forms("Title", "<h1>Title</h1>"), true, { insert: "# Title" }],
    ["HTML that says the same as the text is left alone", forms("plain", "<span>plain</span>"), true, null],
  ])("%s", (_name, given, empty, expected) => expect(pasteAction(given, empty)).toEqual(expected));

  it("fences past the longest run of backticks and tells HTML from text", () => {
    expect(fencedHtml("<p>````</p>")).toBe("`````html\n<p>````</p>\n`````");
    expect(looksLikeHtml("<!doctype html><p>")).toBe(true);
    expect(looksLikeHtml("<3 you >")).toBe(false);
    expect(looksLikeHtml("a <b>c</b>")).toBe(false);
  });
});

describe("picturePath", () => {
  it.each([
    ["cat.png", "notes/a.md", "notes/cat.png"],
    ["../pics/cat%20one.png", "notes/deep/a.md", "notes/pics/cat one.png"],
    ["/top.gif", "notes/a.md", "top.gif"],
    ["cat.png", "a.md", "cat.png"],
    ["../cat.png", "a.md", null],
    ["https://e.org/a.png", "a.md", null],
    ["c:/x.png", "a.md", null],
    ["pics\\x.png", "a.md", null],
    ["x%2", "a.md", null],
    ["doc.pdf", "a.md", null],
  ])("%s from %s", (source, note, expected) => expect(picturePath(source, note)).toBe(expected));
});
