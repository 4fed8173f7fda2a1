/**
 * The note bridge's settings and their defaults. Every key may be overridden per bridge through the
 * `config` option of `NoteBridge.open`.
 */
export interface BridgeConfig {
  /** Quiet time after the last ingest request before the file is read. */
  ingestDebounceMs: number;
  /** Quiet time after the last change before the file is written. */
  egestDebounceMs: number;
  /** History entries above which the history is compacted. */
  compactThreshold: number;
  /** History bytes above which it is compacted (0 turns the byte rule off). */
  compactBytes: number;
  /** Share of changed text above which an ingest counts as a rewrite. */
  largeDiffRatio: number;
  /** Longest file text that is ingested, in UTF-16 code units (0 turns the limit off). */
  maxIngestBytes: number;
  /** Let an empty or body-less file clear a note. */
  allowTruncateFromDisk: boolean;
  /** First wait before a failed write is retried. */
  egestRetryBaseMs: number;
  /** Longest wait between write retries. */
  egestRetryMaxMs: number;
  /** Editor changes closer together than this are one undo step. */
  undoCaptureTimeoutMs: number;
  /** Longest hold of an unseeded note before the file's text is used. */
  firstSyncHoldMs: number;
  /** Undo steps kept (0 or less: no limit). */
  undoStackLimit: number;
  /** How long text whose file left its path waits, for the note to turn out moved, before it is kept elsewhere. */
  leftKeepMs: number;
  /** Shortest time between two keepings of later text whose file left its path. */
  leftKeepEveryMs: number;
}

export const DEFAULT_BRIDGE_CONFIG: Readonly<BridgeConfig> = Object.freeze({
  ingestDebounceMs: 150,
  egestDebounceMs: 300,
  compactThreshold: 64,
  compactBytes: 1_048_576,
  largeDiffRatio: 0.6,
  maxIngestBytes: 10_485_760,
  allowTruncateFromDisk: false,
  egestRetryBaseMs: 1_000,
  egestRetryMaxMs: 30_000,
  undoCaptureTimeoutMs: 500,
  firstSyncHoldMs: 30_000,
  undoStackLimit: 500,
  leftKeepMs: 4_000,
  leftKeepEveryMs: 15_000,
});

/** Writes in a row that met a changed file before the write loop gives up. */
export const MAX_WRITE_CONFLICTS = 3;

/** The hash stored with the pending replica of a note whose file text is not yet kept. */
export const UNSEEDED_MARK = "unseeded:file-text-not-yet-kept";
