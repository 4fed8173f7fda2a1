// Who can open a channel: the four postures a workspace offers for new channels, in the order they
// are offered, with their names and what each means for the people of the workspace.
import type { Posture } from "./endpoints";

export const POSTURE_CHOICES: readonly { value: Posture; label: string }[] = [
  { value: "private", label: "Private" },
  { value: "by_request", label: "By request" },
  { value: "readonly", label: "Everyone can view" },
  { value: "open", label: "Everyone can edit" },
];

/** What a posture means, for the workspace named (or "the workspace" when it has no name). */
export function postureExplanation(posture: string, workspace: string | null | undefined): string {
  const everyone = `Everyone in ${workspace?.trim() || "the workspace"}`;
  switch (posture) {
    case "by_request":
      return `${everyone}, apart from guests, sees its name, description and people, and can ask. Nobody gets in until given it.`;
    case "readonly":
      return `${everyone} reads it, and its notes sync to their computers; only the people named on it can write.`;
    case "open":
      return `${everyone} reads and writes it, and its notes sync to their computers and reach their AI.`;
    default:
      return "Only the person who makes it, until they share it.";
  }
}

/** The note under the workspace's default for new channels. */
export const POSTURE_DEFAULT_NOTE =
  "Applies to channels made from now on. Channels that already exist keep how they are seen; change one in its own settings, under Who can open it. Whoever makes a channel can still choose another way.";
