// @vitest-environment node
import { describe, expect, it } from "vitest";
import { markdownLanguage } from "@codemirror/lang-markdown";
import { rangesInsideCode, serialiseRanges } from "./richCopy";

const copy = (text: string, from = 0, to = text.length) =>
  serialiseRanges(
    text,
    markdownLanguage.parser.parse(text),
    [{ from, to }],
    "\n",
    text.startsWith("---\n") ? text.indexOf("body") : 0,
  );

describe("serialiseRanges", () => {
  it.each([
    ["# Title *it*", "<h1>Title <em>it</em></h1>", "Title it"],
    [
      "a **b** ~~c~~ `x<y` &amp; \\* [site](https://e.org/) [bad](javascript:x)",
      '<p>a <strong>b</strong> <s>c</s> <code>x&lt;y</code> &amp; * <a href="https://e.org/">site</a> bad</p>',
      "a b c x<y & * site bad",
    ],
    ["see [[Folder/Note#Part|]] and [[Other|shown]]", "<p>see Note and shown</p>", "see Note and shown"],
    [
      "- one\n- [x] done\n\n3. three\n4. four",
      '<ul><li>one</li><li>☑ done</li></ul><ol start="3"><li>three</li><li>four</li></ol>',
      "• one\n☑ done\n\n3. three\n4. four",
    ],
    ["- a\n  - b", "<ul><li>a<ul><li>b</li></ul></li></ul>", "• a\n    • b"],
    [
      "> [!tip] Keep it\n> short text",
      "<blockquote><p><strong>Keep it</strong></p><p>short text</p></blockquote>",
      "Keep it\nshort text",
    ],
    [
      "> [!warning]\n> careful",
      "<blockquote><p><strong>Warning</strong></p><p>careful</p></blockquote>",
      "Warning\ncareful",
    ],
    ["```js\nlet a = 1 < 2;\n```", "<pre><code>let a = 1 &lt; 2;</code></pre>", "let a = 1 < 2;"],
    ["---", "<hr>", "\u2500".repeat(8)],
    [
      "| a | b |\n| --- | --- |\n| 1 | **2** |",
      '<table border="1" cellpadding="4" style="border-collapse:collapse"><thead><tr><th style="border:1px solid #999;padding:4px 8px;vertical-align:top">a</th><th style="border:1px solid #999;padding:4px 8px;vertical-align:top">b</th></tr></thead><tbody><tr><td style="border:1px solid #999;padding:4px 8px;vertical-align:top">1</td><td style="border:1px solid #999;padding:4px 8px;vertical-align:top"><strong>2</strong></td></tr></tbody></table>',
      "a\tb\n1\t2",
    ],
    ["<div>hi<br>there<script>x()</script></div>", "<p>hi<br>there</p>", "hi\nthere"],
    ["---\ntitle: x\n---\nbody", "<p>body</p>", "body"],
  ])("%j", (text, html, plain) => {
    const result = copy(text);
    expect(result.html).toBe(html);
    expect(result.plain).toBe(plain);
  });

  it("puts picture tokens in the template and the shown text in the HTML", () => {
    const text = "![cat](pics/cat.png) ![[dog.jpg|Dog]] ![web](https://e.org/a.png) ![vec](https://e.org/a.svg)";
    const result = copy(text);
    expect(result.pictures.map((p) => [p.src, p.shown, p.embed])).toEqual([
      ["pics/cat.png", "cat", false],
      ["dog.jpg", "Dog", true],
    ]);
    expect(result.template).toBe(
      `<p>${result.pictures[0].token} ${result.pictures[1].token} <img src="https://e.org/a.png" alt="web"> vec</p>`,
    );
    expect(result.html).toBe('<p>cat Dog <img src="https://e.org/a.png" alt="web"> vec</p>');
    expect(result.markdown).toBe(text);
  });

  it("cuts a range to the selection and knows a selection inside code", () => {
    const text = "first words here\n\n```\ncode line\n```";
    expect(copy(text, 6, 11).plain).toBe("words");
    const tree = markdownLanguage.parser.parse(text);
    const inCode = text.indexOf("code line");
    expect(rangesInsideCode(tree, [{ from: inCode, to: inCode + 4 }])).toBe(true);
    expect(rangesInsideCode(tree, [{ from: 0, to: inCode + 4 }])).toBe(false);
  });
});
