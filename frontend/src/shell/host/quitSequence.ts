/**
 * The page's quit flow: on the host's quit request it lets the keys still on their way reach the
 * open note, saves it, lets the channel's record writes finish, stops sync and tells the host it
 * may quit. Each waiting step is bounded, and all of them end within `answerWithinMs` of the
 * request, so a stuck step never holds the quit past the host's watchdog; every failure is logged
 * and the sequence goes on.
 */
export interface QuitSteps {
  keysArrived?: () => Promise<unknown>;
  flushOpenNote?: () => Promise<unknown>;
  configWritesSettled?: () => Promise<unknown>;
  stopSync?: () => void;
  quitReady: () => Promise<unknown>;
  stepTimeoutMs?: number;
  answerWithinMs?: number;
}

async function bounded(label: string, step: Promise<unknown> | undefined, ms: number): Promise<void> {
  if (step === undefined) return;
  ms = Math.max(0, ms);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<"late">((done) => (timer = setTimeout(() => done("late"), ms)));
  try {
    const answer = await Promise.race([step.then(() => "done" as const), late]);
    if (answer === "late") console.warn(`[lifecycle] ${label} took longer than ${ms} ms; quitting without it`);
  } catch (error) {
    console.warn(`[lifecycle] ${label} failed on quit`, error);
  } finally {
    clearTimeout(timer);
  }
}

/** Runs the quit sequence in its order; always ends by calling `quitReady`. */
export async function runQuitSequence(steps: QuitSteps): Promise<void> {
  const ms = steps.stepTimeoutMs ?? 3000;
  // The host's watchdog ends the program 8 s after its request; the answer comes before that.
  const answerBy = Date.now() + (steps.answerWithinMs ?? 7500);
  const within = (stepMs: number) => Math.min(stepMs, answerBy - Date.now());
  await bounded("the keys on their way", steps.keysArrived?.(), within(ms + 1500));
  await bounded("saving the open note", steps.flushOpenNote?.(), within(ms));
  let writes: Promise<unknown> | undefined;
  try {
    writes = steps.configWritesSettled?.();
  } catch (error) {
    console.warn("[lifecycle] could not read the vault's config writes on quit", error);
  }
  try {
    steps.stopSync?.();
  } catch (error) {
    console.warn("[lifecycle] stopping sync failed on quit", error);
  }
  await bounded("the channel's config writes", writes, within(ms));
  try {
    await steps.quitReady();
  } catch (error) {
    console.error("[lifecycle] could not tell the app it may quit", error);
  }
}

type Subscribe = (handler: () => void) => Promise<() => void>;

/**
 * Subscribes to the quit request and the close notice: the first quit request calls `quit` once,
 * later ones are ignored; a close notice calls `onNotice`. Answers the unsubscribe function.
 */
export function watchLifecycle(options: {
  onQuitRequested: Subscribe;
  onCloseNotice: Subscribe;
  quit: () => void;
  onNotice: () => void;
}): () => void {
  let quitting = false;
  let gone = false;
  const stops: (() => void)[] = [];
  const keep = (stop: () => void) => (gone ? stop() : stops.push(stop));
  void options
    .onQuitRequested(() => {
      if (quitting) return;
      quitting = true;
      options.quit();
    })
    .then(keep);
  void options.onCloseNotice(() => options.onNotice()).then(keep);
  return () => {
    gone = true;
    for (const stop of stops.splice(0)) stop();
  };
}
