/**
 * The open-note host: the one place the editor gets a note from. It owns the bridge of the note on
 * screen and makes sure a note is written and its history stored before its bridge goes away.
 * Opens and closes run one at a time; the generation number each call takes at once decides which
 * open wins when they overlap.
 */
import type { BridgeIo } from "./bridgeIo";
import { NoteBridge, type NoteBridgeOptions } from "./noteBridge";
import { bridgeIo } from "./standardIo";
import { foregroundEpoch, vaultScopes } from "./vaultScopes";

export interface OpenNoteOptions {
  seedFromFile?: boolean;
  holdUntilFirstSync?: boolean;
}

/** Final flush, then the store writes, then the end of the bridge; a failing flush is logged. */
async function retireBridge(bridge: NoteBridge): Promise<void> {
  try {
    await bridge.flushEgest({ final: true });
  } catch (error) {
    console.error("[bridge] flush on close failed", error);
  }
  await bridge.whenPersisted();
  bridge.destroy();
}

export class OpenNoteHost {
  private current: { path: string; docId: string; bridge: NoteBridge } | null = null;
  private queue: Promise<unknown> = Promise.resolve();
  private generation = 0;

  /**
   * `io`: the IO every bridge gets; without it each open takes the standard IO of the foreground
   * channel's current epoch. `extra`: options every bridge is opened with (tests set timings).
   */
  constructor(
    private readonly io?: BridgeIo,
    private readonly extra: Partial<NoteBridgeOptions> = {},
  ) {}

  private enqueue<T>(step: () => Promise<T>): Promise<T> {
    const result = this.queue.catch(() => {}).then(step);
    this.queue = result.catch(() => {});
    return result;
  }

  /** Opens a note (or returns the current one's bridge when it is the same note). */
  openNote(path: string, docId: string, options: OpenNoteOptions = {}): Promise<NoteBridge> {
    this.generation += 1;
    const generation = this.generation;
    const io = this.io ?? bridgeIo(foregroundEpoch());
    const scope = vaultScopes.current();
    return this.enqueue(async () => {
      const now = this.current;
      if (now && now.path === path && now.docId === docId) return now.bridge;
      if (now) {
        this.current = null;
        await retireBridge(now.bridge);
      }
      const bridge = await NoteBridge.open(io, { ...this.extra, ...options, path, docId });
      if (generation === this.generation && !scope?.signal.aborted) {
        this.current = { path, docId, bridge };
        // When the channel closes, its note on screen is retired with it.
        scope?.signal.addEventListener("abort", () => {
          if (this.current?.bridge === bridge) void this.closeCurrent();
        });
      } else await retireBridge(bridge);
      return bridge;
    });
  }

  /** An outside change of the note on screen is merged into its document. */
  handleFileChanged(path: string): void {
    if (this.current?.path === path) this.current.bridge.ingest();
  }

  currentBridge(): NoteBridge | null {
    return this.current?.bridge ?? null;
  }

  currentPath(): string | null {
    return this.current?.path ?? null;
  }

  /** Retires the note on screen. */
  closeCurrent(): Promise<void> {
    this.generation += 1;
    return this.enqueue(async () => {
      const now = this.current;
      this.current = null;
      if (now) await retireBridge(now.bridge);
    });
  }
}
