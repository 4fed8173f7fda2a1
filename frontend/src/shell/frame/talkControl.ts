/**
 * The talk control's rules: who sees it, its words, its status note and which keys press and
 * release it. The control itself is `TalkControl`.
 */
import { managesWorkspace } from "../../server/endpoints";
import type { VoiceSpeaker } from "../../sync/speakerTracker";

/** The channel on screen as the listing has it, and the user's role in its workspace. */
export interface TalkAudience {
  /** The listed channel on screen: its access; null when the channel is in no listed workspace. */
  listed: { access?: string } | null;
  /** The user's role in that workspace, when the workspace is listed. */
  role: string | null;
}

const TALKING_ACCESS = new Set(["manage", "edit", "view"]);

/** Shown for a channel in no listed workspace, to owners and admins, and with manage, edit or view access; never to guests. */
export function talkControlShown({ listed, role }: TalkAudience): boolean {
  if (role === "guest") return false;
  if (listed === null || role === null) return true;
  if (managesWorkspace(role)) return true;
  return TALKING_ACCESS.has(listed.access ?? "");
}

/** The control's accessible name. */
export function talkLabel(speakers: readonly VoiceSpeaker[]): string {
  const first = speakers[0];
  return first === undefined ? "Push to talk" : `${first.name} is talking. Press and hold to talk`;
}

/** The status note of who is talking, with the first speaker's colour; null when nobody is. */
export function talkNote(speakers: readonly VoiceSpeaker[]): { text: string; color: string } | null {
  const first = speakers[0];
  if (first === undefined) return null;
  const text = speakers.length === 1 ? `${first.name} is talking` : `${first.name} +${speakers.length - 1} talking`;
  return { text, color: first.color };
}

/** What a key does to the control: Space and Enter press it (repeats do nothing) and release it. */
export function talkKey(event: { type: string; key: string; repeat?: boolean }): "press" | "release" | "held" | null {
  if (event.key !== " " && event.key !== "Enter") return null;
  if (event.type === "keyup") return "release";
  if (event.type !== "keydown") return null;
  return event.repeat ? "held" : "press";
}
