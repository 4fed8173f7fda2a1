/**
 * `EmbedResolver`: answers where a file embed's target leads. Every `resolve` made before the next
 * microtask joins one batch: the batch function gets the distinct targets in first-asked order,
 * and targets it answers `missing` go on to the fallback (when there is one) in one call.
 */
import { resolveEmbeds } from "../../native/commands";
import type { VaultGuard } from "../../native/guard";

/** Where an embed's target leads, as the editor receives it. */
export type EmbedResolution =
  | { kind: "file"; path: string }
  | { kind: "ambiguous"; paths: string[] }
  | { kind: "missing" }
  | { kind: "elsewhere"; id: string; vaultId: string; path: string; mime: string; sha256: string }
  | { kind: "unavailable" }
  | { kind: "needs-sync" };

/** A list of targets → one answer per target, in the same order. */
export type EmbedBatch = (targets: string[]) => Promise<readonly (EmbedResolution | null | undefined)[]>;

/** What the pane adds to a resolver. */
export interface EmbedResolverOptions {
  /** An object URL for a picture found in another channel. */
  pictureUrl?: (answer: Extract<EmbedResolution, { kind: "elsewhere" }>) => Promise<string>;
  /** The page's address for a file of the channel ("/" + its path), when it takes a round trip. */
  fileUrl?: (source: string) => Promise<string>;
}

interface Waiter {
  done: (answer: EmbedResolution) => void;
  fail: (error: unknown) => void;
}

/** The batch function over the open channel's files: the host's `resolve_embeds`. */
export const channelEmbeds =
  (guard?: VaultGuard): EmbedBatch =>
  async (targets) => {
    const answer = await resolveEmbeds(targets, guard);
    return Array.isArray(answer) ? (answer as EmbedResolution[]) : [];
  };

const MISSING: EmbedResolution = { kind: "missing" };

/** Resolves embed targets in batches. */
export class EmbedResolver implements EmbedResolverOptions {
  pictureUrl?: EmbedResolverOptions["pictureUrl"];
  fileUrl?: EmbedResolverOptions["fileUrl"];
  private waiting = new Map<string, Waiter[]>();

  constructor(
    private readonly batch: EmbedBatch,
    options: EmbedResolverOptions = {},
    private readonly fallback?: EmbedBatch,
  ) {
    Object.assign(this, options);
  }

  /** Where `target` leads. Fails when the batch it joined failed. */
  resolve(target: string): Promise<EmbedResolution> {
    return new Promise((done, fail) => {
      if (this.waiting.size === 0) queueMicrotask(() => void this.flush());
      const list = this.waiting.get(target);
      if (list) list.push({ done, fail });
      else this.waiting.set(target, [{ done, fail }]);
    });
  }

  private async flush(): Promise<void> {
    const waiting = this.waiting;
    this.waiting = new Map();
    const targets = [...waiting.keys()];
    let answers: EmbedResolution[];
    try {
      const got = await this.batch(targets);
      answers = targets.map((_, i) => got[i] ?? MISSING);
    } catch (error) {
      for (const list of waiting.values()) for (const w of list) w.fail(error);
      return;
    }
    const missing = targets.filter((_, i) => answers[i].kind === "missing");
    if (this.fallback && missing.length > 0) {
      let more: readonly (EmbedResolution | null | undefined)[] = [];
      try {
        more = await this.fallback(missing);
      } catch {
        more = [];
      }
      const byTarget = new Map(missing.map((t, i) => [t, more[i] ?? MISSING]));
      answers = answers.map((a, i) => byTarget.get(targets[i]) ?? a);
    }
    targets.forEach((target, i) => {
      for (const w of waiting.get(target)!) w.done(answers[i]);
    });
  }
}

const RETRY_DELAY_MS = 3000;
let retries: { run: () => void; alive: () => boolean }[] = [];
let retryTimer: ReturnType<typeof setTimeout> | undefined;

/**
 * Queues one retry on the page-wide retry queue: the retries waiting run together 3000 ms after
 * the first of them was queued, each only while `alive` holds (its widget is still in the page).
 */
export function queueEmbedRetry(run: () => void, alive: () => boolean): void {
  retries.push({ run, alive });
  if (retryTimer !== undefined) return;
  retryTimer = setTimeout(() => {
    const due = retries;
    retries = [];
    retryTimer = undefined;
    for (const retry of due) if (retry.alive()) retry.run();
  }, RETRY_DELAY_MS);
}
