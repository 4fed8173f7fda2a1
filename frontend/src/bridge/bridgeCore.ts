/**
 * What every part of one note's bridge shares: the IO, the settings, the note document and its text,
 * the hashes of what the file holds, the flags several parts read, and the two queues: the
 * operation queue every write and merge runs in (`runExclusive`) and the store queue every store
 * write runs in (`queueStore`). Also the error report ("[bridge:<tag>]") and the IO's timers.
 *
 * Owned by `NoteBridge`, which hands it to each part (replica, history, hold, ingest, egest, opening);
 * the parts read and set its fields. It calls only the IO and the native guards, never a part.
 */
import * as Y from "yjs";
import { isChannelGone } from "../native/guard";
import { cutOffByLeaving } from "../native/pageLeaving";
import { isolateName } from "../native/isolate";
import type { BridgeConfig } from "./bridgeConfig";
import type { BridgeIo } from "./bridgeIo";

export type Timer = ReturnType<typeof setTimeout>;

export const bridgeError = (message: string) => new Error(message);

export class BridgeCore {
  readonly io: BridgeIo;
  /** The note's document id. */
  readonly docId: string;
  readonly path: string;
  readonly cfg: BridgeConfig;
  /** An empty new document takes the file's text at once. */
  readonly seedOnOpen: boolean;
  /** The note document, read by the sync engine for state vectors. */
  readonly doc: Y.Doc;
  readonly text: Y.Text;

  destroyed = false;
  /** The note document's observers are attached (the opening's history is in). */
  subscribed = false;
  everHadContent = false;
  /** The file's text that an unseeded note has not taken (see `seedFromFile`). */
  unseededFile: string | null = null;
  /** A merge kept the note's and the file's texts both; the file has not been written since. */
  keptNotWritten = false;

  lastWrittenHash: string | null = null;
  diskHash: string | null = null;
  /** The disk's text at the opening, while its hash is still to be taken. */
  private openingDiskText: string | null = null;

  private opQueue: Promise<unknown> = Promise.resolve();
  persistQueue: Promise<unknown> = Promise.resolve();

  constructor(io: BridgeIo, docId: string, path: string, cfg: BridgeConfig, seedOnOpen: boolean) {
    this.io = io;
    this.docId = docId;
    this.path = path;
    this.cfg = cfg;
    this.seedOnOpen = seedOnOpen;
    this.doc = new Y.Doc();
    this.text = this.doc.getText("content");
  }

  // ---- errors ----

  reportError(error: unknown, tag: string): void {
    // The channel changed under the bridge (closed or opened again): the work stops quietly.
    if (isChannelGone(error)) return;
    // The page reloads or closes: its requests still on their way are cut off, as its ordinary
    // ending, not a fault.
    if (cutOffByLeaving(error)) {
      console.info(`[bridge:${tag}] cut off as the page went away`, error);
      return;
    }
    if (this.io.onError) {
      try {
        this.io.onError(error, tag);
      } catch (thrown) {
        console.error(`[bridge:${tag}]`, error, thrown);
      }
    } else console.error(`[bridge:${tag}]`, error);
  }

  get shownPath(): string {
    return isolateName(this.path);
  }

  setTimer(fn: () => void, ms: number): Timer {
    return (this.io.setTimeout ?? setTimeout)(fn, ms) as Timer;
  }

  clearTimer(timer: Timer | null): void {
    if (timer !== null) (this.io.clearTimeout ?? clearTimeout)(timer);
  }

  async hash(text: string): Promise<string> {
    return this.io.sha256(text);
  }

  /** Whether the note's file is at its path; true when that cannot be told. */
  async fileThere(): Promise<boolean> {
    if (this.io.fileExists === undefined) return true;
    return this.io.fileExists(this.path).catch(() => true);
  }

  // ---- the opening's hash ----

  /**
   * Leaves the hash of the disk's text as the opening found it (a long note's costs milliseconds)
   * until the page is idle after drawing the note, or until a step of the queue that every write
   * and merge runs in comes first: that step takes it before it runs.
   */
  hashWhenIdle(diskText: string): void {
    this.openingDiskText = diskText;
    const take = () => void this.runExclusive(() => undefined);
    if (typeof requestIdleCallback === "function") requestIdleCallback(take, { timeout: 500 });
    else if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(take, 0));
  }

  private async takeOpeningHash(): Promise<void> {
    const text = this.openingDiskText;
    if (text === null) return;
    this.openingDiskText = null;
    this.lastWrittenHash = this.diskHash = await this.hash(text);
  }

  // ---- the operation queue ----

  runExclusive<T>(step: () => Promise<T> | T): Promise<T> {
    const run = () => (this.openingDiskText === null ? step() : this.takeOpeningHash().then(step));
    const result = this.opQueue.catch(() => {}).then(run);
    this.opQueue = result.catch(() => {});
    return result;
  }

  // ---- the store queue ----

  /** Runs a store write after those queued before it; a failure is reported under `tag`. */
  queueStore(write: () => Promise<unknown>, tag: string): Promise<boolean> {
    const done = this.persistQueue.catch(() => {}).then(write);
    this.persistQueue = done.catch(() => {});
    return done.then(
      () => true,
      (error) => {
        this.reportError(error, tag);
        return false;
      },
    );
  }

  /** Settles when every store write queued so far has settled. */
  whenPersisted(): Promise<void> {
    return this.persistQueue.then(
      () => {},
      () => {},
    );
  }
}
