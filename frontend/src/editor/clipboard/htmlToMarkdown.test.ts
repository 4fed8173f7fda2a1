import { describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { htmlToMarkdown } from "./htmlToMarkdown";

// The table of paste cases the browser suite reads too.
const { cases } = JSON.parse(
  readFileSync(join(__dirname, "../../../../tests/e2e/clipboard_paste_cases.json"), "utf8"),
) as { cases: { name: string; html: string; markdown: string }[] };

describe("htmlToMarkdown", () => {
  it.each(cases)("$name", ({ html, markdown }) => expect(htmlToMarkdown(html)).toBe(markdown));
});
