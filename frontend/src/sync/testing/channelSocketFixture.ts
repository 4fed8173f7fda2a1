// For the channel socket tests: a stand-in channel with notes, a document sink held in memory
// (its applies can be made to fail or park), and a client wired to both over real sockets.
import { WebSocket } from "ws";
import * as Y from "yjs";
import { startStandin, type Standin } from "../../../../tests/standin/server.mjs";
import { addChannelNotes } from "../../../../tests/standin/sockets/channelNotes.mjs";
import { ServerClient } from "../../server/serverClient";
import { vaultSyncToken } from "../../server/endpoints";
import type { ApplyOutcome } from "../vaultDocStore";
import { VaultSyncClient, type SyncSocket, type VaultSyncOptions, type VaultSyncSink } from "../vaultSyncClient";

export interface MemorySink extends VaultSyncSink {
  docs: Map<string, Y.Doc>;
  marker: string | null;
  /** Markers stored, in order. */
  stored: string[];
  /** What the next applies of a note end as instead of "applied" (an Error is thrown). */
  outcomes: Map<string, ApplyOutcome | Error>;
  text(docId: string): string;
}

export function memorySink(): MemorySink {
  const sink: MemorySink = {
    docs: new Map(),
    marker: null,
    stored: [],
    outcomes: new Map(),
    text: (id) => sink.docs.get(id)?.getText("content").toString() ?? "",
    whenReady: async () => {},
    knownDocs: () => [...sink.docs.keys()],
    stateVector: (id) => {
      const doc = sink.docs.get(id);
      return doc ? Y.encodeStateVector(doc) : null;
    },
    recentDocs: () => [],
    markerForHello: async () => sink.marker,
    storeMarker: async (m) => {
      sink.marker = m;
      sink.stored.push(m);
      return true;
    },
    applyUpdate: async (id, update) => {
      const outcome = sink.outcomes.get(id);
      if (outcome instanceof Error) throw outcome;
      if (outcome !== undefined) return outcome;
      let doc = sink.docs.get(id);
      if (!doc) sink.docs.set(id, (doc = new Y.Doc()));
      Y.applyUpdate(doc, update);
      return "applied";
    },
    drop: (id) => void sink.docs.delete(id),
  };
  return sink;
}

export interface Channel {
  standin: Standin & {
    channels: {
      broadcast(vaultId: string, frame: object | Uint8Array): void;
      close(code: number, reason?: string, vaultId?: string): void;
      count(vaultId?: string): number;
    };
  };
  vaultId: string;
  userId: string;
  token: string;
  docIds: string[];
  /** A client of this channel; `log` lines are kept in `lines`. */
  client(sink: VaultSyncSink, options?: Partial<VaultSyncOptions>): { client: VaultSyncClient; lines: string[] };
}

/** A stand-in holding Ada's channel with these notes (relPath → text). */
export async function standinChannel(notes: Record<string, string>, beatMs = 0): Promise<Channel> {
  const standin = (await startStandin({ beatMs })) as Channel["standin"];
  const { vaultId, userId, token, docIds } = addChannelNotes(standin, notes);
  const rest = new ServerClient({ baseUrl: standin.url, token });
  return {
    standin,
    vaultId,
    userId,
    token,
    docIds,
    client(sink, options = {}) {
      const lines: string[] = [];
      const client = new VaultSyncClient({
        api: {
          getBaseUrl: () => rest.getBaseUrl(),
          getClientId: () => rest.getClientId(),
          vaultSyncToken: (id) => vaultSyncToken(rest, id),
        },
        vaultId,
        sink,
        wsFactory: (url) => new WebSocket(url) as unknown as SyncSocket,
        log: (line) => lines.push(line),
        ...options,
      });
      return { client, lines };
    },
  };
}
