/**
 * Microphone capture for push-to-talk: the page's one capture audio context runs the capture
 * processor (an audio worklet) on the microphone, and each 40 ms batch it posts is resampled to
 * 16 kHz, turned into PCM16 and handed to the caller with the next sequence number. The processor
 * feeds a silent gain so that it runs without being heard. Nothing is recorded or kept.
 */
import recorderUrl from "./recorderProcessor.ts?worker&url";
import { resample, toPcm16, VOICE_RATE } from "./voicePcm";

/** The microphone could not be opened; `denied` when the user or the system refused access. */
export class MicPermissionError extends Error {
  constructor(
    message: string,
    readonly denied: boolean,
  ) {
    super(message);
    this.name = "MicPermissionError";
  }
}

/** How long a stop waits for the processor's last batch. */
const STOP_WAIT_MS = 250;

let captureContext: Promise<AudioContext> | null = null;
let captures = 0;

/** The page's capture context, made once; a failure forgets it so that the next try starts again. */
function takeContext(): Promise<AudioContext> {
  captureContext ??= (async () => {
    const ctx = new AudioContext();
    try {
      await ctx.audioWorklet.addModule(recorderUrl);
    } catch (error) {
      void ctx.close().catch(() => {});
      throw error;
    }
    return ctx;
  })().catch((error: unknown) => {
    captureContext = null;
    throw error;
  });
  return captureContext;
}

function release(ctx: AudioContext | null): void {
  captures = Math.max(0, captures - 1);
  if (captures === 0 && ctx !== null && ctx.state === "running") void ctx.suspend().catch(() => {});
}

/** Starts capturing; `onChunk` receives each chunk's PCM bytes and its sequence number from 0. */
export async function startCapture(
  onChunk: (pcm: Uint8Array, seq: number) => void,
): Promise<{ stop(): Promise<void> }> {
  captures += 1;
  let ctx: AudioContext | null = null;
  let mic: MediaStream;
  try {
    ctx = await takeContext();
    if (ctx.state === "suspended") await ctx.resume();
    mic = await navigator.mediaDevices.getUserMedia({
      audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true },
    });
  } catch (error) {
    release(ctx);
    const name = (error as { name?: unknown } | null)?.name;
    if (name === "NotAllowedError") throw new MicPermissionError("Microphone access was refused.", true);
    throw new MicPermissionError("No microphone is available.", false);
  }
  const source = ctx.createMediaStreamSource(mic);
  const processor = new AudioWorkletNode(ctx, "context-recorder");
  const mute = ctx.createGain();
  mute.gain.value = 0;
  source.connect(processor);
  processor.connect(mute);
  mute.connect(ctx.destination);

  const rate = ctx.sampleRate;
  let seq = 0;
  // Batches count until the stop has run: the processor's partial batch comes after "stop".
  let ended = false;
  let whenStopped: () => void = () => {};
  processor.port.onmessage = (event: MessageEvent) => {
    if (event.data === "stopped") return whenStopped();
    if (!(event.data instanceof Float32Array)) return;
    if (ended) return;
    const pcm = toPcm16(resample(event.data, rate, VOICE_RATE));
    if (pcm.length > 0) onChunk(pcm, seq++);
  };

  let stopping: Promise<void> | null = null;
  return {
    stop() {
      stopping ??= (async () => {
        await new Promise<void>((done) => {
          whenStopped = done;
          setTimeout(done, STOP_WAIT_MS);
          processor.port.postMessage("stop");
        });
        ended = true;
        processor.port.onmessage = null;
        source.disconnect();
        processor.disconnect();
        mute.disconnect();
        for (const track of mic.getTracks()) track.stop();
        release(ctx);
      })();
      return stopping;
    },
  };
}
