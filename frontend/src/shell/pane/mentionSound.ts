/** The mention sound: two short sine tones (see `playTones`). */
import { playTones, type Tone } from "../../store/tones";

const sine = (frequency: number, start: number): Tone => ({
  wave: "sine",
  frequency,
  start,
  length: 0.45,
  peak: 0.18,
  rise: 0.015,
  fade: 0.4,
});

/** Plays the mention sound; does nothing where the page has no audio. */
export function playMentionSound(): void {
  playTones([sine(1318.5, 0), sine(1760, 0.12)]);
}
