/**
 * The files each synced channel's server refused, kept for the whole page so the panels can show
 * them: set by the channel's picture sync, read and subscribed to by channel folder path.
 */

/** A file the server refused: for its contents, for being empty, or for the workspace's storage. */
export interface RefusedPicture {
  path: string;
  reason: "contents" | "empty" | "storage";
}

const byChannel = new Map<string, RefusedPicture[]>();
const listeners = new Set<(channelPath: string) => void>();

/** Keeps `files` as the refused files of the channel at `channelPath` and tells the listeners. */
export function setRefusedPictures(channelPath: string, files: RefusedPicture[]): void {
  if (files.length === 0) byChannel.delete(channelPath);
  else byChannel.set(channelPath, files);
  for (const listener of listeners) {
    try {
      listener(channelPath);
    } catch (error) {
      console.warn("[pictures] a refused-files listener threw", error);
    }
  }
}

/** The refused files of a channel (none when it has none). */
export const refusedPictures = (channelPath: string): RefusedPicture[] => byChannel.get(channelPath) ?? [];

/** Calls `listener` with the channel's path whenever a channel's refused files change; answers the unsubscribe. */
export function onRefusedPictures(listener: (channelPath: string) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
