// The live-session benchmark's page: runs note sessions and a channel's document store inside the
// browser under the shipped policy. The benchmark drives it through `window.liveBench`; the live
// session's token comes from `window.mintSyncToken`, which the benchmark provides.
import * as Y from "yjs";
import { NoteSession, type SessionApi } from "../src/sync/noteSession";
import { ResidentBudget } from "../src/sync/residentBudget";
import { VaultDocStore } from "../src/sync/vaultDocStore";
import { BridgeDouble, memoryPersistence, type DoubleIO } from "../src/sync/testing/bridgeDouble";

declare global {
  interface Window {
    mintSyncToken(docId: string): Promise<{ token: string; readOnly?: boolean }>;
    liveBench: typeof liveBench;
  }
}

const api: SessionApi = {
  syncToken: (docId) => window.mintSyncToken(docId),
  getBaseUrl: () => "http://127.0.0.1",
  getToken: () => "bench",
};

/** Keeps what a step made alive between calls, so the heap can be measured with it. */
const kept: unknown[] = [];

/** A state vector of a note edited by `clients` people: what the channel's manifest holds per note. */
function vectorOf(i: number, clients: number): Uint8Array {
  const doc = new Y.Doc();
  for (let c = 0; c < clients; c++) {
    const other = new Y.Doc();
    other.clientID = 1_000_000 + ((i * 7 + c) % 5_000);
    other.getText("content").insert(0, "x".repeat(1 + ((i + c) % 40)));
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(other));
  }
  return Y.encodeStateVector(doc);
}

function rows(count: number) {
  return Array.from({ length: count }, (_, i) => ({
    docId: `note-${i.toString(36)}`,
    stateVector: vectorOf(i, 1 + (i % 3)),
  }));
}

const liveBench = {
  /** Milliseconds from a keystroke in one session until another session shows it, `count` times. */
  async roundTrips(wsUrl: string, vaultId: string, docId: string, count: number): Promise<number[]> {
    const a = new Y.Doc();
    const b = new Y.Doc();
    const sa = new NoteSession({ api, doc: a, docId, vaultId, wsUrl });
    const sb = new NoteSession({ api, doc: b, docId, vaultId, wsUrl });
    await Promise.all([sa.whenSynced(), sb.whenSynced()]);
    const times: number[] = [];
    const textB = b.getText("content");
    for (let i = 0; i < count; i++) {
      const want = textB.length + 1;
      const seen = new Promise<void>((done) => {
        const observer = () => {
          if (textB.length < want) return;
          textB.unobserve(observer);
          done();
        };
        textB.observe(observer);
      });
      const start = performance.now();
      a.getText("content").insert(a.getText("content").length, "x");
      await seen;
      times.push(performance.now() - start);
    }
    sa.destroy();
    sb.destroy();
    return times;
  },

  /** Milliseconds of a one-byte message echoed by a plain WebSocket server, `count` times. */
  async echoTrips(url: string, count: number): Promise<number[]> {
    const socket = new WebSocket(url);
    await new Promise((ready) => socket.addEventListener("open", ready, { once: true }));
    const times: number[] = [];
    for (let i = 0; i < count; i++) {
      const start = performance.now();
      const back = new Promise((done) => socket.addEventListener("message", done, { once: true }));
      socket.send("x");
      await back;
      times.push(performance.now() - start);
    }
    socket.close();
    return times;
  },

  /** A channel's document store that knows `count` notes through its manifest. */
  async knowNotes(count: number): Promise<number> {
    const manifestRows = rows(count);
    const store = new VaultDocStore<DoubleIO>({
      io: { readFile: async () => "", writeFileAtomic: async () => "written", persistence: memoryPersistence() },
      openBridge: BridgeDouble.open,
      resolvePath: (docId) => `${docId}.md`,
      manifest: { load: async () => manifestRows, save: async () => {} },
    });
    await store.whenReady();
    manifestRows.length = 0;
    kept.push(store);
    return store.knownDocs().length;
  },

  /** The same rows in a plain map: the least memory that knowing the notes can take. */
  plainMap(count: number): number {
    const map = new Map(rows(count).map((row) => [row.docId, row.stateVector]));
    kept.push(map);
    return map.size;
  },

  /** Applies one update to each of `count` notes through a store whose budget holds 200 resident. */
  async applyAcross(count: number): Promise<{ resident: number; known: number }> {
    const store = new VaultDocStore<DoubleIO>({
      io: { readFile: async () => "", writeFileAtomic: async () => "written", persistence: memoryPersistence() },
      openBridge: BridgeDouble.open,
      resolvePath: (docId) => `${docId}.md`,
      budget: new ResidentBudget(200),
    });
    for (let i = 0; i < count; i++) {
      const doc = new Y.Doc();
      doc.getText("content").insert(0, `note ${i}`);
      const id = `n${i}`;
      if (i % 2 === 0) await store.promote(id, `${id}.md`);
      await store.applyUpdate(id, Y.encodeStateAsUpdate(doc));
    }
    kept.push(store);
    return { resident: store.hotSize, known: store.knownDocs().length };
  },

  /** Lets go of everything kept. */
  drop(): void {
    kept.length = 0;
  },
};

window.liveBench = liveBench;
document.getElementById("root")!.textContent = "live session bench page ready";
