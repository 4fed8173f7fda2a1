// For tests: a small server template bundle, "Studio", whose spine holds a home note that names
// the channel and `more` further files.
export const studioTemplate = (more: { path: string; content: string }[] = []) => ({
  format: 1,
  library: { version: "1.0.0" },
  template: {
    id: "studio",
    name: "Studio",
    version: "1.0",
    kind: "modular",
    modules: { core: [], optional: [] },
    start: { read: "Home.md", prompt: "Set it up." },
  },
  spine: { version: "1", files: [{ path: "Home.md", content: "# {{vault.name}}\n" }, ...more] },
  modules: [],
  overrides: [],
  setup_questions: "",
  extras: [],
  variants: [],
  module_folders: [],
});
