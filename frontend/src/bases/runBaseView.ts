/**
 * Running a view off the page's thread: jobs wait in one first-in-first-out queue and run one at a
 * time on one module worker. A job that has no answer after 4 s has its worker killed; it answers
 * that it took too long and the next job starts on a new worker.
 */
import type { BaseInput } from "./baseView";
import type { PresentedView } from "./present";

/** How long the page waits for one view, in ms. */
const WORKER_WAIT_MS = 4000;

const TOO_LONG: PresentedView = { ok: false, message: "This Base took too long to work out, so it is not shown." };
const NOT_WORKED_OUT: PresentedView = { ok: false, message: "This Base could not be worked out." };

/** A request to the worker: the input without its notes, which travel as JSON text. */
export interface WorkerRequest {
  id: number;
  input: Omit<BaseInput, "notes">;
  notesJson: string;
}

// The notes cross to the worker as JSON text, written once per list: copying a text is far cheaper
// than cloning tens of thousands of records for every job.
const notesTexts = new WeakMap<BaseInput["notes"], string>();
function notesJson(notes: BaseInput["notes"]): string {
  let text = notesTexts.get(notes);
  if (text === undefined) notesTexts.set(notes, (text = JSON.stringify(notes)));
  return text;
}

/** The part of a worker the queue uses. */
export interface QueueWorker {
  postMessage(message: WorkerRequest): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<{ id: number; view: PresentedView }>) => void) | null;
  onerror?: ((event: ErrorEvent) => void) | null;
}

interface Job {
  input: BaseInput;
  done: (view: PresentedView) => void;
}

/** One queue of view jobs over workers made by `makeWorker`. */
export class BaseQueue {
  private worker: QueueWorker | null = null;
  private readonly waiting: Job[] = [];
  private running: { id: number; job: Job; timer: ReturnType<typeof setTimeout> } | null = null;
  private nextId = 1;

  constructor(
    private readonly makeWorker: () => QueueWorker,
    private readonly waitMs = WORKER_WAIT_MS,
  ) {}

  /** Queues a job; resolves with its view, a timeout's message or a failure's. */
  run(input: BaseInput): Promise<PresentedView> {
    return new Promise((done) => {
      this.waiting.push({ input, done });
      if (!this.running) this.startNext();
    });
  }

  private startNext(): void {
    const job = this.waiting.shift();
    if (!job) return;
    const id = this.nextId++;
    if (!this.worker) {
      const worker = this.makeWorker();
      worker.onmessage = (event) => this.answer(worker, event.data.id, event.data.view);
      // A worker that fails to start or breaks answers no more jobs: it is dropped like a timed-out one.
      worker.onerror = () => {
        if (worker !== this.worker || !this.running) return;
        clearTimeout(this.running.timer);
        worker.terminate();
        this.worker = null;
        this.finish(NOT_WORKED_OUT);
      };
      this.worker = worker;
    }
    const timer = setTimeout(() => {
      this.worker?.terminate();
      this.worker = null;
      this.finish(TOO_LONG);
    }, this.waitMs);
    this.running = { id, job, timer };
    const { notes, ...rest } = job.input;
    this.worker.postMessage({ id, input: rest, notesJson: notesJson(notes) });
  }

  private answer(worker: QueueWorker, id: number, view: PresentedView): void {
    if (worker !== this.worker || !this.running || this.running.id !== id) return;
    clearTimeout(this.running.timer);
    this.finish(view);
  }

  private finish(view: PresentedView): void {
    const job = this.running!.job;
    this.running = null;
    job.done(view);
    this.startNext();
  }
}

let queue: BaseQueue | undefined;

/** Works out a view in the page's Bases worker, or in the page where there are no workers. */
export async function runBaseView(input: BaseInput): Promise<PresentedView> {
  if (typeof Worker === "undefined") {
    try {
      const [{ evaluateBaseView }, { present }] = await Promise.all([import("./baseView"), import("./present")]);
      return present(evaluateBaseView(input));
    } catch {
      return NOT_WORKED_OUT;
    }
  }
  queue ??= new BaseQueue(() => new Worker(new URL("./baseWorker.ts", import.meta.url), { type: "module" }));
  return queue.run(input);
}
