/**
 * The page's one boot, started by the entry module before the first render, so that the boot's
 * asks do not wait for the shell's first frame (and a boot decided by then draws its screen first),
 * and whether it is still running, for the shell to show "Loading…" meanwhile. The notes after an
 * update are decided from what the profile held before this run opens a channel, read beside the
 * boot's first reads; at the boot's end the update check starts, repeated every 15 minutes.
 * Page-wide state, one thread.
 */
import { useSyncExternalStore } from "react";
import type { AppStoreApi } from "../../store/appStore";
import { bootSequence } from "./boot";
import { readKeptHere } from "../common/keptChanges";
import { checkForUpdatesPeriodically, offerMoveToApplications } from "../updates/updates";
import { decideStartNotes } from "../updates/WhatsNew";

let booting = true;
const listeners = new Set<() => void>();

/** Runs the boot; called once, by the entry module. */
export function startBoot(store: AppStoreApi): void {
  const ended = () => {
    booting = false;
    for (const listener of [...listeners]) listener();
  };
  // Read beside the boot's own reads: the start screen waits for it (see AppShell).
  readKeptHere().catch((error) => console.warn("[start] the workspaces kept here could not be read", error));
  void bootSequence(store, ended, { beforeOpen: decideStartNotes() }).finally(() => {
    checkForUpdatesPeriodically();
    void offerMoveToApplications();
  });
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => void listeners.delete(listener);
};

/** Whether the boot is still running (the shell shows "Loading…" while it runs without a channel). */
export const useBooting = () => useSyncExternalStore(subscribe, () => booting);

/** Whether the boot is still running, read outside a view. */
export const bootRunning = () => booting;

/** Settles once the boot is over (at once when it is). */
export function bootOver(): Promise<void> {
  if (!booting) return Promise.resolve();
  return new Promise((done) => {
    const stop = subscribe(() => {
      stop();
      done();
    });
  });
}
