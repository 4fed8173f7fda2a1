/**
 * The page's side of the self-update: checks at start and every 15 minutes, installs a found update
 * at once in the background through the shell's updater, waits for a quiet moment, flushes the open
 * note and restarts into the new version. A failed install is tried once more after 30 seconds;
 * after the second failure the phase is `failed` and the update gate stays up for good. An open
 * note that cannot be saved holds the restart back without counting as a failure.
 */
import { clearUpdateRestart, moveToApplications, noteUpdateRestart, updateLaunchPlace } from "../../native/commands";
import { ask } from "../../native/shellHelpers";
import { invoke, listen, transport } from "../../native/transport";
import { useSyncExternalStore } from "react";
import { assertOpenNoteSaved, keysReachedOpenNote, saveOpenNoteOnQuit } from "../pane/noteSaves";

export type UpdateState =
  | { phase: "idle" }
  | { phase: "checking" }
  | { phase: "available"; version: string; notes?: string; date?: string }
  | { phase: "uptodate" }
  | { phase: "downloading"; version: string; downloaded: number; total: number }
  | { phase: "installing"; version: string }
  | { phase: "ready"; version: string }
  | { phase: "error"; message: string; install?: boolean }
  | { phase: "failed"; version: string; message: string };

export interface FoundUpdate {
  version: string;
  notes?: string;
  date?: string;
}

/** One event of the download, as the shell's updater sends it. */
export type DownloadEvent =
  | { event: "Started"; data?: { contentLength?: number | null } }
  | { event: "Progress"; data?: { chunkLength?: number } }
  | { event: "Finished" };

/** What the flow needs of the shell and the page. */
export interface UpdateHost {
  check(): Promise<FoundUpdate | null>;
  downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void>;
  restart(): Promise<void>;
  /** The open note's final save; rejects when the note is not on disk afterwards. */
  flushOpenNote(): Promise<void>;
  noteRestart(): Promise<void>;
  clearRestart(): Promise<void>;
  /** Settles at a quiet moment (see `quietMoment`). */
  waitForQuiet(): Promise<void>;
  storage: Pick<Storage, "setItem">;
  setTimer(fn: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
}

export const RETRY_MS = 30000;
export const PERIODIC_CHECK_MS = 900000;
const QUIET_IDLE_MS = 5000;
const QUIET_CEILING_MS = 600000;
const QUIET_FLOOR_MS = 1000;
export const JUST_UPDATED_KEY = "context.justUpdated";

const textOf = (error: unknown) =>
  typeof error === "string" ? error : error instanceof Error ? error.message : String(error);

export interface UpdateFlow {
  state(): UpdateState;
  subscribe(listener: (state: UpdateState) => void): () => void;
  checkForUpdate(): Promise<boolean>;
  installUpdate(options?: { waitForQuiet?: boolean }): Promise<boolean>;
  startUpdateRun(): Promise<void>;
  periodicUpdateCheck(): Promise<void>;
  restartToUpdate(): Promise<void>;
  /** The gate's "Try again": check, then install without waiting for quiet. */
  tryAgain(): Promise<void>;
}

export function createUpdateFlow(host: UpdateHost): UpdateFlow {
  let state: UpdateState = { phase: "idle" };
  const listeners = new Set<(state: UpdateState) => void>();
  let found: FoundUpdate | null = null;
  let running = false;
  let attempts = 0;
  let retryTimer: unknown = null;
  // The last install stopped only because the open note could not be saved: the update itself is
  // fine, so that is no failed attempt and never raises the gate (the note's save notice says why).
  let restartHeldForNote = false;

  const set = (next: UpdateState) => {
    state = next;
    for (const listener of listeners) listener(next);
  };

  const flush = async () => {
    try {
      await host.flushOpenNote();
    } catch (error) {
      console.warn("flush before update failed", error);
    }
  };

  async function checkForUpdate(): Promise<boolean> {
    set({ phase: "checking" });
    try {
      const update = await host.check();
      if (update) {
        found = update;
        set({ phase: "available", version: update.version, notes: update.notes, date: update.date });
        return true;
      }
      found = null;
      set({ phase: "uptodate" });
      return false;
    } catch (error) {
      set({ phase: "error", message: textOf(error) });
      return false;
    }
  }

  async function installUpdate(options: { waitForQuiet?: boolean } = {}): Promise<boolean> {
    const update = found;
    if (!update) return false;
    restartHeldForNote = false;
    try {
      host.storage.setItem(JUST_UPDATED_KEY, JSON.stringify({ version: update.version, notes: update.notes ?? null }));
    } catch {
      // A full or refused storage only costs the release notes.
    }
    await flush();
    try {
      await host.noteRestart();
    } catch (error) {
      console.warn("[updater] could not note the window's state for the restart", error);
    }
    try {
      let downloaded = 0;
      let total = 0;
      await host.downloadAndInstall((event) => {
        if (event.event === "Started") {
          total = event.data?.contentLength ?? 0;
          downloaded = 0;
          set({ phase: "downloading", version: update.version, downloaded, total });
        } else if (event.event === "Progress") {
          downloaded += event.data?.chunkLength ?? 0;
          set({ phase: "downloading", version: update.version, downloaded, total });
        } else if (event.event === "Finished") {
          set({ phase: "installing", version: update.version });
        }
      });
      set({ phase: "ready", version: update.version });
      if (options.waitForQuiet !== false) await host.waitForQuiet();
      // The last save before the restart must land: a failed one stops the restart.
      try {
        await host.flushOpenNote();
      } catch (error) {
        restartHeldForNote = true;
        throw error;
      }
      await host.restart();
      return true;
    } catch (error) {
      await host.clearRestart().catch(() => {});
      set({ phase: "error", message: textOf(error), install: true });
      return false;
    }
  }

  function endRun() {
    running = false;
  }

  // One install attempt of the run; a first failure retries once after 30 s, a second raises the gate.
  async function attempt(waitForQuiet: boolean): Promise<void> {
    attempts += 1;
    const version = found?.version ?? "";
    if (await installUpdate({ waitForQuiet })) return endRun();
    if (restartHeldForNote) {
      // The next check (every 15 minutes) tries again, once the note saves.
      attempts -= 1;
      return endRun();
    }
    const message = state.phase === "error" ? state.message : "";
    if (attempts >= 2) {
      endRun();
      set({ phase: "failed", version, message });
      return;
    }
    if (retryTimer !== null) host.clearTimer(retryTimer);
    retryTimer = host.setTimer(() => {
      retryTimer = null;
      void (async () => {
        if (await checkForUpdate()) await attempt(true);
        else {
          attempts = 0;
          endRun();
        }
      })();
    }, RETRY_MS);
  }

  async function startUpdateRun(): Promise<void> {
    if (running) return;
    running = true;
    attempts = 0;
    if (await checkForUpdate()) await attempt(true);
    else endRun();
  }

  return {
    state: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    checkForUpdate,
    installUpdate,
    startUpdateRun,
    async periodicUpdateCheck() {
      if (running || state.phase === "checking") return;
      await startUpdateRun();
    },
    async restartToUpdate() {
      await flush();
      await host.restart();
    },
    async tryAgain() {
      if (await checkForUpdate()) await installUpdate({ waitForQuiet: false });
    },
  };
}

/**
 * Settles at the first of: the window is hidden or has no focus (checked at the start and after
 * every activity); no activity for 5 s; or, 10 minutes after the start, no activity for 1 s.
 */
export function quietMoment(win: Window = window, doc: Document = document): Promise<void> {
  return new Promise((done) => {
    const start = Date.now();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const events = ["keydown", "pointerdown", "pointermove", "wheel", "blur", "focus"] as const;
    const away = () => doc.visibilityState === "hidden" || !doc.hasFocus();
    const end = () => {
      clearTimeout(timer);
      for (const type of events) win.removeEventListener(type, activity, { capture: true });
      doc.removeEventListener("visibilitychange", activity);
      done();
    };
    const arm = () => {
      clearTimeout(timer);
      const late = Date.now() - start >= QUIET_CEILING_MS;
      timer = setTimeout(end, late ? QUIET_FLOOR_MS : QUIET_IDLE_MS);
    };
    function activity() {
      if (away()) return end();
      arm();
    }
    if (away()) return done();
    for (const type of events) win.addEventListener(type, activity, { capture: true, passive: true });
    doc.addEventListener("visibilitychange", activity);
    arm();
  });
}

/** Whether an install failure is the one of a program outside the Applications folder, and its words. */
export function describeInstallError(message: string): { wrongPlace: boolean; text: string } {
  if (/cross-device link|os error\s*\b18\b/i.test(message)) {
    return {
      wrongPlace: true,
      text: "Tavlen is not in your Applications folder, so it cannot update itself. Move it into Applications and it will update as normal. Your notes stay where they are, on your disk.",
    };
  }
  return { wrongPlace: false, text: message };
}

/** The shell's updater and process operations, and the page's own parts, as the flow uses them. */
export function shellUpdateHost(flushOpenNote: () => Promise<void>): UpdateHost {
  return {
    check: async () => {
      const answer = (await invoke("plugin:updater:check")) as FoundUpdate | null;
      if (!answer || typeof answer.version !== "string") return null;
      return {
        version: answer.version,
        notes: typeof answer.notes === "string" ? answer.notes : undefined,
        date: typeof answer.date === "string" ? answer.date : undefined,
      };
    },
    async downloadAndInstall(onEvent) {
      const stop = await listen("updater:download", (payload) => onEvent(payload as DownloadEvent));
      try {
        await invoke("plugin:updater:download-and-install");
      } finally {
        stop();
      }
    },
    restart: async () => {
      await invoke("plugin:process:restart");
      // The serve door starts the new program in its place, at the same address: the tab loads
      // the new program's page once it answers.
      if (transport().door === "serve") await reloadWhenBack();
    },
    flushOpenNote,
    noteRestart: async () => {
      await noteUpdateRestart();
    },
    clearRestart: async () => {
      await clearUpdateRestart();
    },
    waitForQuiet: () => quietMoment(),
    storage: localStorage,
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
  };
}

const BACK_POLL_MS = 500;
const BACK_WAIT_MS = 120_000;

/** Reloads the tab once the restarted host answers; fails when it has not come back in 2 minutes. */
async function reloadWhenBack(): Promise<void> {
  const until = Date.now() + BACK_WAIT_MS;
  while (Date.now() < until) {
    await new Promise((done) => setTimeout(done, BACK_POLL_MS));
    try {
      await invoke("plugin:app:version");
    } catch {
      continue;
    }
    window.location.reload();
    return;
  }
  throw new Error("Tavlen did not come back after its restart. Start it again, then reload this page.");
}

let pageFlow: UpdateFlow | null = null;

/** The page's one update flow; the open note's flush waits for the keys on their way first. */
export function pageUpdates(): UpdateFlow {
  pageFlow ??= createUpdateFlow(
    shellUpdateHost(async () => {
      await keysReachedOpenNote();
      await saveOpenNoteOnQuit();
      assertOpenNoteSaved();
    }),
  );
  return pageFlow;
}

/** The page's `UpdateState`, re-rendering on each change. */
export function useUpdateState(flow: UpdateFlow = pageUpdates()): UpdateState {
  return useSyncExternalStore(
    (listener) => flow.subscribe(listener),
    () => flow.state(),
  );
}

/** The shell's periodic check: at the end of the boot and every 15 minutes. Answers the stop. */
export function checkForUpdatesPeriodically(flow: UpdateFlow = pageUpdates()): () => void {
  void flow.periodicUpdateCheck();
  const timer = setInterval(() => void flow.periodicUpdateCheck(), PERIODIC_CHECK_MS);
  return () => clearInterval(timer);
}

const MOVE_DECLINED_KEY = "context.moveToApplicationsDeclined";

/**
 * At the end of the boot: where the host says the program runs from a disk image, a translocated
 * copy or another odd place, offers the move into the Applications folder once (unless declined).
 */
export async function offerMoveToApplications(): Promise<void> {
  if (localStorage.getItem(MOVE_DECLINED_KEY) === "1") return;
  const place = await updateLaunchPlace().catch(() => "unknown");
  if (place !== "mounted-volume" && place !== "translocated" && place !== "elsewhere") return;
  const move = await ask({
    title: "Move Tavlen to Applications?",
    message: "Tavlen updates itself only from the Applications folder. Your notes stay where they are, on your disk.",
    accept: "Move to Applications",
    decline: "Keep it here",
  });
  if (move)
    await moveToApplications().catch((e: unknown) => console.warn("[updater] could not move to Applications", e));
  else localStorage.setItem(MOVE_DECLINED_KEY, "1");
}
