/**
 * The page's change streams: one per signed-in account. A change heard on an account's stream
 * tells the access listeners, then has the store check the channel on screen (the account on
 * screen) or refresh that account (any other), and nudges the background fleet.
 */
import { openChangeStream, SILENCE_MS, tellAccessChanged, type ChangeStreamOptions } from "../server/changeStream";
import type { AppStoreApi } from "./appStore";

/** An account as the set streams for it. */
export interface StreamAccount {
  key: string;
  serverUrl: string;
  token(): string | null;
}

interface Entry {
  account: StreamAccount;
  stop(): void;
  heardAt: number;
}

export interface ChangeStreamDeps {
  onChange(accountKey: string): void;
  open?: (options: ChangeStreamOptions) => () => void;
  now?: () => number;
}

export class ChangeStreams {
  private readonly entries = new Map<string, Entry>();
  private readonly up = new Set<string>();
  private readonly stateListeners = new Set<(key: string, up: boolean) => void>();
  private readonly open: (options: ChangeStreamOptions) => () => void;
  private readonly now: () => number;

  constructor(private readonly deps: ChangeStreamDeps) {
    this.open = deps.open ?? openChangeStream;
    this.now = deps.now ?? Date.now;
  }

  /** Streams for exactly these accounts: others stop, and so does one whose server changed. */
  set(accounts: StreamAccount[]): void {
    const listed = new Map(accounts.map((a) => [a.key, a]));
    for (const [key, entry] of this.entries) {
      const now = listed.get(key);
      if (now === undefined || now.serverUrl !== entry.account.serverUrl) this.drop(key);
    }
    for (const account of accounts) if (!this.entries.has(account.key)) this.start(account);
  }

  /** Opens again every stream not heard from within the silence limit. */
  reconnectAll(): void {
    const now = this.now();
    for (const [key, entry] of [...this.entries]) {
      if (now - entry.heardAt < SILENCE_MS) continue;
      this.drop(key);
      this.start(entry.account);
    }
  }

  stopAll(): void {
    for (const key of [...this.entries.keys()]) this.drop(key);
  }

  isUp(key: string | null): boolean {
    return key !== null && this.up.has(key);
  }

  /** Tells `listener` each time a stream reports itself up or down; answers the unsubscribe. */
  onState(listener: (key: string, up: boolean) => void): () => void {
    this.stateListeners.add(listener);
    return () => void this.stateListeners.delete(listener);
  }

  private start(account: StreamAccount): void {
    const entry: Entry = { account, stop: () => {}, heardAt: this.now() };
    this.entries.set(account.key, entry);
    entry.stop = this.open({
      serverUrl: () => account.serverUrl,
      token: () => account.token(),
      onChange: () => this.deps.onChange(account.key),
      onHeard: () => void (entry.heardAt = this.now()),
      onState: (up) => {
        if (this.entries.get(account.key) !== entry) return;
        if (up) this.up.add(account.key);
        else this.up.delete(account.key);
        for (const listener of [...this.stateListeners]) listener(account.key, up);
      },
    });
  }

  private drop(key: string): void {
    const entry = this.entries.get(key);
    if (entry === undefined) return;
    this.entries.delete(key);
    this.up.delete(key);
    entry.stop();
  }
}

const sets = new WeakMap<object, ChangeStreams>();

/** The page's one set of streams, bound to the store on first use. */
export function changeStreamsOf(store: AppStoreApi): ChangeStreams {
  let streams = sets.get(store);
  if (streams === undefined) {
    streams = new ChangeStreams({
      onChange(key) {
        tellAccessChanged(key);
        const state = store.getState();
        const request = key === state.activeAccountKey ? state.requestSharedVaultCheck() : state.refreshAccount(key);
        void request.catch((error: unknown) => console.warn("[access] could not follow an access change", error));
        store.parts.fleet.runPass();
      },
    });
    sets.set(store, streams);
  }
  return streams;
}

/** The accounts the set streams for: not expired, with a session, each reading its token as held then. */
export function streamAccountsOf(store: AppStoreApi): StreamAccount[] {
  const { accounts } = store.parts;
  const tokenOf = (key: string) =>
    accounts
      .accounts()
      .find((a) => a.key === key)
      ?.client.getToken() ?? null;
  return accounts
    .accounts()
    .filter((a) => a.status !== "expired" && a.session !== null)
    .map((a) => ({ key: a.key, serverUrl: a.serverUrl, token: () => tokenOf(a.key) }));
}
