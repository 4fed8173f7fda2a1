/**
 * Short tones the page plays (the mention sound, the welcome chime): all through one audio context
 * for the page, which is suspended again when the last tone playing ends.
 */

/**
 * One tone: its wave and pitch (Hz), its start after the call, and its length; its loudness rises
 * to `peak` by `rise` after its start and fades out by `fade` (times in seconds).
 */
export interface Tone {
  wave: OscillatorType;
  frequency: number;
  start: number;
  length: number;
  peak: number;
  rise: number;
  fade: number;
}

let context: AudioContext | null = null;
let playing = 0;

/** Plays `tones`; does nothing where the page has no audio. */
export function playTones(tones: readonly Tone[]): void {
  if (typeof AudioContext === "undefined") return;
  context ??= new AudioContext();
  const audio = context;
  if (audio.state === "suspended") void audio.resume().catch(() => undefined);
  const now = audio.currentTime;
  for (const tone of tones) {
    const start = now + tone.start;
    const oscillator = audio.createOscillator();
    const gain = audio.createGain();
    oscillator.type = tone.wave;
    oscillator.frequency.value = tone.frequency;
    gain.gain.setValueAtTime(0, start);
    gain.gain.linearRampToValueAtTime(tone.peak, start + tone.rise);
    gain.gain.exponentialRampToValueAtTime(0.0001, start + tone.fade);
    oscillator.connect(gain).connect(audio.destination);
    playing++;
    oscillator.onended = () => {
      if (--playing === 0) void audio.suspend().catch(() => undefined);
    };
    oscillator.start(start);
    oscillator.stop(start + tone.length);
  }
}
