/**
 * Pictures read and written many to one host call, so that a pass moving hundreds of pictures pays
 * for a few calls instead of one a picture. `PictureReadAhead` reads the files a pass is about to
 * send in batches, the next batch while the one before it is sent; `PictureWrites` gathers the
 * writes asked for while the host is busy writing, and sends them together once it answers. Each
 * picture keeps its own answer: one refused picture of a call leaves the others' answers as they are.
 */

/** A batch's limits: this many pictures, or this many bytes (a bigger picture goes alone). */
export interface BatchLimits {
  count: number;
  bytes: number;
}

/** The most one call of the host's many-picture commands takes. */
export const HOST_BATCH: BatchLimits = { count: 16, bytes: 16 * 1024 * 1024 };

/** Cuts `items` in order into batches within `limits`, by `sizeOf`. */
function cut<T>(items: readonly T[], sizeOf: (item: T) => number, limits: BatchLimits): T[][] {
  const batches: T[][] = [];
  let bytes = 0;
  for (const item of items) {
    const last = batches.at(-1);
    const size = sizeOf(item);
    if (last && last.length < limits.count && bytes + size <= limits.bytes) {
      last.push(item);
      bytes += size;
    } else {
      batches.push([item]);
      bytes = size;
    }
  }
  return batches;
}

/** The host's answer for one picture: its bytes, or why it could not be read. */
export type ReadAnswer = Uint8Array | string;

/**
 * The files to send, read in batches ahead of their sending. The files are asked for in the order
 * given (a file may be skipped); asking for a file of one batch starts the read of the next, and
 * lets go of the batches before it. A file not in the list is read alone.
 */
export class PictureReadAhead {
  private readonly batches: string[][];
  private readonly at = new Map<string, { batch: number; index: number }>();
  private readonly reads = new Map<number, Promise<ReadAnswer[]>>();

  constructor(
    files: readonly { path: string; size: number }[],
    private readonly readMany: (paths: string[]) => Promise<ReadAnswer[]>,
    limits: BatchLimits = HOST_BATCH,
  ) {
    this.batches = cut(files, (f) => f.size, limits).map((batch) => batch.map((f) => f.path));
    this.batches.forEach((batch, b) => batch.forEach((path, index) => this.at.set(path, { batch: b, index })));
  }

  /** The file's bytes; rejects with the host's refusal of it, or of its whole batch. */
  async bytesOf(path: string): Promise<Uint8Array> {
    const place = this.at.get(path);
    const answer = place ? (await this.read(place.batch))[place.index] : (await this.readMany([path]))[0];
    if (answer instanceof Uint8Array) return answer;
    throw new Error(answer ?? `"${path}" was not answered`);
  }

  private read(batch: number): Promise<ReadAnswer[]> {
    for (const earlier of this.reads.keys()) if (earlier < batch) this.reads.delete(earlier);
    const read = this.reads.get(batch) ?? this.start(batch);
    const next = batch + 1;
    if (next < this.batches.length && !this.reads.has(next)) this.start(next);
    return read;
  }

  private start(batch: number): Promise<ReadAnswer[]> {
    const read = this.readMany(this.batches[batch]!);
    // Read ahead: a batch no file is asked of any more is not an unhandled failure.
    read.catch(() => undefined);
    this.reads.set(batch, read);
    return read;
  }
}

/** One picture to write: as `picture_write` takes it. */
export interface PictureWrite {
  relPath: string;
  expectedSha: string | null;
  bytes: Uint8Array;
}

/** The host's answer for one written picture: its word ("written", "exists", "changed") or its refusal. */
export type WriteAnswer = string | { error: string };

/**
 * Writes gathered while calls write: up to `callsAtOnce` calls are under way (the host flushes
 * one call's pictures to the disk while the next arrives); a write asked for while fewer are goes
 * at once, with the others asked for in the same turn, and those asked for while all are under way
 * go together when one answers, within the batch limits. Each write settles with its own answer
 * once its call has answered, so its picture is on the disk under its name when it resolves.
 */
export class PictureWrites {
  private waiting: { write: PictureWrite; done: (word: string) => void; failed: (error: unknown) => void }[] = [];
  private calls = 0;
  private pumping = false;

  constructor(
    private readonly writeMany: (writes: PictureWrite[]) => Promise<WriteAnswer[]>,
    private readonly limits: BatchLimits = HOST_BATCH,
    private readonly callsAtOnce = 2,
  ) {}

  /** Resolves with the host's word for the picture; rejects with its refusal, or its call's. */
  write(write: PictureWrite): Promise<string> {
    return new Promise((done, failed) => {
      this.waiting.push({ write, done, failed });
      if (this.pumping) return;
      this.pumping = true;
      queueMicrotask(() => this.pump());
    });
  }

  private pump(): void {
    this.pumping = false;
    while (this.calls < this.callsAtOnce && this.waiting.length > 0) {
      const batch = cut(this.waiting, (w) => w.write.bytes.length, this.limits)[0]!;
      this.waiting = this.waiting.slice(batch.length);
      this.calls++;
      void this.send(batch).finally(() => {
        this.calls--;
        this.pump();
      });
    }
  }

  private async send(batch: typeof this.waiting): Promise<void> {
    try {
      const answers = await this.writeMany(batch.map((w) => w.write));
      batch.forEach((w, i) => {
        const answer = answers[i];
        if (typeof answer === "string") w.done(answer);
        else w.failed(answer?.error ?? `"${w.write.relPath}" was not answered`);
      });
    } catch (error) {
      for (const w of batch) w.failed(error);
    }
  }
}
