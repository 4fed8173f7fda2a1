/**
 * The audio engine of push-to-talk: plays everyone's received voice streams through one output
 * bus (a compressor), each stream through its reorder buffer and on its own playback cursor, and
 * reports who starts and stops speaking. Its audio context is made on first use and suspended
 * whenever nothing is left to play. Playback failures are silent.
 */
import { ReorderBuffer } from "./reorderBuffer";
import { fromPcm16, VOICE_RATE } from "./voicePcm";

/** One received chunk as the screen sync manager hands it over. */
export interface VoiceChunk {
  streamId: string;
  userId: string;
  seq: number;
  audio: Uint8Array;
  sampleRate?: number;
  final: boolean;
}

/** The part of an audio context the engine uses. */
export type PlayerContext = Pick<
  AudioContext,
  | "currentTime"
  | "state"
  | "resume"
  | "suspend"
  | "createBuffer"
  | "createBufferSource"
  | "createDynamicsCompressor"
  | "destination"
>;

interface Stream {
  buffer: ReorderBuffer;
  userId: string;
  cursor: number;
  sampleRate: number;
  live: Set<AudioBufferSourceNode>;
  ending: boolean;
}

/** A new stream starts this far after now; a cursor reset lands here too. */
const LEAD_S = 0.08;
/** The cursor keeps at most this much sound queued ahead of now. */
const AHEAD_S = 1;
/** A stream is removed this long after its last sound ends. */
const TAIL_MS = 50;

export interface VoicePlayerOptions {
  /** Makes the audio context; null when none can be made. */
  makeContext?: () => PlayerContext | null;
  setTimeout?: (fn: () => void, ms: number) => unknown;
}

export class VoicePlayer {
  ctx: PlayerContext | null = null;
  bus: AudioNode | null = null;
  readonly streams = new Map<string, Stream>();
  readonly sounding = new Set<AudioBufferSourceNode>();
  /** Chunks scheduled to play since the engine was made. */
  chunksPlayed = 0;
  onSpeakingChange: (userId: string, speaking: boolean) => void = () => {};
  private made = false;
  private readonly setTimer: (fn: () => void, ms: number) => unknown;

  constructor(private readonly options: VoicePlayerOptions = {}) {
    this.setTimer = options.setTimeout ?? ((fn, ms) => setTimeout(fn, ms));
  }

  /** Takes one received chunk of a stream. */
  push(chunk: VoiceChunk): void {
    const ctx = this.context();
    let stream = this.streams.get(chunk.streamId);
    if (stream === undefined) {
      const already = this.speaks(chunk.userId);
      stream = {
        buffer: new ReorderBuffer(),
        userId: chunk.userId,
        cursor: (ctx?.currentTime ?? 0) + LEAD_S,
        sampleRate: chunk.sampleRate && chunk.sampleRate > 0 ? chunk.sampleRate : VOICE_RATE,
        live: new Set(),
        ending: false,
      };
      this.streams.set(chunk.streamId, stream);
      if (!already) this.onSpeakingChange(stream.userId, true);
    }
    if (stream.ending) return;
    if (chunk.final) {
      stream.ending = true;
      for (const audio of stream.buffer.flush()) this.schedule(stream, audio);
      const left = ctx === null ? 0 : Math.max(0, stream.cursor - ctx.currentTime);
      this.setTimer(() => this.remove(chunk.streamId, stream), left * 1000 + TAIL_MS);
      return;
    }
    for (const audio of stream.buffer.push(chunk.seq, chunk.audio)) this.schedule(stream, audio);
  }

  /** Stops every source, forgets every stream and suspends. */
  stopAll(): void {
    for (const source of this.sounding) {
      try {
        source.stop();
      } catch {
        // already ended
      }
    }
    this.sounding.clear();
    this.streams.clear();
    this.idle();
  }

  private context(): PlayerContext | null {
    if (!this.made) {
      this.made = true;
      try {
        this.ctx = (this.options.makeContext ?? defaultContext)();
        if (this.ctx !== null) {
          const bus = this.ctx.createDynamicsCompressor();
          bus.threshold.value = -6;
          bus.knee.value = 3;
          bus.ratio.value = 12;
          bus.attack.value = 0.003;
          bus.release.value = 0.12;
          bus.connect(this.ctx.destination);
          this.bus = bus;
        }
      } catch {
        this.ctx = null;
      }
    }
    const ctx = this.ctx;
    if (ctx !== null && ctx.state === "suspended") void ctx.resume().catch(() => {});
    return ctx;
  }

  private schedule(stream: Stream, audio: Uint8Array): void {
    const ctx = this.ctx;
    const samples = fromPcm16(audio);
    if (ctx === null || this.bus === null || samples.length === 0) return;
    try {
      const buffer = ctx.createBuffer(1, samples.length, stream.sampleRate);
      buffer.copyToChannel(samples, 0);
      const now = ctx.currentTime;
      if (stream.cursor < now || stream.cursor > now + AHEAD_S) stream.cursor = now + LEAD_S;
      const source = ctx.createBufferSource();
      source.buffer = buffer;
      source.connect(this.bus);
      source.onended = () => {
        this.sounding.delete(source);
        stream.live.delete(source);
        this.idle();
      };
      source.start(stream.cursor);
      this.sounding.add(source);
      stream.live.add(source);
      stream.cursor += samples.length / stream.sampleRate;
      this.chunksPlayed += 1;
    } catch {
      // a chunk that cannot play is skipped
    }
  }

  private remove(streamId: string, stream: Stream): void {
    if (this.streams.get(streamId) !== stream) return;
    this.streams.delete(streamId);
    if (!this.speaks(stream.userId)) this.onSpeakingChange(stream.userId, false);
    this.idle();
  }

  private speaks(userId: string): boolean {
    return [...this.streams.values()].some((s) => s.userId === userId);
  }

  private idle(): void {
    if (this.streams.size > 0 || this.sounding.size > 0) return;
    if (this.ctx !== null && this.ctx.state === "running") void this.ctx.suspend().catch(() => {});
  }
}

function defaultContext(): PlayerContext | null {
  return typeof AudioContext === "function" ? new AudioContext() : null;
}
