/**
 * The audio of push-to-talk on the wire: mono PCM, signed 16-bit little-endian samples at
 * 16,000 Hz. Captured batches are resampled down to that rate and converted here; received chunks
 * are decoded back into samples. Stream ids name one press: the time in base 36, a hyphen and six
 * random base-36 characters.
 */

/** The wire's sample rate. */
export const VOICE_RATE = 16_000;
/** The capture batch: the floor of the delay from mouth to ear. */
const BATCH_MS = 40;

/** Samples in one batch at `rate` (1,920 at 48 kHz). */
export const batchSamples = (rate: number) => Math.round((rate * BATCH_MS) / 1000);

/**
 * Resamples to `to` Hz by linear interpolation when `from` is above it (output length
 * floor(n / ratio)); at or below the target rate the samples pass as they are.
 */
export function resample(samples: Float32Array, from: number, to = VOICE_RATE): Float32Array {
  if (from <= to) return samples;
  const ratio = from / to;
  const out = new Float32Array(Math.floor(samples.length / ratio));
  for (let i = 0; i < out.length; i++) {
    const at = i * ratio;
    const low = Math.floor(at);
    const high = Math.min(low + 1, samples.length - 1);
    const frac = at - low;
    out[i] = samples[low]! * (1 - frac) + samples[high]! * frac;
  }
  return out;
}

/** Samples held within −1..1 as PCM16 little-endian: negative values × 32,768, others × 32,767. */
export function toPcm16(samples: Float32Array): Uint8Array {
  const out = new Uint8Array(samples.length * 2);
  const view = new DataView(out.buffer);
  for (let i = 0; i < samples.length; i++) {
    const s = Math.max(-1, Math.min(1, samples[i]!));
    view.setInt16(i * 2, s < 0 ? Math.round(s * 32768) : Math.round(s * 32767), true);
  }
  return out;
}

/** PCM16 little-endian back to samples: negative values / 32,768, others / 32,767. An odd last byte is left out. */
export function fromPcm16(bytes: Uint8Array): Float32Array<ArrayBuffer> {
  const n = bytes.length >> 1;
  const out = new Float32Array(n);
  const view = new DataView(bytes.buffer, bytes.byteOffset, n * 2);
  for (let i = 0; i < n; i++) {
    const v = view.getInt16(i * 2, true);
    out[i] = v < 0 ? v / 32768 : v / 32767;
  }
  return out;
}

const BASE36 = "0123456789abcdefghijklmnopqrstuvwxyz";

/** A new stream id: the time in base 36, a hyphen, and 6 random base-36 characters. */
export function voiceStreamId(now = Date.now(), random: () => number = Math.random): string {
  let tail = "";
  for (let i = 0; i < 6; i++) tail += BASE36[Math.floor(random() * 36) % 36];
  return `${now.toString(36)}-${tail}`;
}
