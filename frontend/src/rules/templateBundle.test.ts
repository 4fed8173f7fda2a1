// @vitest-environment node
import { describe, expect, it } from "vitest";
import { readTemplateBundle, TemplateError } from "./templateBundle";

type Bundle = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

const note = (path: string) => ({ path, content: `# ${path}` });
// A small format 1 bundle with one module, one variant and extras that make the folder Ideas.
const bundle = (): Bundle => ({
  format: 1,
  library: { version: "0.5.0" },
  template: {
    id: "t",
    name: "T",
    version: "1.0.0",
    kind: "modular",
    modules: { core: ["people"], optional: ["money"] },
    start: { read: "Getting Started.md", prompt: "Help me set this up." },
  },
  spine: { version: "0.3.0", files: [note("Getting Started.md")] },
  modules: [
    {
      id: "people",
      name: "People",
      version: "1",
      folder: "People",
      summary: "s",
      home_line: "h",
      setup_questions: ["Who?"],
      obsidian_settings: { "app.json": { a: 1 } },
      files: [note("People/P.md")],
    },
  ],
  overrides: [],
  setup_questions: "Q",
  extras: [note("Ideas/I.md"), note("ideas/i.md"), note("Top.md")],
  variants: [{ id: "v", name: "V", question: "?", files: [] }],
  module_folders: ["People"],
});
// A format 3 bundle: Home first, then channels holding a module or an extra folder.
const withPattern = (channels: Bundle[], links: Bundle[] = []): Bundle => ({
  ...bundle(),
  format: 3,
  pattern: { channels, links },
});
const channel = (id: string, more: Bundle = {}) => ({
  id,
  name: id,
  summary: "",
  optional: false,
  modules: [],
  folders: [],
  ...more,
});
const home = channel("home", { home: true });

function refusal(value: unknown, size = 100): string | undefined {
  try {
    readTemplateBundle(value, size);
    return undefined;
  } catch (error) {
    expect(error).toBeInstanceOf(TemplateError);
    return (error as Error).message;
  }
}
const changed = (change: (b: Bundle) => void) => {
  const b = bundle();
  change(b);
  return b;
};

describe("readTemplateBundle", () => {
  it("answers a normalised bundle with the template's optional fields filled in", () => {
    const read = readTemplateBundle(bundle(), 100);
    expect(Object.keys(read)).toEqual([
      "format",
      "library",
      "template",
      "spine",
      "modules",
      "overrides",
      "setup_questions",
      "extras",
      "variants",
      "module_folders",
    ]);
    expect(read.template).toMatchObject({ summary: "", audience: "", jobs: [], one_line: "", what_you_get: [] });
    expect(read.template.start).toEqual({ read: "Getting Started.md", prompt: "Help me set this up." });
    expect(
      readTemplateBundle(
        changed((b) => delete b.template.start),
        100,
      ).template,
    ).not.toHaveProperty("start");
  });

  it("refuses a bundle larger than the limit before looking at it", () => {
    expect(refusal(null, 2_097_153)).toBe("the template is larger than any template may be");
    expect(refusal(bundle(), 2_097_152)).toBeUndefined();
  });

  it.each([
    ["an array", () => [], "not a template this app can read"],
    ["format 4", () => changed((b) => (b.format = 4)), "not a template this app can read"],
    ["format 1 with a pattern", () => ({ ...bundle(), pattern: {} }), "not a template this app can read"],
    ["format 2 without one", () => changed((b) => (b.format = 2)), "not a template this app can read"],
    ["no version", () => changed((b) => delete b.template.version), "the template has no id, name or version"],
    ["no modules record", () => changed((b) => delete b.template.modules), "the template has no id, name or version"],
    ["another kind", () => changed((b) => (b.template.kind = "flat")), "this kind of template is not supported yet"],
    [
      "modules not lists",
      () => changed((b) => (b.template.modules.core = "x")),
      "the template's modules are not lists",
    ],
    ["no library", () => changed((b) => (b.library = { version: 5 })), "no library version"],
    ["no spine", () => changed((b) => delete b.spine), "no spine"],
    ["variants missing", () => changed((b) => delete b.variants), "no modules or variants"],
    ["module folders", () => changed((b) => (b.module_folders = [1])), "no setup questions or module folders"],
    ["a module", () => changed((b) => delete b.modules[0].home_line), "module 0 is not a module"],
    [
      "a setting",
      () => changed((b) => (b.modules[0].obsidian_settings["app.json"] = [])),
      "module people: setting app.json is not an object",
    ],
    ["module files", () => changed((b) => (b.modules[0].files = {})), "module people: not a list of files"],
    ["a variant", () => changed((b) => (b.variants = [{ id: "v" }])), "variant 0 is not a variant"],
    ["variant file", () => changed((b) => (b.variants[0].files = [{ path: 1 }])), "variant v[0]: not a file"],
    [
      "first step through ..",
      () => changed((b) => (b.template.start.read = "Setup/../x.md")),
      "the template's first step is not a note and a prompt",
    ],
    [
      "first step not a note",
      () => changed((b) => (b.template.start.read = "Top.txt")),
      "the template's first step is not a note and a prompt",
    ],
    [
      "a prompt of 1,001 characters",
      () => changed((b) => (b.template.start.prompt = "x".repeat(1001))),
      "the template's first step is not a note and a prompt",
    ],
    [
      "a blank prompt",
      () => changed((b) => (b.template.start.prompt = " \u00a0")),
      "the template's first step is not a note and a prompt",
    ],
    ["spine files", () => changed((b) => (b.spine.files = null)), "spine: not a list of files"],
    ["an override", () => changed((b) => (b.overrides = [note("a.md"), "b"])), "overrides[1]: not a file"],
    ["an extra", () => changed((b) => b.extras.push({ path: "x.md" })), "extras[3]: not a file"],
  ])("refuses %s", (_, make, message) => {
    expect(refusal(make())).toBe(message);
  });

  it("accepts a prompt of 1,000 characters", () => {
    expect(refusal(changed((b) => (b.template.start.prompt = "x".repeat(1000))))).toBeUndefined();
  });
});

describe("workspace patterns", () => {
  it("reads a format 3 pattern with Home marked and format 2 without", () => {
    const three = readTemplateBundle(
      withPattern(
        [home, channel("crew", { modules: ["people"] }), channel("ideas", { folders: ["Ideas"] })],
        [{ from: "crew", to: "ideas" }],
      ),
      100,
    );
    expect(three.format).toBe(3);
    expect(three.pattern!.channels.map((c) => [c.id, c.home])).toEqual([
      ["home", true],
      ["crew", false],
      ["ideas", false],
    ]);
    const two = readTemplateBundle({ ...withPattern([channel("crew", { modules: ["people"] })]), format: 2 }, 100);
    expect([two.format, two.pattern!.channels[0].home]).toEqual([2, false]);
  });

  const crew = channel("crew", { modules: ["people"] });
  it.each([
    ["no channels", () => withPattern([]), "the template's channels are not a list"],
    [
      "a channel without optional",
      () => withPattern([home, { ...crew, optional: "no" }]),
      "channel 1 is not a channel",
    ],
    ["an id", () => withPattern([home, { ...crew, id: "Crew" }]), "channel 1 has an id that is not a plain id"],
    ["a name", () => withPattern([home, { ...crew, name: " " }]), "channel crew: the name must be 1 to 120 characters"],
    [
      "a summary",
      () => withPattern([home, { ...crew, summary: "s".repeat(301) }]),
      "channel crew: the summary is too long",
    ],
    ["Home missing", () => withPattern([crew, home]), "the template's channels do not start with Home"],
    ["a second Home", () => withPattern([home, { ...crew, home: true }]), "channel crew is not where Home goes"],
    [
      "Home holding",
      () => withPattern([{ ...home, folders: ["Ideas"] }]),
      "Home holds a module or a folder of its own",
    ],
    ["an empty channel", () => withPattern([home, channel("crew")]), "channel crew holds nothing"],
    [
      "an unknown module",
      () => withPattern([home, channel("crew", { modules: ["cats"] })]),
      "channel crew names module cats, which the template does not have",
    ],
    ["a module twice", () => withPattern([home, crew, { ...crew, id: "more" }]), "module people is in two channels"],
    [
      "a folder not made",
      () => withPattern([home, channel("crew", { folders: ["Top.md"] })]),
      'channel crew names folder "Top.md", which the template does not make',
    ],
    [
      "one folder in two cases",
      () => withPattern([home, channel("a", { folders: ["Ideas"] }), channel("b", { folders: ["ideas"] })]),
      "folder ideas is in two channels",
    ],
    [
      "one id twice",
      () => withPattern([home, crew, channel("crew", { folders: ["Ideas"] })]),
      "two channels have one id",
    ],
    [
      "a link elsewhere",
      () => withPattern([home, crew], [{ from: "crew", to: "x" }]),
      "link 0 is not a link between two of its channels",
    ],
    [
      "a link to itself",
      () => withPattern([home, crew], [{ from: "crew", to: "crew" }]),
      "link 0 is from a channel to itself",
    ],
    [
      "a link twice",
      () =>
        withPattern(
          [home, crew],
          [
            { from: "home", to: "crew" },
            { from: "crew", to: "home" },
            { from: "home", to: "crew" },
          ],
        ),
      "link 2 repeats an earlier one",
    ],
  ])("refuses %s", (_, make, message) => {
    expect(refusal(make())).toBe(message);
  });
});
