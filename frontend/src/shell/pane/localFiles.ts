/**
 * Addresses of the channel's files for the page: the host hands out "/files/<capability>", good
 * for five minutes. Each address is kept for four minutes, for every opening of the channel, unless
 * its file changes first (`forget`); `now`
 * answers a kept one at once (or asks for it and calls `arrived` when it comes), `load` waits for
 * it. Every address asked for before the next microtask joins one call to the host, so a note
 * whose pictures all appear at once costs one round trip, not one per picture.
 */
import { channelFileUrls } from "../../native/commands";
import { channelPathOf } from "./paneRoute";

const KEEP_MS = 4 * 60 * 1000;
/** The most paths the host takes in one call. */
const MOST_AT_ONCE = 10_000;

interface Kept {
  url: Promise<string>;
  at: number;
  ready?: string;
  /** The `arrived` callbacks `now` has hung on `url`, each once. */
  told: Set<() => void>;
}

interface Asking {
  path: string;
  done(url: string): void;
  fail(error: unknown): void;
}

/** The file addresses of one opening of a channel. */
export class LocalFileUrls {
  private readonly kept = new Map<string, Kept>();
  private asking: Asking[] = [];

  constructor(
    private readonly epoch: number,
    private readonly clock: () => number = Date.now,
  ) {}

  /** The address of the channel file `path`, asked for when it is not kept. */
  load(path: string): Promise<string> {
    const now = this.clock();
    const entry = this.kept.get(path);
    if (entry && now - entry.at < KEEP_MS) return entry.url;
    const fresh: Kept = { url: Promise.resolve(""), at: now, told: new Set() };
    fresh.url = new Promise<string>((done, fail) => this.ask({ path, done, fail })).then((url) => (fresh.ready = url));
    fresh.url.catch(() => {
      if (this.kept.get(path) === fresh) this.kept.delete(path);
    });
    this.kept.set(path, fresh);
    return fresh.url;
  }

  /**
   * The kept address of `path`, or "" while it is asked for (`arrived` follows, once however often
   * the address is asked for while it comes: a view that redraws on each arrival asks again).
   */
  now(path: string, arrived: () => void): string {
    const entry = this.kept.get(path);
    if (entry?.ready !== undefined && this.clock() - entry.at < KEEP_MS) return entry.ready;
    void this.load(path);
    const asked = this.kept.get(path);
    if (asked !== undefined && !asked.told.has(arrived)) {
      asked.told.add(arrived);
      asked.url.then(arrived, () => undefined);
    }
    return "";
  }

  /**
   * Drops the kept addresses of the changed paths and of everything under them (a change of the
   * channel root, "", drops them all), so the next ask gets a new address and the page loads
   * the file again.
   */
  forget(changes: readonly { path: string }[]): void {
    for (const path of [...this.kept.keys()]) {
      if (changes.some((c) => c.path === "" || c.path === path || path.startsWith(`${c.path}/`)))
        this.kept.delete(path);
    }
  }

  private ask(asking: Asking): void {
    if (this.asking.length === 0) queueMicrotask(() => this.flush());
    this.asking.push(asking);
  }

  private flush(): void {
    const all = this.asking;
    this.asking = [];
    for (let start = 0; start < all.length; start += MOST_AT_ONCE) {
      const batch = all.slice(start, start + MOST_AT_ONCE);
      channelFileUrls(
        batch.map((a) => a.path),
        this.epoch,
      ).then(
        (urls) =>
          batch.forEach((a, i) => {
            const url = Array.isArray(urls) ? urls[i] : undefined;
            if (typeof url === "string") a.done(url);
            else a.fail(new Error(`The channel gave no address for ${a.path}.`));
          }),
        (error: unknown) => batch.forEach((a) => a.fail(error)),
      );
    }
  }
}

/** `fn`, called once in the next microtask however often it is called in this one. */
export function oncePerTurn(fn: () => void): () => void {
  let waiting = false;
  return () => {
    if (waiting) return;
    waiting = true;
    queueMicrotask(() => ((waiting = false), fn()));
  };
}

/**
 * The editor's `resolveAsset` for the note at `notePath`: a source with a scheme the page loads
 * itself, or any source while no channel is open (`channelOpen`), stays as it is; any other is
 * resolved against the note's folder and answered as the channel file's address (empty until it
 * comes, then `arrived` is called, once for the addresses that come together).
 */
export function noteAssetResolver(
  files: LocalFileUrls,
  notePath: string,
  channelOpen: () => boolean,
  arrived: () => void,
): (source: string) => string {
  // The addresses asked for together arrive together: one redraw for them all.
  const arrivedOnce = oncePerTurn(arrived);
  return (source) => {
    const at = channelOpen() ? channelPathOf(notePath, source) : null;
    return at === null ? source : files.now(at, arrivedOnce);
  };
}
