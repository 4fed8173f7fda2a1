/**
 * Work on large texts done on a worker, so that it does not hold up the page's thread: a command
 * body serialized and encoded as a Blob (serializing a 1 MB note and handing its text to the
 * browser as a request body took 20-40 ms of the page's thread, and over 80 on a busy machine),
 * a text's SHA-256, and Yjs updates merged into one (a 1 MB note's took 10-40 ms). Where no worker starts, or one fails or stays silent, the work is done on
 * the page's thread instead, so that a save never waits on it. One worker serves the page, started
 * at the first job.
 */
import { sha256Hex } from "./sha256Hex";

/** A job as the worker gets it. */
export type OffThreadJob = { id: number } & Job;
type Job =
  { kind: "json"; value: unknown } | { kind: "sha256"; text: string } | { kind: "merge"; updates: Uint8Array[] };
type Answer = { id: number; result?: Blob | string | Uint8Array; error?: string };

/** Texts from this length are worth a trip to the worker; shorter ones are done at once. */
export const OFF_THREAD_CHARS = 65_536;
/**
 * A worker silent this long while jobs wait (since its last answer, or since a job was posted to it
 * idle) is given up, and its jobs done on the page's thread. Busy answering it is not silent; the
 * bound stays well under the host's quit watchdog, so a save at quit still reaches its file.
 */
const SILENT_MS = 3_000;

let worker: Worker | null | undefined;
let nextId = 1;
const waiting = new Map<number, (answer: Answer) => void>();
let silence: ReturnType<typeof setTimeout> | null = null;

/** Starts the silence count again, while jobs wait; none waiting, none runs. */
function heardFrom(): void {
  if (silence !== null) clearTimeout(silence);
  silence = waiting.size > 0 ? setTimeout(() => giveUp(), SILENT_MS) : null;
}

function started(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    worker =
      typeof Worker === "function"
        ? new Worker(new URL("./offThreadWorker.ts", import.meta.url), { type: "module" })
        : null;
    if (!worker) said("this page has no workers");
  } catch (error) {
    worker = null;
    said(`it could not start (${String(error)})`);
  }
  if (worker) {
    let answered = false;
    worker.onmessage = (event: MessageEvent<Answer>) => {
      answered = true;
      const done = waiting.get(event.data.id);
      if (!done) return;
      waiting.delete(event.data.id);
      heardFrom();
      done(event.data);
    };
    worker.onerror = (event: Event) => {
      const text = (event as Partial<ErrorEvent>).message;
      const message = text ? ` (${text})` : "";
      giveUp(answered ? `it failed${message}` : `it could not start${message}`);
    };
  }
  return worker;
}

/** The one line in the log that says the page's thread does the worker's work from now on. */
function said(why: string): void {
  console.warn(`[worker] the page's worker is not used: ${why}; long texts are worked on the page's thread`);
}

/** Drops the worker for good; its waiting jobs are done on the page's thread. */
function giveUp(why = `it stayed silent for ${SILENT_MS / 1000} s`): void {
  if (worker) said(why);
  worker?.terminate();
  worker = null;
  const jobs = [...waiting];
  waiting.clear();
  heardFrom();
  for (const [id, done] of jobs) done({ id, error: "no worker" });
}

function onWorker<T>(job: Job, here: () => Promise<T> | T): Promise<T> {
  const w = started();
  if (!w) return Promise.resolve(here());
  const id = nextId++;
  return new Promise<T>((resolve, reject) => {
    const done = (answer: Answer) => {
      if (answer.error === undefined) resolve(answer.result as T);
      else Promise.resolve().then(here).then(resolve, reject);
    };
    try {
      w.postMessage({ ...job, id });
    } catch {
      // A value the worker cannot be given is done here.
      Promise.resolve().then(here).then(resolve, reject);
      return;
    }
    waiting.set(id, done);
    if (waiting.size === 1) heardFrom();
  });
}

/** `value` as JSON text in a Blob (UTF-8), serialized on the worker. */
export const jsonBlob = (value: unknown): Promise<Blob> =>
  onWorker({ kind: "json", value }, () => new Blob([JSON.stringify(value)]));

/** The SHA-256 of a text as lower-case hexadecimal; a long text's is taken on the worker. */
export const sha256Text = (text: string): Promise<string> =>
  text.length < OFF_THREAD_CHARS ? sha256Hex(text) : onWorker({ kind: "sha256", text }, () => sha256Hex(text));

/**
 * Yjs updates merged into one, on the worker when they are long, else by `mergeHere` (the caller's
 * `Y.mergeUpdates`): the transport loads this module with the start's first reads, which leave
 * sooner without Yjs in their script.
 */
export const mergeUpdatesApart = (
  updates: Uint8Array[],
  mergeHere: (updates: Uint8Array[]) => Uint8Array,
): Promise<Uint8Array> =>
  updates.reduce((sum, u) => sum + u.length, 0) < OFF_THREAD_CHARS
    ? Promise.resolve(mergeHere(updates))
    : onWorker({ kind: "merge", updates }, () => mergeHere(updates));
