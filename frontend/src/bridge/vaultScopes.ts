/**
 * Vault scopes: the page's token for the work that belongs to one opening of one channel. Each
 * scope carries an abort signal; closing the scope aborts it, which stops every request and loop
 * that was handed the signal. One manager per page keeps the foreground scope and the live ones.
 */

export interface ScopeOptions {
  orgId?: string;
  vaultPath: string;
  vaultEpoch: number | null;
  /** The REST client of the channel's sync server, or null. */
  client?: unknown;
}

export class VaultScope {
  readonly controller = new AbortController();
  /** Null until the sync engine learns the server's id of the channel. */
  serverVaultId: string | null = null;

  constructor(
    readonly generation: number,
    readonly orgId: string,
    readonly vaultPath: string,
    readonly vaultEpoch: number | null,
    readonly manager: VaultScopes,
    readonly client: unknown,
  ) {}

  get signal(): AbortSignal {
    return this.controller.signal;
  }

  /** Whether its manager still holds it. */
  isCurrent(): boolean {
    return this.manager.isLive(this);
  }

  /** Aborts its signal (once). */
  abort(): void {
    if (!this.controller.signal.aborted) this.controller.abort();
  }
}

export class VaultScopes {
  private active: VaultScope | null = null;
  private readonly scopes = new Set<VaultScope>();
  private gen = 0;

  private make(options: ScopeOptions): VaultScope {
    this.gen += 1;
    const scope = new VaultScope(
      this.gen,
      options.orgId ?? "",
      options.vaultPath,
      options.vaultEpoch,
      this,
      options.client ?? null,
    );
    this.scopes.add(scope);
    return scope;
  }

  /** Ends the foreground scope and makes a new one. */
  begin(options: ScopeOptions): VaultScope {
    this.end();
    this.active = this.make(options);
    return this.active;
  }

  /** Makes a live scope beside the foreground one (a channel open in the background). */
  open(options: ScopeOptions): VaultScope {
    return this.make(options);
  }

  /** Keeps the foreground scope when it names the same opening, else begins a new one. */
  ensure(options: ScopeOptions): VaultScope {
    const active = this.active;
    if (active && active.vaultPath === options.vaultPath && active.vaultEpoch === options.vaultEpoch) return active;
    return this.begin(options);
  }

  close(scope: VaultScope): void {
    if (!this.scopes.delete(scope)) return;
    if (this.active === scope) this.active = null;
    this.gen += 1;
    scope.abort();
  }

  /** Closes the foreground scope. */
  end(): void {
    if (this.active) this.close(this.active);
  }

  current(): VaultScope | null {
    return this.active;
  }
  live(): VaultScope[] {
    return [...this.scopes];
  }
  isLive(scope: VaultScope): boolean {
    return this.scopes.has(scope);
  }
  get generation(): number {
    return this.gen;
  }
  currentEpoch(): number | null {
    return this.active?.vaultEpoch ?? null;
  }
  /** True for no scope, else whether it is live. */
  isCurrent(scope: VaultScope | null | undefined): boolean {
    return scope == null || this.isLive(scope);
  }
}

/** The page's one scope manager. */
export const vaultScopes = new VaultScopes();

/** The foreground channel's epoch, or null. */
export const foregroundEpoch = (): number | null => vaultScopes.currentEpoch();

const BUSY = new Set(["registering", "uploading", "downloading"]);

/** True for the sync progress phases that keep the channel busy. */
export const isBusyPhase = (phase: string): boolean => BUSY.has(phase);
