/**
 * The words of the confirmations asked before anything is removed, left or signed out: a title,
 * what happens on this computer, to other people and on the server, the button and its tone, and
 * for the gravest actions the name to type.
 */
export interface ConsequenceWords {
  title: string;
  /** On this computer, other people, on the server; an empty text hides its row. */
  lines: [string, string, string];
  confirm: string;
  tone: "accent" | "danger";
  typed: string | null;
}

const words = (
  title: string,
  lines: [string, string, string],
  confirm: string,
  tone: "accent" | "danger" = "accent",
  typed: string | null = null,
): ConsequenceWords => ({ title, lines, confirm, tone, typed });

export const removeChannelWords = (channel: string, workspace: string | null) =>
  words(
    `Remove ${channel} from this computer?`,
    [
      "The folder stays, with your notes in it, and stops syncing.",
      "Nothing changes for them.",
      `${channel} stays in ${workspace ?? "its workspace"}. You can download it again at any time.`,
    ],
    "Remove from this computer",
  );

export function leaveWorkspaceWords(workspace: string, foldersHere: number, guest: boolean) {
  const here =
    foldersHere === 0
      ? "There is nothing of it on this computer."
      : foldersHere === 1
        ? "Its folder stays here and stops syncing."
        : `Its ${foldersHere} folders stay here and stop syncing.`;
  const role = guest ? "a guest" : "a member";
  return words(
    `Leave ${workspace}?`,
    [here, "They carry on.", `You stop being ${role}. Nothing is deleted. An owner can invite you back.`],
    `Leave ${workspace}`,
    "danger",
  );
}

export const stopSyncingWords = (channel: string, workspace: string | null) =>
  words(
    `Stop syncing ${channel}?`,
    [
      `${channel} stays here, in the same folder, kept on this computer.`,
      "They keep working. Your changes no longer reach them.",
      `${workspace === null ? "The copy on the server" : `${workspace}'s copy`} stays as it is, and you keep your access. Turn sync on again to rejoin.`,
    ],
    "Stop syncing",
  );

/** Where this computer's copy of a channel goes when the channel is deleted. */
export type CopyHere = "bin" | "kept" | "none";

export const deleteChannelWords = (channel: string, workspace: string, copy: CopyHere) =>
  words(
    `Delete ${channel}?`,
    [
      {
        bin: "Your copy here moves to the Bin, where you can still get it back.",
        kept: "Your copy is not deleted. It stays as a plain folder.",
        none: "There is no copy of it on this computer.",
      }[copy],
      `Everyone in ${workspace} loses ${channel}. Their copies stay as plain folders and stop syncing.`,
      "Every note, folder and picture in it is deleted. This cannot be undone.",
    ],
    "Delete channel",
    "danger",
    channel,
  );

export const deleteWorkspaceWords = (workspace: string) =>
  words(
    `Delete ${workspace}?`,
    [
      "Your folders are not touched.",
      `Everyone loses ${workspace}: its channels, members, teams and invitations.`,
      "Every channel, note and picture is deleted. This cannot be undone.",
    ],
    "Delete workspace",
    "danger",
    workspace,
  );

export function signOutWords(email: string, offline: boolean, serverHost: string) {
  if (!offline)
    return words(
      `Sign out of ${email}?`,
      [
        "Its workspaces and channels leave your lists. Folders and files stay where they are. Your other accounts stay signed in.",
        "Nothing changes for them.",
        "Nothing is deleted.",
      ],
      "Sign out",
    );
  return words(
    `Sign out of ${email}?`,
    [
      `Its workspaces and channels leave your lists. Folders and files stay where they are, and changes that haven’t synced stay in their folders and sync when you sign in again as ${email}.`,
      "They don’t see those changes until then.",
      `${serverHost} ends this sign-in the next time this computer connects.`,
    ],
    "Sign out",
  );
}

export const signOutAllWords = () =>
  words(
    "Sign out of all accounts?",
    [
      "Every account's workspaces and channels leave your lists. Folders and files stay where they are.",
      "Nothing changes for them.",
      "Nothing is deleted. Sign in again to use them.",
    ],
    "Sign out of all",
  );

export const removeAccountWords = (email: string) =>
  words(
    `Remove ${email} from this computer?`,
    [
      "It is signed out and forgotten. Folders and files stay where they are.",
      "Nothing changes for them.",
      "Nothing is deleted. Your workspaces are still yours when you sign in again.",
    ],
    "Remove from this computer",
  );

/** The channel's display sync state, as far as the removal's unsent line reads it. */
export interface DisplaySyncState {
  kind: string;
  count?: number;
}

/**
 * How a channel's sync stands for its removal, from its state: changes still waiting to be sent
 * from the channel on screen (`pendingOnScreen`) count as syncing.
 */
export function removalSyncState(
  state: { kind: string; notes?: number | null },
  pendingOnScreen: boolean,
): DisplaySyncState {
  if (state.kind === "attention") return { kind: state.kind, count: state.notes ?? undefined };
  return { kind: pendingOnScreen && state.kind === "synced" ? "syncing" : state.kind };
}

/** The line that warns of changes not yet sent when a channel is removed; none when all is sent. */
export function unsentLine(state: DisplaySyncState): string | null {
  switch (state.kind) {
    case "attention":
      if (state.count === undefined) return "Some notes could not be uploaded, so they are not with your team yet.";
      return state.count === 1
        ? "1 note could not be uploaded, so they are not with your team yet."
        : `${state.count} notes could not be uploaded, so they are not with your team yet.`;
    case "synced":
    case "not-here":
      return null;
    case "syncing":
      return "It is still syncing, so some changes may not have been sent yet.";
    case "offline":
      return "This computer is offline, so changes made since it last synced may not have been sent.";
    case "paused":
      return "Its account is signed out, so changes made since it last synced may not have been sent.";
    default:
      return "It is not syncing right now, so changes made since it last synced may not have been sent.";
  }
}

/** True when the typed text matches the name to type (outer spaces ignored, case kept). */
export const typedMatches = (typed: string, name: string) => typed.trim() === name;
