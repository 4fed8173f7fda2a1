// For tests: a channel sync session over small in-memory parts — a registry, a socket that the
// test drives, drains that push to a server map, and a channel folder — on a manual clock.
import { syncSha256 } from "../../bridge/testing/memoryIo";
import { VaultScopes } from "../../bridge/vaultScopes";
import { BulkRunGate } from "../bulkRunGate";
import { ChannelSyncSession, type SessionHost, type SessionParts, type SessionPictures } from "../channelSyncSession";
import type { RegistryFailure } from "../channelRegistry";
import type { DiskDeleteSignature } from "../closedDeletes";
import { InboundBudget } from "../inboundBudget";
import { ManualClock } from "./manualClock";
import { ResidentBudget } from "../residentBudget";
import { textHash } from "../serverState";
import type { DrainOptions, EngineHandlers, SessionDisk, SessionEngine } from "../sessionParts";
import type { UploadFailure } from "../uploadRun";

export interface World {
  clock: ManualClock;
  session: ChannelSyncSession;
  /** Channel folder: path → text. */
  files: Map<string, string>;
  /** The index's hashes: path → hash, or null for a row not hashed yet. */
  index: Map<string, string | null>;
  /** Registry: path → docId. */
  mapped: Map<string, string>;
  pushed: Set<string>;
  /** Paths the registry wrote itself, with the texts it wrote; each takes back one change reported of it. */
  materialized: Map<string, string[]>;
  /** The paths of each `noteHashes` read. */
  hashReads: string[][];
  /** Fails the `noteHashes` reads while set. */
  hashReadError: Error | null;
  /** Each `noteHashes` read answers (what the files held when it was asked) once this settles. */
  hashReadGate: Promise<void>;
  /** Server: docId → text. */
  server: Map<string, string>;
  /** Notes whose history this computer does not hold: their stored text is unknown. */
  noHistory: Set<string>;
  serverDeleted: string[];
  failures: RegistryFailure[];
  pulls: { at: number; authority: boolean }[];
  /** Notes each drain was asked to push. */
  drains: string[][];
  trash: { path: string; stamp: string; text: string }[];
  notices: { text: string; tone: string; action?: string; run?: () => void }[];
  revealed: string[];
  lines: string[];
  /** How many times the registry stored the last-live mark. */
  liveStamps: number;
  handlers: () => EngineHandlers;
  engine: { started: boolean; presence: unknown[]; refreshed: number; settled: boolean };
  signature: Partial<DiskDeleteSignature> | Error;
  /** Fails the next pulls with these errors. */
  pullErrors: unknown[];
  /** Makes a note's push fail (docId → failure). */
  pushFails: Map<string, Omit<UploadFailure, "docId" | "relPath">>;
  /** Holds the drains that start from now on; answers the release. */
  holdDrains(): () => void;
  confirmedEmpty: number[];
  /**
   * Settling waits for a running delete drain and empty check (off for a drain held on purpose, or
   * one that runs on across the clock's steps: with `renameMs` it is then waited for until it is
   * done or waits for a move on the clock).
   */
  awaitWork: boolean;
  /** Lets timers' async work and the crypto of hashing finish. */
  settle(): Promise<void>;
  /** Moves the clock on and lets the work it started finish. */
  advance(ms: number): Promise<void>;
}

/** A started world: the channel reconciled, synced and live, with `notes` (path → text) on both sides. */
export async function liveWorld(
  notes: Record<string, string>,
  options: {
    onScreen?: boolean;
    host?: SessionHost;
    firstSync?: boolean;
    synced?: boolean;
    reconcileError?: Error;
    /** The registry primes from its local record, so the socket opens before the reconcile. */
    primed?: boolean;
    /** Runs inside the start's reconcile, before sync is enabled. */
    duringReconcile?(w: World): void;
    /** The git head the registry last agreed on; none when absent. */
    agreedGitHead?: string;
    /** The shared gate of bulk runs; one of a single run when absent. */
    bulk?: BulkRunGate;
    /** A real channel folder in place of the in-memory one (the index's hashes then come from it). */
    disk?: SessionDisk;
    /** The document store's updates held for notes not yet mapped. */
    parked?: SessionParts["parked"];
    /** Paths of empty files made for notes whose text had not come. */
    placeholders?: string[];
    /** How long the server takes to move each note (on the clock). */
    renameMs?: number;
    /** The channel's pictures sync. */
    pictures?: SessionPictures;
    /** Real parts in place of the doubles, with the server's ids of the notes in their order. */
    real?: {
      vaultId: string;
      ids: string[];
      makeEngine: SessionParts["makeEngine"];
      makeDrain: SessionParts["makeDrain"];
    };
  } = {},
): Promise<World> {
  const clock = new ManualClock();
  clock.time = 1_000_000;
  const files = new Map(Object.entries(notes));
  const index = new Map<string, string | null>();
  const hashes = new Map<string, string>();
  for (const [path, text] of files) {
    if (!hashes.has(text)) hashes.set(text, await textHash(text));
    index.set(path, hashes.get(text)!);
  }
  const mapped = new Map<string, string>();
  const server = new Map<string, string>();
  let n = 0;
  for (const [path, text] of files) {
    const docId = options.real?.ids[n] ?? `d${n + 1}`;
    n += 1;
    mapped.set(path, docId);
    server.set(docId, text);
  }
  const pushed = new Set(options.real ? [] : mapped.values());
  const pathOf = (docId: string) => {
    for (const [path, d] of mapped) if (d === docId) return path;
    return undefined;
  };
  let handlers: EngineHandlers | null = null;
  let gatePromise: Promise<void> = Promise.resolve();
  // Resolves while a move waits for the clock; a fresh one once none does.
  let movesOnClock = 0;
  let markMoveParked!: () => void;
  const newMoveParked = () => new Promise<void>((resolve) => (markMoveParked = resolve));
  let moveParked = newMoveParked();
  const w: World = {
    clock,
    session: null as unknown as ChannelSyncSession,
    files,
    index,
    mapped,
    pushed,
    materialized: new Map(),
    hashReads: [],
    hashReadError: null,
    noHistory: new Set(),
    hashReadGate: Promise.resolve(),
    server,
    serverDeleted: [],
    failures: [],
    pulls: [],
    drains: [],
    trash: [],
    notices: [],
    revealed: [],
    lines: [],
    liveStamps: 0,
    handlers: () => handlers!,
    engine: { started: false, presence: [], refreshed: 0, settled: true },
    signature: {},
    pullErrors: [],
    pushFails: new Map(),
    holdDrains: () => {
      let release!: () => void;
      gatePromise = new Promise((resolve) => (release = resolve));
      return () => {
        release();
        gatePromise = Promise.resolve();
      };
    },
    confirmedEmpty: [],
    awaitWork: true,
    settle: async () => {
      for (let i = 0; i < 6; i += 1) await new Promise((resolve) => setImmediate(resolve));
      if (!w.awaitWork) {
        // The drain's work between moves (hashing among it) is not bound to a number of turns.
        if (options.renameMs) await Promise.race([w.session.whenDeletesSettled(), moveParked]);
        return;
      }
      await w.session.whenDeletesSettled();
      await w.session.whenEmptyCheckSettled();
      for (let i = 0; i < 6; i += 1) await new Promise((resolve) => setImmediate(resolve));
    },
    advance: async () => {},
  };
  // Each timer fires at its own time, and the work it starts finishes before the next one.
  w.advance = async (ms: number) => {
    const end = clock.time + ms;
    for (;;) {
      await w.settle();
      const soonest = clock.nextDue();
      if (soonest === null || soonest > end) break;
      clock.advance(soonest - clock.time);
    }
    clock.time = end;
    await w.settle();
  };

  const engine: SessionEngine = {
    start: () => void (w.engine.started = true),
    stop: async () => void (w.engine.started = false),
    refresh: () => void (w.engine.refreshed += 1),
    reconnectNow: () => {},
    setPresence: (p) => void w.engine.presence.push(p),
    sendVoice: () => false,
    getStatus: () => "synced",
    inboundProgress: () => ({ done: 0, total: 0 }),
    backfillSettled: () => w.engine.settled,
    forgetRetry: () => {},
  };

  const parts: SessionParts = {
    ...(options.parked ? { parked: options.parked } : {}),
    ...(options.pictures ? { makePictures: () => options.pictures! } : {}),
    clock,
    line: (text) => void w.lines.push(text),
    notify: (text, tone, o) => {
      w.notices.push({ text, tone, action: o?.action?.label, run: o?.action?.run });
      return w.notices.length;
    },
    isFirstSync: () => options.firstSync ?? false,
    registry: {
      get vaultId() {
        return options.real?.vaultId ?? "v1";
      },
      mappedNotes: () => [...mapped].map(([relPath, docId]) => ({ docId, relPath })),
      getMapping: (path) =>
        mapped.has(path) ? { vaultId: options.real?.vaultId ?? "v1", docId: mapped.get(path)! } : undefined,
      pathForDocId: pathOf,
      pathForDocWrite: pathOf,
      isPushed: (d) => pushed.has(d),
      markPushed: (d) => void pushed.add(d),
      unmarkPushed: (d) => void pushed.delete(d),
      failures: () => w.failures,
      recordFailure: (f) => void w.failures.push(f),
      flushCheckpoint: async () => {},
      isPlaceholder: (path) => options.placeholders?.includes(path) ?? false,
      consumeMaterialized: (path) => {
        const texts = w.materialized.get(path);
        w.materialized.delete(path);
        return texts?.map(syncSha256);
      },
      deletePath: async (path) => {
        const docId = mapped.get(path)!;
        mapped.delete(path);
        server.delete(docId);
        w.serverDeleted.push(path);
      },
      renamePath: async (from, to) => {
        const ms = options.renameMs;
        if (ms) {
          movesOnClock += 1;
          markMoveParked();
          await new Promise<void>((resolve) => clock.setTimeout(resolve, ms));
          movesOnClock -= 1;
          if (movesOnClock === 0) moveParked = newMoveParked();
        }
        const docId = mapped.get(from)!;
        mapped.delete(from);
        mapped.set(to, docId);
        return true;
      },
      setColor: async (path) => mapped.has(path),
      gitHeadAgreed: () => options.agreedGitHead,
      configWritesSettled: async () => {},
      stampLive: async () => void (w.liveStamps += 1),
      reset: () => {},
      primeLocal: async () => options.primed ?? false,
      reconcile: async () => {
        if (options.reconcileError) throw options.reconcileError;
        options.duringReconcile?.(w);
        return { seeded: false };
      },
      pull: async ({ authority }) => {
        w.pulls.push({ at: clock.time, authority });
        const error = w.pullErrors.shift();
        if (error !== undefined) throw error;
        return { changed: false };
      },
    },
    makeEngine: (h) => {
      handlers = h;
      return options.real ? options.real.makeEngine(h) : engine;
    },
    makeDrain: (o: DrainOptions) => {
      if (options.real) return options.real.makeDrain(o);
      const failed: UploadFailure[] = [];
      let stopped = false;
      return {
        stop: () => void (stopped = true),
        failedDocs: () => failed,
        run: async () => {
          const list = o.notes.filter(
            (x) => !o.skip?.(x.docId) && (o.force || o.include?.(x.docId) || !o.isPushed(x.docId)),
          );
          w.drains.push(list.map((x) => x.docId));
          await gatePromise;
          let count = 0;
          for (const note of list) {
            if (stopped || o.shouldStop())
              return { total: list.length, pushed: count, failed: 0, aborted: false, cancelled: true };
            const fail = w.pushFails.get(note.docId);
            if (fail) {
              const f = { docId: note.docId, relPath: note.relPath, ...fail } as UploadFailure;
              failed.push(f);
              o.onFailure(f);
              continue;
            }
            server.set(note.docId, files.get(note.relPath) ?? "");
            o.markPushed(note.docId);
            count += 1;
          }
          return { total: list.length, pushed: count, failed: failed.length, aborted: false, cancelled: false };
        },
      };
    },
    disk: options.disk ?? {
      noteExists: async (path) => files.has(path),
      readNote: async (path) => {
        const text = files.get(path);
        if (text === undefined) throw new Error(`no file ${path}`);
        return text;
      },
      noteHashes: async (paths) => {
        w.hashReads.push(paths);
        if (w.hashReadError) throw w.hashReadError;
        const hashes = paths.map((path) => (files.has(path) ? syncSha256(files.get(path)!) : null));
        await w.hashReadGate;
        return hashes;
      },
      signature: async () => {
        if (w.signature instanceof Error) throw w.signature;
        return {
          volumeMounted: true,
          rootReadable: true,
          contextPresent: true,
          gitHead: null,
          evicted: [],
          ...w.signature,
        };
      },
      writeTrashCopy: async (path, stamp, text) => {
        w.trash.push({ path, stamp, text });
        return `.context/trash/${stamp}/${path}`;
      },
      indexHash: async (path) => index.get(path),
      rebindNoteId: async () => {},
      docText: async (docId) => (w.noHistory.has(docId) ? null : (server.get(docId) ?? null)),
      clearHistory: async () => {},
      reveal: (path) => void w.revealed.push(path),
    },
    server: {
      newestVersionText: async (docId) => server.get(docId) ?? null,
      resetNoteHistory: async (docId, text) => {
        server.set(docId, text);
        return { bytesBefore: 3_145_728, bytesAfter: 2048 };
      },
      confirmEmptyNotes: async (_v, ids) => void w.confirmedEmpty.push(ids.length),
    },
  };
  const budget = {
    resident: new ResidentBudget(10),
    inbound: new InboundBudget(1 << 20),
    bulk: options.bulk ?? new BulkRunGate(1),
    turnHoldMs: 300_000,
  };
  w.session = new ChannelSyncSession({
    account: { userId: "u1", serverUrl: "https://sync.example.org/api" },
    vault: {
      orgId: "o1",
      path: "/work/ch",
      epoch: 1,
      vaultId: options.real?.vaultId ?? "v1",
      name: "Team",
      orgName: "Acme",
    },
    host: options.host,
    scopes: new VaultScopes(),
    onScreen: options.onScreen ?? true,
    budget,
    parts,
  });
  const answer = await w.session.start({ activeOrganizationId: "o1", user: { id: "u1", name: "Ann" } });
  if (!answer.ok) {
    if (w.session.isActive() || w.engine.started) throw new Error("a failed start left the session running");
    throw new Error(answer.reason);
  }
  if (options.synced ?? true) {
    handlers!.onStatus("synced", "connecting");
    handlers!.onInboundIdle?.();
    await w.advance(300);
  }
  return w;
}
