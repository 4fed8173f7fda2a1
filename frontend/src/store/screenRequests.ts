/**
 * The requests the channel on screen hands to its views: a note's title to take the keyboard, a
 * path to reveal in the tree (and edit), the path revealed, a settings tab to open. Each request
 * takes a new token, so asking again for the same one is seen. Sets the store's request keys only.
 */
import type { ChannelActions, ChannelContext } from "./channelActionTypes";

/** The requests the channel on screen hands to its views. */
export function screenRequests(ctx: ChannelContext) {
  const { set } = ctx;
  let tokens = 0;

  const actions: Pick<
    ChannelActions,
    "setPendingTitleFocus" | "requestReveal" | "setRevealedPath" | "requestSettings"
  > = {
    setPendingTitleFocus(path) {
      set({ pendingTitleFocus: path === null ? null : { path, token: ++tokens } });
    },

    requestReveal(path, options = {}) {
      set({ revealRequest: { path, edit: options.edit === true, token: ++tokens } });
    },

    setRevealedPath(path) {
      set({ revealedPath: path });
    },

    requestSettings(tab) {
      set({ settingsRequest: { tab, token: ++tokens } });
    },
  };
  return actions;
}
