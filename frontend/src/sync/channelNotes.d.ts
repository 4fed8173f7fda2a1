// The stand-in's channel of notes for the channel socket tests (tests/standin/sockets/channelNotes.mjs).
declare module "*/tests/standin/sockets/channelNotes.mjs" {
  import type { Standin } from "*/tests/standin/server.mjs";
  export function addChannelNotes(
    standin: Standin,
    notes: Record<string, string>,
  ): {
    userId: string;
    vaultId: string;
    docIds: string[];
    token: string;
    mintVaultSyncToken(vaultId: string): Promise<{ token: string }>;
  };
}
