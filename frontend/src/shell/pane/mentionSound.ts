/**
 * The mention sound: two short sine tones from one audio context for the page, which is suspended
 * again when the last tone ends.
 */
let context: AudioContext | null = null;
let playing = 0;

function tone(audio: AudioContext, frequency: number, start: number) {
  const oscillator = audio.createOscillator();
  const gain = audio.createGain();
  oscillator.type = "sine";
  oscillator.frequency.value = frequency;
  gain.gain.setValueAtTime(0, start);
  gain.gain.linearRampToValueAtTime(0.18, start + 0.015);
  gain.gain.exponentialRampToValueAtTime(0.0001, start + 0.4);
  oscillator.connect(gain).connect(audio.destination);
  playing++;
  oscillator.onended = () => {
    if (--playing === 0) void audio.suspend().catch(() => undefined);
  };
  oscillator.start(start);
  oscillator.stop(start + 0.45);
}

/** Plays the mention sound; does nothing where the page has no audio. */
export function playMentionSound(): void {
  if (typeof AudioContext === "undefined") return;
  context ??= new AudioContext();
  const audio = context;
  if (audio.state === "suspended") void audio.resume().catch(() => undefined);
  const now = audio.currentTime;
  tone(audio, 1318.5, now);
  tone(audio, 1760, now + 0.12);
}
