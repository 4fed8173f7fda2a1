// The reader of template bundles: one JSON document describing a ready-made channel (a spine of
// notes every channel gets, modules to choose from, variants, extras) and, in formats 2 and 3, a
// workspace pattern of several channels. Carried packs and the sync server's templates both pass
// through `readTemplateBundle`, which answers a normalised bundle or throws a `TemplateError` at
// the first refusal. Nothing is written here.
import { hasControlCharacter, pathFoldKey, templatePathProblem } from "./templatePath";

export const templateLimits = { fileBytes: 262_144, bundleBytes: 2_097_152, files: 500 } as const;
const promptMaxLength = 1_000;

export class TemplateError extends Error {
  override name = "TemplateError";
}

export interface TemplateFile {
  path: string;
  content: string;
}
export interface TemplateModule {
  id: string;
  name: string;
  version: string;
  folder: string;
  summary: string;
  home_line: string;
  setup_questions: string[];
  obsidian_settings: Record<string, Record<string, unknown>>;
  files: TemplateFile[];
}
interface TemplateVariant {
  id: string;
  name: string;
  question: string;
  files: TemplateFile[];
}
interface PatternChannel {
  id: string;
  name: string;
  summary: string;
  optional: boolean;
  home: boolean;
  modules: string[];
  folders: string[];
}
interface TemplatePattern {
  channels: PatternChannel[];
  links: { from: string; to: string }[];
}
export interface TemplateBundle {
  format: 1 | 2 | 3;
  library: { version: string };
  template: {
    id: string;
    name: string;
    version: string;
    kind: "modular";
    summary: string;
    audience: string;
    jobs: string[];
    modules: { core: string[]; optional: string[] };
    one_line: string;
    what_you_get: string[];
    start?: { read: string; prompt: string };
  };
  spine: { version: string; files: TemplateFile[] };
  modules: TemplateModule[];
  overrides: TemplateFile[];
  setup_questions: string;
  extras: TemplateFile[];
  variants: TemplateVariant[];
  module_folders: string[];
  pattern?: TemplatePattern;
}

type Value = Record<string, unknown>;
const isObject = (value: unknown): value is Value =>
  value !== null && typeof value === "object" && !Array.isArray(value);
const isString = (value: unknown): value is string => typeof value === "string";
const isStringList = (value: unknown): value is string[] => Array.isArray(value) && value.every(isString);
const hasStrings = (value: Value, keys: string[]) => keys.every((key) => isString(value[key]));
const refuse = (message: string): never => {
  throw new TemplateError(message);
};

function readFiles(value: unknown, name: string): TemplateFile[] {
  if (!Array.isArray(value)) refuse(`${name}: not a list of files`);
  return (value as unknown[]).map((item, i) => {
    if (!isObject(item) || !hasStrings(item, ["path", "content"])) refuse(`${name}[${i}]: not a file`);
    const file = item as Value;
    return { path: file.path as string, content: file.content as string };
  });
}

function readModule(value: unknown, i: number): TemplateModule {
  const fields = ["id", "name", "version", "folder", "summary", "home_line"];
  if (
    !isObject(value) ||
    !hasStrings(value, fields) ||
    !isStringList(value.setup_questions) ||
    !isObject(value.obsidian_settings)
  ) {
    return refuse(`module ${i} is not a module`);
  }
  const id = value.id as string;
  const settings = value.obsidian_settings as Value;
  for (const [name, setting] of Object.entries(settings)) {
    if (!isObject(setting)) refuse(`module ${id}: setting ${name} is not an object`);
  }
  return {
    id,
    name: value.name as string,
    version: value.version as string,
    folder: value.folder as string,
    summary: value.summary as string,
    home_line: value.home_line as string,
    setup_questions: [...value.setup_questions],
    obsidian_settings: settings as Record<string, Record<string, unknown>>,
    files: readFiles(value.files, `module ${id}`),
  };
}

function readVariant(value: unknown, i: number): TemplateVariant {
  if (!isObject(value) || !hasStrings(value, ["id", "name", "question"]))
    return refuse(`variant ${i} is not a variant`);
  const id = value.id as string;
  return {
    id,
    name: value.name as string,
    question: value.question as string,
    files: readFiles(value.files, `variant ${id}`),
  };
}

function readStart(value: unknown): { read: string; prompt: string } {
  const refused = "the template's first step is not a note and a prompt";
  if (!isObject(value)) return refuse(refused);
  const { read, prompt } = value;
  if (!isString(read) || !read.endsWith(".md") || templatePathProblem(read) !== undefined) return refuse(refused);
  if (!isString(prompt) || prompt.trim() === "" || prompt.length > promptMaxLength || hasControlCharacter(prompt)) {
    return refuse(refused);
  }
  return { read, prompt };
}

const channelIdPattern = /^[a-z][a-z0-9-]{0,39}$/;

function readPattern(
  value: unknown,
  modules: Set<string>,
  extraFolders: Set<string>,
  format3: boolean,
): TemplatePattern {
  if (
    !isObject(value) ||
    !Array.isArray(value.channels) ||
    value.channels.length === 0 ||
    !Array.isArray(value.links)
  ) {
    return refuse("the template's channels are not a list");
  }
  const usedModules = new Set<string>();
  const usedFolders = new Set<string>();
  const channels = value.channels.map((channel: unknown, i: number): PatternChannel => {
    if (
      !isObject(channel) ||
      !hasStrings(channel, ["id", "name", "summary"]) ||
      typeof channel.optional !== "boolean" ||
      !isStringList(channel.modules) ||
      !isStringList(channel.folders)
    ) {
      return refuse(`channel ${i} is not a channel`);
    }
    const id = channel.id as string;
    const name = channel.name as string;
    if (!channelIdPattern.test(id)) refuse(`channel ${i} has an id that is not a plain id`);
    if (name.trim() === "" || name.length > 120) refuse(`channel ${id}: the name must be 1 to 120 characters`);
    if ((channel.summary as string).length > 300) refuse(`channel ${id}: the summary is too long`);
    const homePlace = format3 && i === 0;
    if (channel.home !== undefined && channel.home !== homePlace) refuse(`channel ${id} is not where Home goes`);
    if (homePlace && channel.home !== true) refuse("the template's channels do not start with Home");
    const held = channel.modules.length + channel.folders.length;
    if (homePlace && held > 0) refuse("Home holds a module or a folder of its own");
    if (!homePlace && held === 0) refuse(`channel ${id} holds nothing`);
    for (const module of channel.modules) {
      if (!modules.has(module)) refuse(`channel ${id} names module ${module}, which the template does not have`);
      if (usedModules.has(module)) refuse(`module ${module} is in two channels`);
    }
    const keys = new Set<string>();
    for (const folder of channel.folders) {
      if (folder === "" || !extraFolders.has(folder)) {
        refuse(`channel ${id} names folder ${JSON.stringify(folder)}, which the template does not make`);
      }
      const key = pathFoldKey(folder);
      if (usedFolders.has(key)) refuse(`folder ${folder} is in two channels`);
      keys.add(key);
    }
    for (const module of channel.modules) usedModules.add(module);
    for (const key of keys) usedFolders.add(key);
    return {
      id,
      name,
      summary: channel.summary as string,
      optional: channel.optional,
      home: homePlace,
      modules: [...channel.modules],
      folders: [...channel.folders],
    };
  });
  const ids = new Set(channels.map((channel) => channel.id));
  if (ids.size !== channels.length) refuse("two channels have one id");
  const seen = new Set<string>();
  const links = value.links.map((link: unknown, i: number) => {
    if (!isObject(link) || !isString(link.from) || !isString(link.to) || !ids.has(link.from) || !ids.has(link.to)) {
      return refuse(`link ${i} is not a link between two of its channels`);
    }
    if (link.from === link.to) refuse(`link ${i} is from a channel to itself`);
    const pair = JSON.stringify([link.from, link.to]);
    if (seen.has(pair)) refuse(`link ${i} repeats an earlier one`);
    seen.add(pair);
    return { from: link.from, to: link.to };
  });
  return { channels, links };
}

// The first segments of the extras' paths that hold a "/": the folders the template makes.
function extraFoldersOf(extras: unknown): Set<string> {
  const folders = new Set<string>();
  if (!Array.isArray(extras)) return folders;
  for (const item of extras) {
    if (!isObject(item) || !isString(item.path)) continue;
    const slash = item.path.indexOf("/");
    if (slash >= 0) folders.add(item.path.slice(0, slash));
  }
  return folders;
}

const stringOr = (value: unknown) => (isString(value) ? value : "");
const listOr = (value: unknown) => (Array.isArray(value) ? value.filter(isString) : []);

// `size` is the UTF-8 length of the JSON text the value was parsed from.
export function readTemplateBundle(value: unknown, size: number): TemplateBundle {
  if (size > templateLimits.bundleBytes) refuse("the template is larger than any template may be");
  if (!isObject(value) || ![1, 2, 3].includes(value.format as number) || (value.format === 1) === "pattern" in value) {
    return refuse("not a template this app can read");
  }
  const template = value.template;
  if (!isObject(template) || !hasStrings(template, ["id", "name", "version"]) || !isObject(template.modules)) {
    return refuse("the template has no id, name or version");
  }
  if (template.kind !== "modular") refuse("this kind of template is not supported yet");
  const { core, optional } = template.modules;
  if (!isStringList(core) || !isStringList(optional)) return refuse("the template's modules are not lists");
  const { library, spine } = value;
  if (!isObject(library) || !isString(library.version)) return refuse("no library version");
  if (!isObject(spine) || !isString(spine.version)) return refuse("no spine");
  if (!Array.isArray(value.modules) || !Array.isArray(value.variants)) return refuse("no modules or variants");
  if (!isString(value.setup_questions) || !isStringList(value.module_folders)) {
    return refuse("no setup questions or module folders");
  }
  const modules = value.modules.map(readModule);
  const variants = value.variants.map(readVariant);
  const extraFolders = extraFoldersOf(value.extras);
  const start = "start" in template ? readStart(template.start) : undefined;
  const pattern =
    "pattern" in value
      ? readPattern(value.pattern, new Set([...core, ...optional]), extraFolders, value.format === 3)
      : undefined;
  const spineFiles = readFiles(spine.files, "spine");
  const overrides = readFiles(value.overrides, "overrides");
  const extras = readFiles(value.extras, "extras");
  return {
    format: pattern ? (value.format === 3 ? 3 : 2) : 1,
    library: { version: library.version },
    template: {
      id: template.id as string,
      name: template.name as string,
      version: template.version as string,
      kind: "modular",
      summary: stringOr(template.summary),
      audience: stringOr(template.audience),
      jobs: listOr(template.jobs),
      modules: { core: [...core], optional: [...optional] },
      one_line: stringOr(template.one_line),
      what_you_get: listOr(template.what_you_get),
      ...(start ? { start } : {}),
    },
    spine: { version: spine.version, files: spineFiles },
    modules,
    overrides,
    setup_questions: value.setup_questions,
    extras,
    variants,
    module_folders: [...value.module_folders],
    ...(pattern ? { pattern } : {}),
  };
}
