/**
 * The colours, order and sort of the tree's items in the channel on screen: each kept here by
 * folder, a colour also sent to the team (until the server answers, or while it does not know the
 * item yet, a team update leaves it on screen) and merged with the team's colours. Calls the
 * item colours' storage, the sync's `setItemColor` and the preferences.
 */
import {
  coloursAdopted,
  markColoursAdopted,
  mergeTeamColours,
  writeItemColours,
  writeItemOrder,
} from "../rules/itemColours";
import { notify } from "../bridge/notices";
import { storePreference } from "./preferences";
import type { ChannelActions, ChannelContext } from "./channelActionTypes";

/** The colours, order and sort of the channel on screen's items. */
export function channelColours(ctx: ChannelContext) {
  const { set, get, screenSync } = ctx;

  // Colour choices on their way to the server, by channel folder and item path: until the server
  // answers, a team update that does not have them yet leaves them on screen. Colours of items the
  // server did not know yet (not registered) wait, shown here, and go again with each team update.
  const sendingColours = new Map<string, Map<string, { colour: string | null }>>();
  const waitingColours = new Map<string, Map<string, string>>();
  const inFolder = <T>(all: Map<string, Map<string, T>>, folder: string) => {
    const map = all.get(folder) ?? new Map<string, T>();
    all.set(folder, map);
    return map;
  };
  function sendingIn(folder: string): Map<string, string | null> {
    return new Map([...(sendingColours.get(folder) ?? [])].map(([path, sent]) => [path, sent.colour]));
  }
  /** Sends colour choices to the team; one notice when the server refuses any of them. */
  async function sendColours(folder: string, choices: Record<string, string | null>): Promise<void> {
    const send = screenSync.setItemColor;
    if (send === undefined) return;
    const inFlight = inFolder(sendingColours, folder);
    const waiting = inFolder(waitingColours, folder);
    const sent = Object.entries(choices).map(([path, colour]) => {
      const mark = { colour };
      inFlight.set(path, mark);
      return (async () => {
        try {
          const known = await send.call(screenSync, path, colour);
          if (inFlight.get(path) !== mark) return;
          if (!known && colour !== null) waiting.set(path, colour);
          else waiting.delete(path);
        } catch (error) {
          if (inFlight.get(path) === mark) waiting.delete(path);
          throw error;
        } finally {
          if (inFlight.get(path) === mark) inFlight.delete(path);
        }
      })();
    });
    const refused = (await Promise.allSettled(sent)).filter((r) => r.status === "rejected");
    if (refused.length === 0) return;
    console.warn("[sync] item colour not saved for the team", (refused[0] as PromiseRejectedResult).reason);
    if (get().vault?.path === folder) notify("Couldn't save that color for the team", "error");
  }

  const actions: Pick<ChannelActions, "setItemColor" | "applyVaultColors" | "setItemOrder" | "setTreeSort"> = {
    setItemColor(id, colour) {
      const vault = get().vault;
      if (vault === null) return;
      const next = { ...get().itemColors };
      if (colour === null) delete next[id];
      else next[id] = colour;
      writeItemColours(vault.path, next);
      set({ itemColors: next });
      void sendColours(vault.path, { [id]: colour });
    },

    applyVaultColors(team) {
      const vault = get().vault;
      if (vault === null) return;
      const adopted = coloursAdopted(vault.path);
      const waiting = inFolder(waitingColours, vault.path);
      for (const path of waiting.keys()) if (Object.hasOwn(team, path)) waiting.delete(path);
      const { colours, toSend } = mergeTeamColours(team, {
        local: get().itemColors,
        adopted,
        sending: sendingIn(vault.path),
        waiting,
      });
      writeItemColours(vault.path, colours);
      if (!adopted) markColoursAdopted(vault.path);
      set({ itemColors: colours });
      if (Object.keys(toSend).length > 0) void sendColours(vault.path, toSend);
    },

    setItemOrder(order) {
      const vault = get().vault;
      if (vault === null) return;
      writeItemOrder(vault.path, order);
      set({ itemOrder: order });
    },

    setTreeSort(sort) {
      storePreference("context.treeSort", sort);
      set({ treeSort: sort });
    },
  };
  return actions;
}
