// The channel socket inside the browser under the shipped policy: a client with a document sink
// held in memory backfills a channel from the sync server stand-in. The test drives it through
// `window.channelSocket`; the channel token comes from `window.mintVaultSyncToken`.
import * as Y from "yjs";
import { VaultSyncClient, type VaultSyncSink } from "../src/sync/vaultSyncClient";

declare global {
  interface Window {
    mintVaultSyncToken(vaultId: string): Promise<{ token: string }>;
    channelSocket: typeof channelSocket;
  }
}

const docs = new Map<string, Y.Doc>();
let marker: string | null = null;

const sink: VaultSyncSink = {
  whenReady: async () => {},
  knownDocs: () => [...docs.keys()],
  stateVector: (id) => Y.encodeStateVector(docs.get(id)!),
  recentDocs: () => [],
  markerForHello: async () => marker,
  storeMarker: async (m) => {
    marker = m;
    return true;
  },
  applyUpdate: async (id, update) => {
    let doc = docs.get(id);
    if (!doc) docs.set(id, (doc = new Y.Doc()));
    Y.applyUpdate(doc, update);
    return "applied";
  },
  drop: (id) => void docs.delete(id),
};

const channelSocket = {
  /** Connects until the drain is idle; answers every note's text, the counted frames and the marker. */
  async backfill(wsUrl: string, vaultId: string) {
    let idle: () => void = () => {};
    const settled = new Promise<void>((resolve) => (idle = resolve));
    const client = new VaultSyncClient({
      api: {
        getBaseUrl: () => location.origin,
        getClientId: () => "test-page",
        vaultSyncToken: (id) => window.mintVaultSyncToken(id),
      },
      vaultId,
      sink,
      wsUrl,
      onInboundIdle: () => idle(),
    });
    client.start();
    await settled;
    const frames = client.inboundProgress().total;
    const status = client.getStatus();
    await client.stop();
    const texts = Object.fromEntries([...docs].map(([id, doc]) => [id, doc.getText("content").toString()]));
    return { texts, frames, status, marker };
  },
};

window.channelSocket = channelSocket;
document.getElementById("root")!.textContent = "channel socket page ready";
