/**
 * The channel's note titles as `list_note_titles` answers them in columns, held as compactly as a
 * list of every note can be: an entry keeps its path and its place in the answer, its id is kept as
 * the 16 bytes of the UUID it spells (any other id as its text), and its title only where it is not
 * its file's name without the extension. Each entry reads as `{ id, path, title }` with the same
 * values as a record of them would have; on a large channel it takes well under half the memory.
 * Titles are compared in place in the paths, so sorting a whole listing makes no string.
 * Entries are read only; nothing here changes after the answer is decoded. No locks (the page's one thread).
 */

/** One note of the listing: its document's id, its path in the channel and its title. */
export interface ListedTitle {
  readonly id: string;
  readonly path: string;
  readonly title: string;
}

/** The answer of `list_note_titles` asked in columns: note i is at folder `folder[i]` and name `names[i]`; a title of 0 is the name without its last extension. */
export interface TitleColumns {
  folders: string[];
  folder: number[];
  names: string[];
  ids: string[];
  titles: (string | 0)[];
}

const HEX = Array.from({ length: 256 }, (_, b) => b.toString(16).padStart(2, "0"));
// The bytes a dash follows in a UUID's text.
const dashAfter = (b: number) => b === 3 || b === 5 || b === 7 || b === 9;

// The value of each lower-case hex digit by its character code, -1 for any other character.
const HEX_VALUE = new Int8Array(128).fill(-1);
for (let d = 0; d < 16; d++) HEX_VALUE[d.toString(16).charCodeAt(0)] = d;

/** The value of a lower-case hex digit, or -1. */
const nibble = (code: number) => (code < 128 ? HEX_VALUE[code] : -1);

/**
 * Writes the 16 bytes `id` spells at `bytes[at * 16]` when it is a UUID as the host writes it
 * (lower-case hex, dashes after the 4th, 6th, 8th and 10th byte); false, and nothing kept, else.
 */
function packUuid(id: string, bytes: Uint8Array, at: number): boolean {
  if (id.length !== 36) return false;
  let i = 0;
  for (let b = 0; b < 16; b++) {
    const high = nibble(id.charCodeAt(i));
    const low = nibble(id.charCodeAt(i + 1));
    if (high < 0 || low < 0) return false;
    bytes[at * 16 + b] = (high << 4) | low;
    i += 2;
    if (dashAfter(b) && id.charCodeAt(i++) !== 45) return false;
  }
  return true;
}

/** The UUID text of the 16 bytes at `bytes[at * 16]`. */
function uuidAt(bytes: Uint8Array, at: number): string {
  let text = "";
  for (let b = 0; b < 16; b++) {
    text += HEX[bytes[at * 16 + b]];
    if (dashAfter(b)) text += "-";
  }
  return text;
}

/** The length of `name` without its last extension (a dot and at least one character after it). */
function stemLength(name: string): number {
  const dot = name.lastIndexOf(".");
  return dot >= 0 && dot < name.length - 1 ? dot : name.length;
}

// A title that is a stretch of its path is kept as the stretch's start and length in one small
// integer: the start in the bits above the low 16, the length in those.
const MAX_LENGTH = 65_536;
const MAX_START = 16_384;

/** What the entries of one answer share: the ids as bytes, and the ids and titles kept as text, by place. */
interface Shared {
  idBytes: Uint8Array;
  otherIds: Map<number, string>;
  ownTitles: Map<number, string>;
}

class Listed implements ListedTitle {
  constructor(
    readonly path: string,
    private readonly at: number,
    // Where the title stands in the path (start and length); -1 for a title of its own.
    readonly span: number,
    private readonly shared: Shared,
  ) {}
  get id(): string {
    return this.shared.otherIds.get(this.at) ?? uuidAt(this.shared.idBytes, this.at);
  }
  get title(): string {
    const span = this.span;
    if (span < 0) return this.shared.ownTitles.get(this.at)!;
    const from = span >>> 16;
    return this.path.slice(from, from + (span & 0xffff));
  }
  // A record of the values, as a copy sent or logged would have them.
  toJSON(): { id: string; path: string; title: string } {
    return { id: this.id, path: this.path, title: this.title };
  }
}

/**
 * Whether `entry` is an entry of a listing whose title is its file's name without the extension;
 * undefined for an entry made some other way.
 */
export function hasNameTitle(entry: object): boolean | undefined {
  return entry instanceof Listed ? entry.span >= 0 : undefined;
}

/**
 * The order of two entries' titles, as `<` on the title strings gives it (negative, 0 or positive),
 * read in place in the paths when both are titles of a listing's paths, so a sort of a whole
 * listing makes no string.
 */
export function compareTitles(a: { readonly title: string }, b: { readonly title: string }): number {
  if (a instanceof Listed && b instanceof Listed && a.span >= 0 && b.span >= 0) {
    const aFrom = a.span >>> 16;
    const bFrom = b.span >>> 16;
    const aLength = a.span & 0xffff;
    const bLength = b.span & 0xffff;
    const common = Math.min(aLength, bLength);
    for (let i = 0; i < common; i++) {
      const d = a.path.charCodeAt(aFrom + i) - b.path.charCodeAt(bFrom + i);
      if (d !== 0) return d;
    }
    return aLength - bLength;
  }
  const at = a.title;
  const bt = b.title;
  return at < bt ? -1 : at > bt ? 1 : 0;
}

/** The listing's entries, in the answer's order. */
export function titlesFromColumns(c: TitleColumns): ListedTitle[] {
  const count = c.ids.length;
  const shared: Shared = { idBytes: new Uint8Array(count * 16), otherIds: new Map(), ownTitles: new Map() };
  const notes = new Array<ListedTitle>(count);
  for (let i = 0; i < count; i++) {
    const folder = c.folders[c.folder[i]];
    const name = c.names[i];
    const id = c.ids[i];
    if (!packUuid(id, shared.idBytes, i)) shared.otherIds.set(i, id);
    const start = folder === "" ? 0 : folder.length + 1;
    const length = stemLength(name);
    const title = c.titles[i];
    let span = start < MAX_START && length < MAX_LENGTH ? (start << 16) | length : -1;
    if (title !== 0 && title !== name.slice(0, length)) span = -1;
    if (span < 0) shared.ownTitles.set(i, title === 0 ? name.slice(0, length) : title);
    notes[i] = new Listed(folder === "" ? name : `${folder}/${name}`, i, span, shared);
  }
  return notes;
}
