// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { TemplateBundle, TemplateModule } from "./templateBundle";
import { splitTemplate, type SplitChoice } from "./templateSplit";

const module = (id: string, folder: string): TemplateModule => ({
  id,
  name: folder,
  version: "1.0",
  folder,
  summary: folder,
  home_line: "",
  setup_questions: [],
  obsidian_settings: {},
  files: [{ path: `${folder}/${folder} Guide.md`, content: `# ${folder} of {{vault.name}}\n` }],
});

// Three modules (Clients optional), an extra folder Board and a loose extra folder Archive.
const bundle = (pattern: TemplateBundle["pattern"]): TemplateBundle => ({
  format: pattern?.channels[0]?.home ? 3 : 2,
  library: { version: "1" },
  template: {
    id: "club",
    name: "Club",
    version: "1",
    kind: "modular",
    summary: "",
    audience: "",
    jobs: [],
    modules: { core: ["people", "money"], optional: ["clients"] },
    one_line: "",
    what_you_get: [],
    start: { read: "Home.md", prompt: "Set it up." },
  },
  spine: {
    version: "1",
    files: [
      { path: "Home.md", content: "# {{vault.name}}\n" },
      { path: ".obsidian/app.json", content: "{}" },
    ],
  },
  modules: [module("people", "People"), module("money", "Money"), module("clients", "Clients")],
  overrides: [],
  setup_questions: "",
  extras: [
    { path: "Board/Board Guide.md", content: "board" },
    { path: "Board/Minutes.md", content: "minutes" },
    { path: "Archive/Old.md", content: "old" },
  ],
  variants: [],
  module_folders: ["People", "Money", "Clients"],
  pattern,
});

const apart = () =>
  bundle({
    channels: [
      { id: "team", name: "Team", summary: "", optional: false, home: false, modules: ["people"], folders: ["Board"] },
      { id: "books", name: "Books", summary: "", optional: true, home: false, modules: ["money"], folders: [] },
      { id: "sales", name: "Sales", summary: "", optional: true, home: false, modules: ["clients"], folders: [] },
    ],
    links: [],
  });

const aroundHome = () =>
  bundle({
    channels: [
      { id: "home", name: "Home", summary: "", optional: false, home: true, modules: [], folders: [] },
      { id: "money", name: "Money", summary: "", optional: false, home: false, modules: ["money"], folders: [] },
      { id: "board", name: "Board", summary: "", optional: true, home: false, modules: [], folders: ["Board"] },
    ],
    links: [],
  });

const choice = (more: Partial<SplitChoice> = {}): SplitChoice => ({
  ownerName: "Acme",
  created: "2026-12-18",
  declined: [],
  names: {},
  leaveOut: [],
  ...more,
});
const paths = (split: ReturnType<typeof splitTemplate>) =>
  Object.fromEntries(split.map((s) => [s.channel.name, s.vault.files.map((f) => f.path)]));

describe("splitting a template into several channels", () => {
  it("renders each channel apart without Home: its own folders, the first taking what no channel lists", () => {
    const split = splitTemplate(apart(), choice({ names: { books: "Accounts" } }));
    expect(paths(split)).toEqual({
      Team: [
        ".obsidian/app.json",
        "Archive/Old.md",
        "Board/Board Guide.md",
        "Board/Minutes.md",
        "Home.md",
        "People/People Guide.md",
      ],
      Accounts: [".obsidian/app.json", "Home.md", "Money/Money Guide.md"],
      Sales: [".obsidian/app.json", "Clients/Clients Guide.md", "Home.md"],
    });
    expect(split[1].vault.files.find((f) => f.path === "Money/Money Guide.md")?.content).toBe("# Money of Accounts\n");
    expect(split.map((s) => s.vault.start?.read ?? null)).toEqual(["Home.md", null, null]);
  });

  it("gives each file of a Home template to the channel owning its top folder, settings to all", () => {
    const split = splitTemplate(aroundHome(), choice({ names: { home: "Acme Home" } }));
    expect(paths(split)).toEqual({
      "Acme Home": [
        ".obsidian/app.json",
        "Archive/Old.md",
        "Clients/Clients Guide.md",
        "Home.md",
        "People/People Guide.md",
      ],
      // A channel whose one folder is named like it holds that folder's files at its top.
      Money: [".obsidian/app.json", "Money Guide.md"],
      Board: [".obsidian/app.json", "Board Guide.md", "Minutes.md"],
    });
    expect(split.map((s) => s.vault.landing)).toEqual(["Home.md", "Money Guide.md", "Board Guide.md"]);
    expect(split[0].vault.start?.read).toBe("Home.md");
    // Declining Board leaves its folder out of Home too.
    expect(paths(splitTemplate(aroundHome(), choice({ declined: ["board"] })))).toEqual({
      Home: [".obsidian/app.json", "Archive/Old.md", "Clients/Clients Guide.md", "Home.md", "People/People Guide.md"],
      Money: [".obsidian/app.json", "Money Guide.md"],
    });
  });

  it.each([
    [apart(), { declined: ["team"] }, "Team is not optional, so it cannot be left out."],
    [apart(), { declined: ["nope"] }, "The template has no channel called nope."],
    [apart(), { names: { nope: "X" } }, "The template has no channel called nope."],
    [apart(), { names: { team: " \n " } }, "Name the channel first."],
    [apart(), { names: { books: "team" } }, "Two channels are called team. Give one another name."],
    [
      apart(),
      { leaveOut: ["Clients"] },
      "Sales would have nothing in it once the folders you left out are gone. Tick them again, or leave Sales out.",
    ],
    [aroundHome(), { declined: ["home"] }, "Home cannot be left out."],
    [bundle(undefined), {}, "This template does not make several channels."],
  ] as const)("refuses %#: %s", (b, more, message) => {
    expect(() => splitTemplate(b, choice(more as Partial<SplitChoice>))).toThrow(message);
  });

  it("refuses when every channel is left out", () => {
    const b = apart();
    b.pattern!.channels[0].optional = true;
    expect(() => splitTemplate(b, choice({ declined: ["team", "books", "sales"] }))).toThrow(
      "Every channel was left out, so nothing would be made.",
    );
  });
});
