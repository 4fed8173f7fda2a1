/**
 * Who is speaking on the channel on screen: the names and colours voice frames taught it, and
 * the set of user ids whose streams are sounding. Its list is what the shell shows.
 */
import { presenceColour } from "./presence";

export interface VoiceSpeaker {
  userId: string;
  name: string;
  color: string;
}

/** A colour as the page shows it: a hex colour only, so a speaker's colour can carry nothing else into a style. */
const HEX_COLOUR = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;

export class SpeakerTracker {
  readonly speaking = new Set<string>();
  readonly known = new Map<string, { name?: string; color?: string }>();

  constructor(readonly colorFor: (userId: string) => string = presenceColour) {}

  /** Learns a speaker's name and colour; a missing one (or a colour that is not a hex colour) keeps what was known. */
  learn(userId: string, name?: string | null, color?: string | null): void {
    const was = this.known.get(userId) ?? {};
    this.known.set(userId, {
      name: typeof name === "string" && name !== "" ? name : was.name,
      color: typeof color === "string" && HEX_COLOUR.test(color) ? color : was.color,
    });
  }

  /** Marks a user speaking or not; true when that changed the set. */
  setSpeaking(userId: string, speaking: boolean): boolean {
    if (speaking === this.speaking.has(userId)) return false;
    if (speaking) this.speaking.add(userId);
    else this.speaking.delete(userId);
    return true;
  }

  /** Everyone speaking, in the order they began. */
  list(): VoiceSpeaker[] {
    return [...this.speaking].map((userId) => {
      const k = this.known.get(userId);
      return { userId, name: k?.name ?? "Someone", color: k?.color ?? this.colorFor(userId) };
    });
  }

  clear(): void {
    this.speaking.clear();
    this.known.clear();
  }
}
