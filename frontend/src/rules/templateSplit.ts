/**
 * Splitting a template that makes several channels into one set of first files per channel.
 *
 * Without a Home channel each channel is rendered apart, holding its own modules and the extras
 * inside its folders; the first channel also takes what no channel lists. With a Home channel the
 * whole template is rendered once and each file goes to the channel that owns its top folder, else
 * to Home. Throws a `TemplateError` whose message is the sentence shown to the person.
 */
import { TemplateError, type TemplateBundle, type TemplateFile } from "./templateBundle";
import { pathFoldKey } from "./templatePath";
import { renderTemplate, templateName, type RenderedTemplate } from "./templateRender";

export interface SplitChoice {
  ownerName: string;
  /** The day the channels are made, YYYY-MM-DD; today when not given. */
  created?: string;
  /** Optional channels left out, by id. */
  declined: string[];
  /** Names given, by channel id. */
  names: Record<string, string>;
  /** Optional folders left out. */
  leaveOut: string[];
}

export interface SplitChannel {
  channel: { id: string; name: string; summary: string; optional: boolean; home: boolean };
  vault: RenderedTemplate;
}

type Pattern = NonNullable<TemplateBundle["pattern"]>;
type PatternChannel = Pattern["channels"][number];

const topFolder = (path: string) => (path.includes("/") ? path.slice(0, path.indexOf("/")) : null);
const emptyChannel = (name: string) =>
  new TemplateError(
    `${name} would have nothing in it once the folders you left out are gone. Tick them again, or leave ${name} out.`,
  );

/** The declined and renamed ids checked, and each kept channel with its cleaned name. */
function keptChannels(pattern: Pattern, choice: SplitChoice): { channel: PatternChannel; name: string }[] {
  const byId = new Map(pattern.channels.map((c) => [c.id, c]));
  for (const id of [...choice.declined, ...Object.keys(choice.names)]) {
    if (!byId.has(id)) throw new TemplateError(`The template has no channel called ${id}.`);
  }
  for (const id of choice.declined) {
    const channel = byId.get(id)!;
    if (channel.home) throw new TemplateError("Home cannot be left out.");
    if (!channel.optional) throw new TemplateError(`${channel.name} is not optional, so it cannot be left out.`);
  }
  const kept = pattern.channels.filter((c) => !choice.declined.includes(c.id));
  if (kept.length === 0) throw new TemplateError("Every channel was left out, so nothing would be made.");
  const seen = new Set<string>();
  return kept.map((channel) => {
    const name = templateName(choice.names[channel.id] ?? channel.name);
    if (name === "") throw new TemplateError("Name the channel first.");
    const key = name.toLocaleLowerCase("en-GB");
    if (seen.has(key)) throw new TemplateError(`Two channels are called ${name}. Give one another name.`);
    seen.add(key);
    return { channel, name };
  });
}

const described = (channel: PatternChannel, name: string): SplitChannel["channel"] => ({
  id: channel.id,
  name,
  summary: channel.summary,
  optional: channel.optional,
  home: channel.home,
});

/** A template without Home: each channel rendered apart, the others' folders absent from it. */
function splitApart(bundle: TemplateBundle, pattern: Pattern, choice: SplitChoice): SplitChannel[] {
  const moduleFolder = new Map(bundle.modules.map((m) => [m.id, m.folder]));
  const foldersOf = (c: PatternChannel) => [
    ...c.modules.flatMap((id) => (moduleFolder.has(id) ? [moduleFolder.get(id)!] : [])),
    ...c.folders,
  ];
  const listed = new Set(pattern.channels.flatMap((c) => c.modules));
  const ownFolders = new Set(pattern.channels.flatMap(foldersOf).map(pathFoldKey));
  const outside = [
    ...bundle.modules.filter((m) => !listed.has(m.id)).map((m) => m.folder),
    ...bundle.extras.flatMap((f) => {
      const top = topFolder(f.path);
      return top !== null && !ownFolders.has(pathFoldKey(top)) ? [top] : [];
    }),
  ];
  const leftOut = new Set(choice.leaveOut.map(pathFoldKey));
  const kept = keptChannels(pattern, choice);
  return kept.map(({ channel, name }, i) => {
    const mine = new Set(foldersOf(channel).map(pathFoldKey));
    const absent = [
      ...pattern.channels.filter((c) => c !== channel).flatMap(foldersOf),
      ...(i > 0 ? outside : []),
    ].filter((folder) => !mine.has(pathFoldKey(folder)));
    const holds = [...foldersOf(channel), ...(i === 0 ? outside : [])].some(
      (folder) => !leftOut.has(pathFoldKey(folder)),
    );
    if (!holds) throw emptyChannel(name);
    const vault = renderTemplate(bundle, {
      name,
      owner: choice.ownerName,
      created: choice.created,
      leaveOut: choice.leaveOut,
      absent: [...new Set(absent)],
    });
    if (i > 0) delete vault.start;
    return { channel: described(channel, name), vault };
  });
}

const GUIDE = /^[^/]+ Guide\.md$/;

/** The note a channel of a Home template opens on: a Guide at its top, else one level down, else its first note. */
function guideLanding(files: TemplateFile[]): string | undefined {
  const notes = files.map((f) => f.path).filter((p) => p.toLowerCase().endsWith(".md"));
  return (
    notes.find((p) => GUIDE.test(p)) ??
    notes.find((p) => p.split("/").length === 2 && GUIDE.test(p.split("/")[1])) ??
    notes[0]
  );
}

/** A template with Home: rendered once, each file given to the channel owning its top folder. */
function splitAroundHome(bundle: TemplateBundle, pattern: Pattern, choice: SplitChoice): SplitChannel[] {
  const moduleFolder = new Map(bundle.modules.map((m) => [m.id, m.folder]));
  const foldersOf = (c: PatternChannel) => [
    ...c.modules.flatMap((id) => (moduleFolder.has(id) ? [moduleFolder.get(id)!] : [])),
    ...c.folders,
  ];
  // An optional channel with a folder left out is left out whole.
  const leftOut = new Set(choice.leaveOut.map(pathFoldKey));
  const declined = new Set(choice.declined);
  for (const c of pattern.channels) {
    if (c.optional && !c.home && foldersOf(c).some((f) => leftOut.has(pathFoldKey(f)))) declined.add(c.id);
  }
  const kept = keptChannels(pattern, { ...choice, declined: [...declined] });
  const home = kept.find((k) => k.channel.home)!;
  const absent = pattern.channels.filter((c) => declined.has(c.id)).flatMap(foldersOf);
  const optionalFolders = new Set(
    bundle.modules.filter((m) => bundle.template.modules.optional.includes(m.id)).map((m) => pathFoldKey(m.folder)),
  );
  const whole = renderTemplate(bundle, {
    name: home.name,
    owner: choice.ownerName,
    created: choice.created,
    leaveOut: choice.leaveOut.filter((f) => optionalFolders.has(pathFoldKey(f))),
    absent: [...absent, ...choice.leaveOut.filter((f) => !optionalFolders.has(pathFoldKey(f)))],
  });

  const owner = new Map<string, string>();
  for (const { channel } of kept) {
    if (!channel.home) for (const folder of foldersOf(channel)) owner.set(pathFoldKey(folder), channel.id);
  }
  const filesOf = new Map<string, TemplateFile[]>(kept.map((k) => [k.channel.id, []]));
  for (const file of whole.files) {
    const top = topFolder(file.path);
    if (top !== null && pathFoldKey(top) === ".obsidian") {
      for (const list of filesOf.values()) list.push(file);
      continue;
    }
    filesOf.get((top !== null && owner.get(pathFoldKey(top))) || home.channel.id)!.push(file);
  }

  return kept.map(({ channel, name }) => {
    if (channel.home) {
      const files = filesOf.get(channel.id)!;
      const start = whole.start && files.some((f) => f.path === whole.start!.read) ? { start: whole.start } : {};
      return { channel: described(channel, name), vault: { files, landing: whole.landing, ...start } };
    }
    let files = filesOf.get(channel.id)!;
    const folders = foldersOf(channel);
    const named = (folder: string) =>
      [name, channel.name].some((n) => n.toLocaleLowerCase("en-GB") === folder.toLocaleLowerCase("en-GB"));
    if (folders.length === 1 && named(folders[0])) {
      const prefix = `${pathFoldKey(folders[0])}/`;
      files = files.map((f) =>
        pathFoldKey(f.path).startsWith(prefix) ? { ...f, path: f.path.slice(f.path.indexOf("/") + 1) } : f,
      );
    }
    const landing = guideLanding(files);
    if (landing === undefined) throw emptyChannel(name);
    return { channel: described(channel, name), vault: { files, landing } };
  });
}

/** One channel's first files per channel the template makes, as `choice` asks; throws a `TemplateError`. */
export function splitTemplate(bundle: TemplateBundle, choice: SplitChoice): SplitChannel[] {
  const pattern = bundle.pattern;
  if (pattern === undefined || pattern.channels.length === 0)
    throw new TemplateError("This template does not make several channels.");
  return pattern.channels[0].home ? splitAroundHome(bundle, pattern, choice) : splitApart(bundle, pattern, choice);
}
