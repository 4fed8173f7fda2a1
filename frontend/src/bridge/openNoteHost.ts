/**
 * The open-note host: the one place the editor gets a note from. It owns the bridge of the note on
 * screen and makes sure a note is written and its history stored before its bridge goes away.
 * Opens and closes run one at a time; the generation number each call takes at once decides which
 * open wins when they overlap.
 */
import type { LoadedYjsState } from "../native/frames";
import type { BridgeIo } from "./bridgeIo";
import { NoteBridge, type NoteBridgeOptions } from "./noteBridge";
import { currentVaultKey } from "../native/vaultKey";
import { bridgeIo } from "./standardIo";
import { foregroundEpoch, vaultScopes } from "./vaultScopes";

export interface OpenNoteOptions {
  seedFromFile?: boolean;
  holdUntilFirstSync?: boolean;
  /** The file was at the path when the note was opened: a write never makes it again there. */
  fileMustStay?: boolean;
  /** Keeps the text a write found no file for (see `NoteBridgeOptions.keepLeftText`). */
  keepLeftText?: (text: string) => Promise<void>;
}

/** A note's text whose latest edits its channel refused, closed under it (its folder moved or removed). */
export interface RefusedEdits {
  /** The note's path in its channel. */
  path: string;
  /** The channel's folder when the note was opened. */
  channelFolder: string;
  /** The note's whole text, those edits in it. */
  text: string;
}

/** Keeps a `RefusedEdits` where it can be found again; a failure is its own to tell. */
export type RefusedEditsKeeper = (edits: RefusedEdits) => Promise<void>;

/** An open note: its bridge and where it was opened. */
interface OpenEntry {
  path: string;
  docId: string;
  bridge: NoteBridge;
  channelFolder: string | null;
  /** Takes its watch off its channel's scope, once it is retired. */
  unwatch?: () => void;
}

/** A note's stored state asked for ahead of its opening. */
interface ReadAhead {
  path: string;
  docId: string;
  epoch: number | null;
  /** Its history, asked beside its disk replica so that the history can be applied meanwhile. */
  state: Promise<LoadedYjsState>;
  replica: Promise<LoadedYjsState>;
  /** The file's text for a note not opened here before ("" once its history is found stored); else null. */
  file: Promise<string> | null;
  at: number;
}

/** What a bridge's file held when it and the editor last agreed, and the editor's text now. */
const textsOf = (bridge: NoteBridge): string[] => [bridge.diskReplicaText, bridge.doc.getText("content").toString()];

/** How long a read ahead stays fit to open the note with. */
const READ_AHEAD_MS = 2_000;

export class OpenNoteHost {
  private current: OpenEntry | null = null;
  private queue: Promise<unknown> = Promise.resolve();
  private generation = 0;
  /** Opens and closes queued or running. */
  private busy = 0;
  private ahead: ReadAhead | null = null;
  /**
   * Notes opened here before: their history is in the store from that opening on, so their file
   * is read only once the state says there is none.
   */
  private readonly opened = new Set<string>();
  /**
   * Edits a closed channel refused, by the note's document id: the note opened again at the same
   * path (its channel's folder found where it moved) takes them, so they reach its history and file.
   */
  private readonly refused = new Map<string, { path: string; update: Uint8Array }>();
  /** The texts (`fileTexts`) of the note retired last, by its document id. */
  private retiredTexts: { docId: string; texts: string[] } | null = null;

  /**
   * `io`: the IO every bridge gets; without it each open takes the standard IO of the foreground
   * channel's current epoch. `extra`: options every bridge is opened with (tests set timings).
   * `keepRefused`: where a retired note's text goes when its channel refused its latest edits.
   */
  constructor(
    private readonly io?: BridgeIo,
    private readonly extra: Partial<NoteBridgeOptions> = {},
    private readonly keepRefused?: RefusedEditsKeeper,
  ) {}

  /**
   * Final flush, then the store writes, then the end of the bridge; a failing flush is logged.
   * Edits the note's closed channel refused are kept first: handed to `keepRefused` and held for
   * the note's next opening.
   */
  private async retire(entry: OpenEntry): Promise<void> {
    const { bridge } = entry;
    // The scope lives as long as its channel is open: its listener would hold the bridge (both
    // documents, the undo stack and the editor it names) long after the note closed.
    entry.unwatch?.();
    try {
      await bridge.flushEgest({ final: true });
    } catch (error) {
      console.error("[bridge] flush on close failed", error);
    }
    await bridge.whenPersisted();
    this.retiredTexts = { docId: entry.docId, texts: textsOf(bridge) };
    const refused = bridge.editsRefusedByClosedChannel();
    if (refused !== null) {
      this.refused.set(entry.docId, { path: entry.path, update: refused });
      if (this.keepRefused !== undefined && entry.channelFolder !== null) {
        const edits = { path: entry.path, channelFolder: entry.channelFolder, text: bridge.serialize() };
        await this.keepRefused(edits).catch((error) => console.error("[bridge] keeping refused edits failed", error));
      }
    }
    bridge.destroy();
  }

  private enqueue<T>(step: () => Promise<T>): Promise<T> {
    this.busy += 1;
    const result = this.queue
      .catch(() => {})
      .then(step)
      .finally(() => void (this.busy -= 1));
    this.queue = result.catch(() => {});
    return result;
  }

  /** Settles once the opens and closes asked for so far have run. */
  settled(): Promise<void> {
    return this.queue.then(() => {});
  }

  /**
   * Asks the store for the stored state of a note about to open, so that its opening need not wait
   * for the read: its history and its disk replica as two answers, the history applied while the
   * replica (as large as the note) is still on its way; for a note not opened here before whose
   * history comes back empty, its file too, which the note is seeded from. Only the
   * next `openNote` may take it, only for that note and within two seconds: any other open drops
   * it; asking again for the note already read ahead keeps that read. Nothing is read while an
   * open or close is under way (a bridge being retired may still be storing its note's history) or
   * for the note on screen, the one a close retires.
   */
  readAhead(path: string, docId: string): void {
    const epoch = foregroundEpoch();
    const ahead = this.ahead;
    // Asked again for the same note (at the click, then when the store names it): the first read stands.
    if (ahead?.path === path && ahead.docId === docId && ahead.epoch === epoch && Date.now() - ahead.at < READ_AHEAD_MS)
      return;
    this.ahead = null;
    if (this.busy > 0 || this.current?.docId === docId) return;
    const io = this.io ?? bridgeIo(epoch);
    const state = io.persistence.loadState(docId, "history");
    const replica = io.persistence.loadState(docId, "replica");
    for (const asked of [state, replica]) asked.catch(() => undefined);
    // Only a note with no stored history is seeded from its file: the file is asked as soon as the
    // history says so. Asked beside it, it took the last of the browser's connections to the host
    // (the event stream holds one) from the opening's other questions, whose answer waited for a
    // free one, and a note whose history is stored read its whole file for nothing.
    const file = this.opened.has(docId)
      ? null
      : state.then(
          (stored) => (stored.snapshot === null && stored.updates.length === 0 ? io.readFile(path) : ""),
          () => io.readFile(path),
        );
    file?.catch(() => undefined);
    this.ahead = { path, docId, epoch, state, replica, file, at: Date.now() };
  }

  /** Opens a note (or returns the current one's bridge when it is the same note). */
  openNote(path: string, docId: string, options: OpenNoteOptions = {}): Promise<NoteBridge> {
    this.generation += 1;
    const generation = this.generation;
    const epoch = foregroundEpoch();
    const io = this.io ?? bridgeIo(epoch);
    const scope = vaultScopes.current();
    const ahead = this.ahead;
    this.ahead = null;
    // An opening that waits for sync reads the store after the sync engine has prepared it.
    const taken =
      ahead !== null &&
      ahead.path === path &&
      ahead.docId === docId &&
      ahead.epoch === epoch &&
      Date.now() - ahead.at < READ_AHEAD_MS;
    const readAhead = taken && options.seedFromFile !== false;
    const storedState = readAhead ? ahead.state : undefined;
    const storedReplica = readAhead ? ahead.replica : undefined;
    const fileRead = readAhead ? (ahead.file ?? undefined) : undefined;
    return this.enqueue(async () => {
      const now = this.current;
      if (now && now.path === path && now.docId === docId) return now.bridge;
      if (now) {
        this.current = null;
        await this.retire(now);
      }
      const bridge = await NoteBridge.open(io, {
        ...this.extra,
        ...options,
        path,
        docId,
        storedState,
        storedReplica,
        fileRead,
      });
      this.opened.add(docId);
      const kept = this.refused.get(docId);
      if (kept?.path === path) {
        this.refused.delete(docId);
        bridge.applyKeptEdits(kept.update);
      }
      const entry: OpenEntry = { path, docId, bridge, channelFolder: scope?.vaultPath ?? currentVaultKey() };
      if (generation === this.generation && !scope?.signal.aborted) {
        this.current = entry;
        // When the channel closes, its note on screen is retired with it.
        if (scope) {
          const onAbort = () => {
            if (this.current?.bridge === bridge) void this.closeCurrent();
          };
          scope.signal.addEventListener("abort", onAbort, { once: true });
          entry.unwatch = () => scope.signal.removeEventListener("abort", onAbort);
        }
      } else await this.retire(entry);
      return bridge;
    });
  }

  /** An outside change of the note on screen is merged into its document. */
  handleFileChanged(path: string): void {
    if (this.current?.path === path) this.current.bridge.ingest();
  }

  /**
   * What the file of the note on screen held when it and the editor last agreed, and the editor's
   * text now, when it is open at `path`. With `docId`, a note not open at `path` (renamed there, its
   * opening there finding the file already gone) answers what it held where it was open last: the
   * bridge still at its old path, or the one retired last. Else null.
   */
  fileTexts(path: string, docId?: string): string[] | null {
    const now = this.current;
    if (now !== null && (now.path === path || now.docId === docId)) return textsOf(now.bridge);
    if (docId === undefined || now !== null) return null;
    return this.retiredTexts?.docId === docId ? this.retiredTexts.texts : null;
  }

  currentBridge(): NoteBridge | null {
    return this.current?.bridge ?? null;
  }

  currentPath(): string | null {
    return this.current?.path ?? null;
  }

  /** Retires the note on screen. */
  closeCurrent(): Promise<void> {
    // A read ahead of another note stays for its opening, which usually comes right after.
    if (this.ahead?.docId === this.current?.docId) this.ahead = null;
    this.generation += 1;
    return this.enqueue(async () => {
      const now = this.current;
      this.current = null;
      if (now) await this.retire(now);
    });
  }
}
