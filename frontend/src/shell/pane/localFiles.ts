/**
 * Addresses of the channel's files for the page: the host hands out "/files/<capability>" for one
 * path at a time, good for five minutes. Each address is kept for four minutes, for every opening
 * of the channel; `now` answers a kept one at once (or asks for it and calls `arrived` when it
 * comes), `load` waits for it.
 */
import { channelFileUrl } from "../../native/commands";
import { channelPathOf } from "./paneRoute";

const KEEP_MS = 4 * 60 * 1000;

/** The file addresses of one opening of a channel. */
export class LocalFileUrls {
  private readonly kept = new Map<string, { url: Promise<string>; at: number; ready?: string }>();

  constructor(
    private readonly epoch: number,
    private readonly clock: () => number = Date.now,
  ) {}

  /** The address of the channel file `path`, asked for when it is not kept. */
  load(path: string): Promise<string> {
    const now = this.clock();
    const entry = this.kept.get(path);
    if (entry && now - entry.at < KEEP_MS) return entry.url;
    const fresh: { url: Promise<string>; at: number; ready?: string } = { url: Promise.resolve(""), at: now };
    fresh.url = channelFileUrl(path, this.epoch).then((url) => (fresh.ready = url));
    fresh.url.catch(() => this.kept.delete(path));
    this.kept.set(path, fresh);
    return fresh.url;
  }

  /** The kept address of `path`, or "" while it is asked for (`arrived` follows). */
  now(path: string, arrived: () => void): string {
    const entry = this.kept.get(path);
    if (entry?.ready !== undefined && this.clock() - entry.at < KEEP_MS) return entry.ready;
    void this.load(path).then(arrived, () => undefined);
    return "";
  }
}

/**
 * The editor's `resolveAsset` for the note at `notePath`: a source with a scheme the page loads
 * itself, or any source while no channel is open (`channelOpen`), stays as it is; any other is
 * resolved against the note's folder and answered as the channel file's address (empty until it
 * comes, then `arrived` is called).
 */
export function noteAssetResolver(
  files: LocalFileUrls,
  notePath: string,
  channelOpen: () => boolean,
  arrived: () => void,
): (source: string) => string {
  return (source) => {
    const at = channelOpen() ? channelPathOf(notePath, source) : null;
    return at === null ? source : files.now(at, arrived);
  };
}
