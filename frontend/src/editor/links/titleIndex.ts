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

/** The titles of one channel, searchable by title or stem. Make one per channel. */
export class TitleIndex {
  private list: readonly TitledNote[] | null = null;
  private keys: string[] = [];
  private readonly known = new WeakMap<TitledNote, string>();

  /** Brings the index up to `titles`; cheap when the list is the one seen last. */
  private take(titles: readonly TitledNote[]): void {
    if (titles === this.list) return;
    this.list = titles;
    this.keys = titles.map((entry) => {
      let key = this.known.get(entry);
      if (key === undefined) {
        key = `${entry.title.toLowerCase()}\n${stemOfPath(entry.path).toLowerCase()}`;
        this.known.set(entry, key);
      }
      return key;
    });
  }

  /** The first `limit` notes, in list order, whose title or stem contains `query` (lower case). */
  search(titles: readonly TitledNote[], query: string, limit = 50): TitleHit[] {
    this.take(titles);
    const hits: TitleHit[] = [];
    for (let i = 0; i < this.keys.length && hits.length < limit; i++) {
      if (!this.keys[i].includes(query)) continue;
      const { path, title } = titles[i];
      hits.push({ path, title, stem: stemOfPath(path) });
    }
    return hits;
  }
}
