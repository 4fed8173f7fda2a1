// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { TemplateBundle, TemplateModule } from "./templateBundle";
import { renderTemplate, templateName, withoutLeftOutLinks } from "./templateRender";

const module = (id: string, folder: string, more: Partial<TemplateModule> = {}): TemplateModule => ({
  id,
  name: folder,
  version: "1.0",
  folder,
  summary: `${folder} things | more`,
  home_line: "",
  setup_questions: [],
  obsidian_settings: {},
  files: [{ path: `${folder}/${folder} Guide.md`, content: `# ${folder}\n` }],
  ...more,
});

// A spine with a home note that names every placeholder, a core People module and an optional
// Finance module, one option.
const bundle = (): TemplateBundle => ({
  format: 1,
  library: { version: "0.5" },
  template: {
    id: "studio",
    name: "Studio",
    version: "2.1",
    kind: "modular",
    summary: "",
    audience: "",
    jobs: [],
    modules: { core: ["people"], optional: ["finance"] },
    one_line: "",
    what_you_get: [],
    start: { read: "Home.md", prompt: "Set it up." },
  },
  spine: {
    version: "0.3",
    files: [
      {
        path: "Home.md",
        content: "# {{ vault.name }}\nBy {{vault.owner}} on {{vault.created}}.\n\n{{vault.modules}}\n",
      },
      { path: "About.md", content: "spine about" },
    ],
  },
  modules: [
    module("people", "People", {
      setup_questions: ["Who works here?", "Who decides?"],
      obsidian_settings: { "app.json": { a: 1 } },
    }),
    module("finance", "Finance"),
  ],
  overrides: [{ path: "About.md", content: "{{template.name}} {{template.version}}\n\n{{vault.module_versions}}" }],
  setup_questions: "# Setup\nAsk the owner what they make.",
  extras: [{ path: "Setup.md", content: "{{vault.setup_questions}}" }],
  variants: [
    {
      id: "shop",
      name: "Shop",
      question: "Do you sell things?",
      files: [{ path: "Shop/Orders.md", content: "orders" }],
    },
  ],
  module_folders: ["People", "Finance"],
});

const render = (choice: Parameters<typeof renderTemplate>[1], b = bundle()) =>
  renderTemplate(b, choice, new Date(2026, 11, 16, 9));
const fileOf = (out: ReturnType<typeof renderTemplate>, path: string) =>
  out.files.find((f) => f.path === path)?.content;

describe("rendering a template", () => {
  it("gathers the files, fills the placeholders and picks the note to open", () => {
    const out = render({ name: " Acme\nStudio ", owner: "Acme", variants: ["shop"] });
    expect(out.files.map((f) => f.path)).toEqual([
      ".obsidian/app.json",
      "About.md",
      "Finance/Finance Guide.md",
      "Home.md",
      "People/People Guide.md",
      "Setup.md",
      "Shop/Orders.md",
    ]);
    expect(out.landing).toBe("Home.md");
    expect(out.start).toEqual({ template: "studio", read: "Home.md", prompt: "Set it up." });
    expect(fileOf(out, ".obsidian/app.json")).toBe('{\n  "a": 1\n}\n');
    expect(fileOf(out, "Home.md")).toBe(
      "# Acme Studio\nBy Acme on 2026-12-16.\n\n| Folder | What it holds | Guide |\n|---|---|---|\n" +
        "| People | People things \\| more | [[People/People Guide]] |\n" +
        "| Finance | Finance things \\| more *(Optional: remove it at setup if you do not need it.)* | [[Finance/Finance Guide]] |\n",
    );
    expect(fileOf(out, "About.md")).toContain("| Template | Studio | 2.1 |\n| Library |  | 0.5 |\n| Spine |  | 0.3 |");
    expect(fileOf(out, "About.md")).toContain("| Variant | Shop |  |");
    expect(fileOf(out, "Setup.md")).toBe(
      "### Studio\nAsk the owner what they make.\n\n### Chosen when the channel was made\n" +
        "- Do you sell things? **Yes** (Shop).\n\n### Optional sections\n" +
        "- **Finance** (`Finance/`): Finance things | more Ask whether the owner wants it. If not, remove the folder and its note templates, after confirming.\n\n" +
        "### People\n1. Who works here?\n2. Who decides?",
    );
  });

  it("leaves out an optional folder with the references to it", () => {
    const b = bundle();
    b.spine.files.push({
      path: "Index.md",
      content: [
        "# Index",
        "- **Finance**: the money",
        "  kept with it",
        "- [[Finance/Budget|the budget]] for the year",
        "- [Plan](Finance/Plan.md)",
        "See [[Finance/Budget]] and [[People/People Guide]].",
        "[[Finance/A]], [[Finance/B]].",
        "## Money",
        "[[Finance/Ledger]]",
        "## People",
        "```",
        "[[Finance/Kept in code]]",
        "```",
        "",
        "",
      ].join("\n"),
    });
    const out = render({ name: "A", leaveOut: ["finance"] }, b);
    expect(out.files.some((f) => f.path.startsWith("Finance/"))).toBe(false);
    expect(fileOf(out, "Index.md")).toBe(
      "# Index\nSee Budget and [[People/People Guide]].\n## People\n```\n[[Finance/Kept in code]]\n```\n",
    );
    expect(fileOf(out, "Home.md")).not.toContain("Finance");
  });

  it.each([
    ["an empty name", { name: " \n " }, "Name the channel first."],
    [
      "a core folder left out",
      { name: "A", leaveOut: ["People"] },
      "People is not an optional folder, so it cannot be left out.",
    ],
    ["a date that is not one", { name: "A", created: "16.12.2026" }, "The date the channel was made is not a date."],
    ["an unknown option", { name: "A", variants: ["farm"] }, "The template has no option called farm."],
  ])("refuses %s", (_, choice, message) => expect(() => render(choice)).toThrow(message));

  it.each<[string, (b: TemplateBundle) => void, string]>([
    [
      "501 files",
      (b) => b.extras.push(...Array.from({ length: 495 }, (_, i) => ({ path: `N/${i}.md`, content: "" }))),
      "The template has 501 files; the most a template may have is 500.",
    ],
    [
      "a path it may not write",
      (b) => b.extras.push({ path: "../x.md", content: "" }),
      'The template tried to write "../x.md" (dot segment). Nothing was written.',
    ],
    [
      "one path twice",
      (b) => b.extras.push({ path: "home.md", content: "" }),
      "The template writes home.md twice. Nothing was written.",
    ],
    [
      "a file too large",
      (b) => b.extras.push({ path: "Big.md", content: "é".repeat(131_073) }),
      "Big.md is larger than any template file may be.",
    ],
    [
      "too much in all",
      (b) =>
        b.extras.push(...Array.from({ length: 9 }, (_, i) => ({ path: `Big${i}.md`, content: "x".repeat(250_000) }))),
      "The template is larger than any template may be.",
    ],
    [
      "a file that is also a folder",
      (b) => b.extras.push({ path: "Home.md/x.md", content: "" }),
      "The template writes Home.md as a file and as a folder (Home.md/x.md). Nothing was written.",
    ],
    [
      "placeholders it cannot fill",
      (b) => b.extras.push({ path: "X.md", content: "{{vault.colour}} {{ template.author }} {{vault.colour}}" }),
      "The template has parts this app cannot fill in: {{vault.colour}}, {{template.author}}.",
    ],
    [
      "no note",
      (b) => {
        b.spine.files = [];
        b.overrides = [];
        b.modules = [];
        b.extras = [];
      },
      "The template has no note to open.",
    ],
  ])("refuses a template with %s before writing", (_, change, message) => {
    const b = bundle();
    change(b);
    expect(() => render({ name: "A" }, b)).toThrow(message);
  });

  it("normalises names and keeps code blocks and other links as they are", () => {
    expect(templateName("a\u2028b\t\tc\u0007d")).toBe("a b c d");
    expect(templateName("x".repeat(130))).toHaveLength(120);
    expect(withoutLeftOutLinks("~~~\n[[Gone/x]]\n~~~\n[site](https://Gone/x)", ["Gone"])).toBe(
      "~~~\n[[Gone/x]]\n~~~\n[site](https://Gone/x)\n",
    );
  });
});
