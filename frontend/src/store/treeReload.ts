// The channel's tree and the notes' titles read again after the sync changed which notes it holds.
import type { ChannelActions } from "./channelActionTypes";

/**
 * Reads the whole tree and every title again, held (see `refreshTree`), without waiting; a failed
 * read is logged and leaves what is shown.
 */
export function reloadTreeAndTitles(channel: Pick<ChannelActions, "refreshTree" | "refreshTitles">): void {
  void channel.refreshTree(null, { held: true }).catch((e) => console.warn("[tree] reload failed", e));
  void channel.refreshTitles({ held: true }).catch((e) => console.warn("[titles] reload failed", e));
}
