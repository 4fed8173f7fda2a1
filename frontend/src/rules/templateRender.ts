/**
 * Rendering a template bundle into a new channel's first files: the optional folders left out,
 * the chosen options added, the placeholders filled, links into left-out folders taken out, the
 * whole checked against the template limits before anything is written. Answers the files sorted
 * by path, the note to open first and the start record; throws a `TemplateError` whose message is
 * the sentence shown to the user.
 */
import {
  TemplateError,
  templateLimits,
  type TemplateBundle,
  type TemplateFile,
  type TemplateModule,
} from "./templateBundle";
import { fileFolderClash, pathFoldKey, templatePathProblem } from "./templatePath";

export interface TemplateChoice {
  /** The channel's name. */
  name: string;
  /** The owning workspace's name; "you" when there is none. */
  owner?: string;
  /** The day the channel is made, YYYY-MM-DD; today (local) when not given. */
  created?: string;
  /** The ids of the options chosen. */
  variants?: string[];
  /** The optional folders left out. */
  leaveOut?: string[];
  /**
   * Folders of the template that this channel does not hold, whatever their kind (another
   * channel's, when a template makes several): left out as the optional ones are, unchecked.
   */
  absent?: string[];
}

export interface RenderedTemplate {
  files: TemplateFile[];
  /** The note to open first. */
  landing: string;
  /** Present when the template's start note is among the files. */
  start?: { template: string; read: string; prompt: string };
}

const NAME_LIMIT = 120;

/** Control characters and line separators as spaces, runs of white space as one, at most 120. */
export function templateName(text: string): string {
  // eslint-disable-next-line no-control-regex
  const spaced = text.replace(/[\u0000-\u001f\u007f\u0085\u2028\u2029]/g, " ").replace(/\s+/g, " ");
  return spaced.trim().slice(0, NAME_LIMIT).trim();
}

function localDay(now: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}

const isMarkdown = (path: string) => path.toLowerCase().endsWith(".md");
const insideFolder = (path: string, folders: string[]) =>
  folders.some((folder) => pathFoldKey(path).startsWith(`${pathFoldKey(folder)}/`));

// ---- links into left-out folders ----

const WIKI_LINK = /!?\[\[([^\]|#]*)(#[^\]|]*)?(?:\|([^\]]*))?\]\]/g;
const MD_LINK = /!?\[([^\]]*)\]\(([^)\s]*)(?:\s+"[^"]*")?\)/g;

function decoded(target: string): string {
  try {
    return decodeURIComponent(target);
  } catch {
    return target;
  }
}

interface FoundLink {
  index: number;
  length: number;
  label: string;
  gone: boolean;
}

function linksIn(line: string, leftOut: string[]): FoundLink[] {
  const found: FoundLink[] = [];
  for (const m of line.matchAll(WIKI_LINK)) {
    const target = m[1].trim();
    const last = target.split("/").pop() ?? target;
    found.push({
      index: m.index,
      length: m[0].length,
      label: m[3]?.trim() || last,
      gone: insideFolder(target, leftOut),
    });
  }
  for (const m of line.matchAll(MD_LINK)) {
    const target = decoded(m[2]).replace(/^\.\//, "");
    const external = /^[a-z][a-z0-9+.-]*:/i.test(target);
    found.push({ index: m.index, length: m[0].length, label: m[1], gone: !external && insideFolder(target, leftOut) });
  }
  return found.sort((a, b) => a.index - b.index);
}

const LIST_ITEM = /^(\s*)(?:[-*+]|\d+[.)])\s+/;
const HEADING = /^#{1,6}\s/;
const FENCE = /^\s*(```|~~~)/;

function boldEntryFolder(line: string): string | undefined {
  const m = /^\s*[-*+]\s+\*\*([^*]+)\*\*/.exec(line);
  return m ? m[1].trim().replace(/\/$/, "") : undefined;
}

/**
 * Takes links into `leftOut` folders out of a markdown text: a bold list entry naming such a folder
 * goes with its indented lines, a list line whose first link points there goes, a line of nothing
 * but such links and punctuation goes, any other such link becomes its label; a heading left with
 * nothing under it goes; code blocks stay as they are. The text ends with one newline.
 */
export function withoutLeftOutLinks(text: string, leftOut: string[]): string {
  const lines = text.split(/\r?\n/);
  const kept: { line: string; heading: boolean; lostContent: boolean }[] = [];
  const folded = new Set(leftOut.map(pathFoldKey));
  let fence: string | null = null;
  let dropIndentedAfter: number | null = null;
  for (const line of lines) {
    const fenceMark = FENCE.exec(line)?.[1];
    if (fence !== null || fenceMark) {
      if (fence === null) fence = fenceMark!;
      else if (fenceMark === fence) fence = null;
      dropIndentedAfter = null;
      kept.push({ line, heading: false, lostContent: false });
      continue;
    }
    if (dropIndentedAfter !== null) {
      const indent = /^(\s*)/.exec(line)![1].length;
      if (line.trim() !== "" && indent > dropIndentedAfter) {
        kept.push({ line: "", heading: false, lostContent: true });
        continue;
      }
      dropIndentedAfter = null;
    }
    const bold = boldEntryFolder(line);
    if (bold !== undefined && folded.has(pathFoldKey(bold))) {
      dropIndentedAfter = LIST_ITEM.exec(line)![1].length;
      kept.push({ line: "", heading: false, lostContent: true });
      continue;
    }
    const links = linksIn(line, leftOut);
    if (links.some((l) => l.gone)) {
      const listItem = LIST_ITEM.exec(line);
      let rest = line;
      for (const l of [...links].reverse()) if (l.gone) rest = rest.slice(0, l.index) + rest.slice(l.index + l.length);
      const onlyGoneLinks = links.every((l) => l.gone) && !/[\p{L}\p{N}]/u.test(rest.replace(LIST_ITEM, ""));
      if ((listItem && links[0].gone) || onlyGoneLinks) {
        kept.push({ line: "", heading: false, lostContent: true });
        continue;
      }
      let out = line;
      for (const l of [...links].reverse())
        if (l.gone) out = out.slice(0, l.index) + l.label + out.slice(l.index + l.length);
      kept.push({ line: out, heading: HEADING.test(out), lostContent: false });
      continue;
    }
    kept.push({ line, heading: HEADING.test(line), lostContent: false });
  }
  // A heading whose section lost lines and has nothing left goes with it.
  const out: string[] = [];
  for (let i = 0; i < kept.length; i += 1) {
    const entry = kept[i];
    if (entry.heading) {
      let lost = false;
      let left = false;
      for (let j = i + 1; j < kept.length && !kept[j].heading; j += 1) {
        if (kept[j].lostContent) lost = true;
        else if (kept[j].line.trim() !== "") left = true;
      }
      if (lost && !left) continue;
    }
    if (entry.lostContent) continue;
    out.push(entry.line);
  }
  return `${out.join("\n").replace(/\n+$/, "")}\n`;
}

// ---- placeholders ----

const PLACEHOLDER = /\{\{\s*((?:vault|template)\.[^}\s]*)\s*\}\}/g;
const cell = (text: string) => text.replace(/\|/g, "\\|");

function modulesTable(modules: TemplateModule[], optional: Set<string>): string {
  if (modules.length === 0) return "*No folders beyond the essentials yet. Add them as you need them.*";
  const rows = modules.map((m) => {
    const guide = `${m.folder}/${m.folder} Guide.md`;
    const link = m.files.some((f) => f.path === guide) ? `[[${m.folder}/${m.folder} Guide]]` : "";
    const note = optional.has(m.id) ? " *(Optional: remove it at setup if you do not need it.)*" : "";
    return `| ${cell(m.folder)} | ${cell(m.summary + note)} | ${cell(link)} |`;
  });
  return ["| Folder | What it holds | Guide |", "|---|---|---|", ...rows].join("\n");
}

function setupQuestions(
  bundle: TemplateBundle,
  modules: TemplateModule[],
  chosen: Set<string>,
  optional: Set<string>,
): string {
  const own = bundle.setup_questions.split(/\r?\n/);
  if (own.length > 0 && HEADING.test(own[0])) own.shift();
  const parts = [`### ${bundle.template.name}\n${own.join("\n").trim()}`.trim()];
  if (bundle.variants.length > 0) {
    const lines = bundle.variants.map((v) => `- ${v.question} **${chosen.has(v.id) ? "Yes" : "No"}** (${v.name}).`);
    parts.push(["### Chosen when the channel was made", ...lines].join("\n"));
  }
  const optionalModules = modules.filter((m) => optional.has(m.id));
  if (optionalModules.length > 0) {
    const lines = optionalModules.map(
      (m) =>
        `- **${m.name}** (\`${m.folder}/\`): ${m.summary} Ask whether the owner wants it. If not, remove the folder and its note templates, after confirming.`,
    );
    parts.push(["### Optional sections", ...lines].join("\n"));
  }
  for (const m of modules) {
    if (m.setup_questions.length === 0) continue;
    parts.push([`### ${m.name}`, ...m.setup_questions.map((q, i) => `${i + 1}. ${q}`)].join("\n"));
  }
  return parts.join("\n\n");
}

function moduleVersions(bundle: TemplateBundle, modules: TemplateModule[], chosen: Set<string>): string {
  const rows = [
    `| Template | ${cell(bundle.template.name)} | ${cell(bundle.template.version)} |`,
    `| Library |  | ${cell(bundle.library.version)} |`,
    `| Spine |  | ${cell(bundle.spine.version)} |`,
    ...modules.map((m) => `| Module | ${cell(m.name)} | ${cell(m.version)} |`),
    ...bundle.variants.filter((v) => chosen.has(v.id)).map((v) => `| Variant | ${cell(v.name)} |  |`),
  ];
  return ["| Part | Name | Version |", "|---|---|---|", ...rows].join("\n");
}

// ---- the whole ----

function byteLength(text: string): number {
  return new TextEncoder().encode(text).length;
}

function checkFiles(files: TemplateFile[]): void {
  if (files.length > templateLimits.files) {
    throw new TemplateError(
      `The template has ${files.length} files; the most a template may have is ${templateLimits.files}.`,
    );
  }
  const seen = new Set<string>();
  let total = 0;
  for (const file of files) {
    const problem = templatePathProblem(file.path);
    if (problem)
      throw new TemplateError(
        `The template tried to write ${JSON.stringify(file.path)} (${problem}). Nothing was written.`,
      );
    const key = pathFoldKey(file.path);
    if (seen.has(key)) throw new TemplateError(`The template writes ${file.path} twice. Nothing was written.`);
    seen.add(key);
    const bytes = byteLength(file.content);
    if (bytes > templateLimits.fileBytes)
      throw new TemplateError(`${file.path} is larger than any template file may be.`);
    total += bytes;
  }
  if (total > templateLimits.bundleBytes) throw new TemplateError("The template is larger than any template may be.");
  const clash = fileFolderClash(files.map((f) => f.path));
  if (clash) {
    throw new TemplateError(
      `The template writes ${clash[0]} as a file and as a folder (${clash[1]}). Nothing was written.`,
    );
  }
}

/** The first files of a channel made from `bundle` as `choice` asks; throws a `TemplateError`. */
export function renderTemplate(
  bundle: TemplateBundle,
  choice: TemplateChoice,
  now: Date = new Date(),
): RenderedTemplate {
  const optional = new Set(bundle.template.modules.optional);
  const optionalFolders = new Map(
    bundle.modules.filter((m) => optional.has(m.id)).map((m) => [pathFoldKey(m.folder), m]),
  );
  const leftOut = choice.leaveOut ?? [];
  for (const folder of leftOut) {
    if (!optionalFolders.has(pathFoldKey(folder))) {
      throw new TemplateError(`${folder} is not an optional folder, so it cannot be left out.`);
    }
  }
  const absent = new Set((choice.absent ?? []).map(pathFoldKey));
  const goneIds = new Set([
    ...leftOut.map((folder) => optionalFolders.get(pathFoldKey(folder))!.id),
    ...bundle.modules.filter((m) => absent.has(pathFoldKey(m.folder))).map((m) => m.id),
  ]);
  const modules = bundle.modules.filter((m) => !goneIds.has(m.id));
  const gone = [...leftOut, ...(choice.absent ?? [])];

  const name = templateName(choice.name);
  if (name === "") throw new TemplateError("Name the channel first.");
  const owner = templateName(choice.owner ?? "") || "you";
  const created = choice.created ?? localDay(now);
  if (!/^\d{4}-\d{2}-\d{2}$/.test(created)) throw new TemplateError("The date the channel was made is not a date.");
  const chosen = new Set(choice.variants ?? []);
  for (const id of chosen) {
    if (!bundle.variants.some((v) => v.id === id)) throw new TemplateError(`The template has no option called ${id}.`);
  }

  const overridden = new Set(bundle.overrides.map((f) => pathFoldKey(f.path)));
  const settings = modules.flatMap((m) =>
    Object.entries(m.obsidian_settings).map(([file, value]) => ({
      path: `.obsidian/${file}`,
      content: `${JSON.stringify(value, null, 2)}\n`,
    })),
  );
  const files = [
    ...bundle.spine.files.filter((f) => !overridden.has(pathFoldKey(f.path))),
    ...bundle.overrides,
    ...modules.flatMap((m) => m.files),
    ...bundle.extras,
    ...bundle.variants.filter((v) => chosen.has(v.id)).flatMap((v) => v.files),
    ...settings,
  ].filter((f) => !insideFolder(f.path, gone));
  checkFiles(files);

  const values: Record<string, string> = {
    "vault.name": name,
    "vault.owner": owner,
    "vault.created": created,
    "template.name": bundle.template.name,
    "template.version": bundle.template.version,
    "vault.modules": modulesTable(modules, optional),
    "vault.setup_questions": withoutLeftOutLinks(setupQuestions(bundle, modules, chosen, optional), gone).trimEnd(),
    "vault.module_versions": moduleVersions(bundle, modules, chosen),
  };
  const unknown: string[] = [];
  for (const file of files) {
    for (const m of file.content.matchAll(PLACEHOLDER)) {
      const written = `{{${m[1]}}}`;
      if (!(m[1] in values) && !unknown.includes(written)) unknown.push(written);
    }
  }
  if (unknown.length > 0)
    throw new TemplateError(`The template has parts this app cannot fill in: ${unknown.join(", ")}.`);

  const rendered = files
    .map((file) => {
      const filled = file.content.replace(PLACEHOLDER, (_, key: string) => values[key]);
      const content = gone.length > 0 && isMarkdown(file.path) ? withoutLeftOutLinks(filled, gone) : filled;
      return { path: file.path, content };
    })
    .sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));

  const paths = new Set(rendered.map((f) => f.path));
  const landing =
    ["Home.md", "Getting Started.md"].find((p) => paths.has(p)) ?? rendered.find((f) => isMarkdown(f.path))?.path;
  if (landing === undefined) throw new TemplateError("The template has no note to open.");
  const start = bundle.template.start;
  return {
    files: rendered,
    landing,
    ...(start && paths.has(start.read)
      ? { start: { template: bundle.template.id, read: start.read, prompt: start.prompt } }
      : {}),
  };
}
