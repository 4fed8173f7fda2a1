/**
 * Forgetting a channel's former names on the server: one name, or every one, so links written with
 * them stop working.
 */
import { purgeFormerNames as purgeOnServer } from "../server/endpoints";
import type { ServerScope } from "./serverScope";

export interface FormerNameActions {
  /** Forgets `name` as a former name of the channel on screen, or every former name without one. */
  purgeFormerNames(name?: string): Promise<void>;
}

export function formerNameActions(ctx: { scope: ServerScope }): FormerNameActions {
  return {
    async purgeFormerNames(name) {
      const client = ctx.scope.client();
      const channelId = ctx.scope.channelId();
      if (client === null) throw new Error("Sign in to change this channel.");
      if (channelId === null) throw new Error("This channel isn't synced yet.");
      await purgeOnServer(client, channelId, name);
    },
  };
}
