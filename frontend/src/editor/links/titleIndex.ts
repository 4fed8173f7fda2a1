/**
 * The search behind `[[` completion: for each note a lower-cased key of its title and file stem,
 * made once per entry and kept across changes of the list (entries that did not change keep
 * theirs), so a keystroke only scans.
 */

/** A note as completion lists it. */
export interface TitledNote {
  path: string;
  title: string;
}

/** A note completion offers, with its file stem. */
export interface TitleHit extends TitledNote {
  stem: string;
}

/** A file's stem: the last path segment without `.md` (any case). */
export const stemOfPath = (path: string) => path.slice(path.lastIndexOf("/") + 1).replace(/\.md$/i, "");

// Entries are kept as one text, each key followed by this mark, so a search is a run of `indexOf`
// over one string in place of a test per note. A query never holds it (nor the "\n" between a
// title and its stem), so no hit runs across two keys or from a title into its stem.
const END = "\u0000";

/** The titles of one channel, searchable by title or stem. Make one per channel. */
export class TitleIndex {
  private list: readonly TitledNote[] | null = null;
  private text = "";
  private starts = new Int32Array(0);
  private readonly known = new WeakMap<TitledNote, string>();

  /** Brings the index up to `titles`; cheap when the list is the one seen last. */
  private take(titles: readonly TitledNote[]): void {
    if (titles === this.list) return;
    this.list = titles;
    const starts = new Int32Array(titles.length + 1);
    const keys: string[] = new Array(titles.length);
    let offset = 0;
    titles.forEach((entry, i) => {
      let key = this.known.get(entry);
      if (key === undefined) {
        key = `${entry.title.toLowerCase()}\n${stemOfPath(entry.path).toLowerCase()}${END}`;
        this.known.set(entry, key);
      }
      keys[i] = key;
      starts[i] = offset;
      offset += key.length;
    });
    starts[titles.length] = offset;
    this.starts = starts;
    this.text = keys.join("");
  }

  /** The entry whose key holds the text offset `at`. */
  private entryAt(at: number): number {
    let low = 0;
    let high = this.starts.length - 2;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if (this.starts[mid] <= at) low = mid;
      else high = mid - 1;
    }
    return low;
  }

  /** The first `limit` notes, in list order, whose title or stem contains `query` (lower case). */
  search(titles: readonly TitledNote[], query: string, limit = 50): TitleHit[] {
    this.take(titles);
    const hits: TitleHit[] = [];
    if (query.includes(END) || query.includes("\n")) return hits;
    let from = 0;
    while (hits.length < limit && from < this.text.length) {
      const at = this.text.indexOf(query, from);
      if (at < 0) break;
      const i = this.entryAt(at);
      const { path, title } = titles[i];
      hits.push({ path, title, stem: stemOfPath(path) });
      from = this.starts[i + 1];
    }
    return hits;
  }
}
