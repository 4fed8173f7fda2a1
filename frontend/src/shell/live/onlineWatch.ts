/**
 * The online watch: while the sign-in state is "offline" the connection is probed (the store's
 * `checkConnection`; a failure counts as offline), first 5 s after going offline, then with the
 * wait doubled after each offline answer up to 60 s. One probe runs at a time; asking during one
 * joins it. `checkConnectionNow` probes at once, after which the waits start again from 2.5 s.
 */
import type { AuthStatus } from "../../store/appStateTypes";
import type { AppStoreApi } from "../../store/appStore";

export const FIRST_WAIT_MS = 5000;
export const LONGEST_WAIT_MS = 60_000;
const AFTER_NOW_MS = 2500;

export interface OnlineWatchDeps {
  status(): AuthStatus;
  check(): Promise<AuthStatus>;
}

export class OnlineWatch {
  private wait = FIRST_WAIT_MS;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private probing: Promise<AuthStatus> | null = null;
  private watching = false;

  constructor(private readonly deps: OnlineWatchDeps) {}

  /** Starts probing on going offline and stops on leaving it; call whenever the sign-in state may have changed. */
  follow(): void {
    const offline = this.deps.status() === "offline";
    if (offline && !this.watching) {
      this.watching = true;
      this.wait = FIRST_WAIT_MS;
      this.arm();
    } else if (!offline && this.watching) this.stop();
  }

  /** Probes at once when offline; answers the sign-in state after it (at once when not offline). */
  async now(): Promise<AuthStatus> {
    if (this.deps.status() !== "offline") return this.deps.status();
    if (this.probing === null) {
      this.watching = true;
      this.wait = AFTER_NOW_MS;
    }
    return this.probe();
  }

  stop(): void {
    this.watching = false;
    clearTimeout(this.timer);
    this.timer = undefined;
  }

  private arm(): void {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.probe(), this.wait);
  }

  private probe(): Promise<AuthStatus> {
    if (this.probing !== null) return this.probing;
    clearTimeout(this.timer);
    const probing = this.deps
      .check()
      .catch((): AuthStatus => "offline")
      .then((status) => {
        this.probing = null;
        if (status === "offline" && this.watching && this.deps.status() === "offline") {
          this.wait = Math.min(this.wait * 2, LONGEST_WAIT_MS);
          this.arm();
        } else this.stop();
        return status;
      });
    this.probing = probing;
    return probing;
  }
}

const watches = new WeakMap<object, OnlineWatch>();

/** The page's one online watch over the store, made on first use. */
export function onlineWatchOf(store: AppStoreApi): OnlineWatch {
  let watch = watches.get(store);
  if (watch === undefined) {
    watch = new OnlineWatch({
      status: () => store.getState().authStatus,
      check: () => store.getState().checkConnection(),
    });
    watches.set(store, watch);
  }
  return watch;
}

/** Probes the connection now; answers the sign-in state after the probe. */
export const checkConnectionNow = (store: AppStoreApi) => onlineWatchOf(store).now();
