/**
 * Hands the list of file types of the channel on screen to the host (`set_file_types`), so that the
 * host's tree listing, watcher and index classify its files as the page does: once when the channel
 * opens, before its tree is first read, and again whenever the page's list for that channel changes.
 *
 * The list is the one the page's file-type registry holds for the channel's vault key, the built-in
 * list until one is set there. Lists that come from elsewhere (the organisation's, from the server)
 * enter through `setVaultFileTypes` on that registry and so reach the host through this module.
 *
 * Page-wide state, one thread. A send the host refuses is logged and changes nothing: the host keeps
 * the list it had. A refusal because the channel has left ("vault-mismatch") is silent.
 */
import { setFileTypes } from "../native/commands";
import { fileTypesOf, onFileTypesChange, type FileTypeList } from "../native/fileTypes";
import { isVaultMismatch } from "../native/guard";

export interface TypedChannel {
  key: string;
  epoch: number;
}

interface OnScreen {
  channel: TypedChannel;
  /** Runs after a changed list reached the host, so what the host lists can be read again. */
  changed: () => void;
}

let onScreen: OnScreen | null = null;
let last: { key: string; list: FileTypeList; sent: Promise<void>; answered: boolean } | null = null;
let stopListening: (() => void) | null = null;

async function send(channel: TypedChannel, list: FileTypeList): Promise<void> {
  try {
    await setFileTypes(list, { epoch: channel.epoch, vault: channel.key });
  } catch (error) {
    if (!isVaultMismatch(error)) console.warn("[file-types] the host did not take this channel's file types", error);
  }
}

/** Sends the list and keeps it as the latest sent for the channel until it is answered. */
function sendLatest(channel: TypedChannel, list: FileTypeList): Promise<void> {
  const sending = { key: channel.key, list, sent: send(channel, list), answered: false };
  last = sending;
  void sending.sent.then(() => (sending.answered = true));
  return sending.sent;
}

function listChanged(key: string, list: FileTypeList): void {
  const now = onScreen;
  if (now === null || now.channel.key !== key) return;
  const sent = sendLatest(now.channel, list);
  void sent.then(() => {
    if (onScreen === now) now.changed();
  });
}

/** The channel now on screen (null when none): its list goes to the host at once. */
export function sendFileTypesOnOpen(channel: TypedChannel | null, changed: () => void): void {
  onScreen = channel === null ? null : { channel, changed };
  if (channel === null) return;
  stopListening ??= onFileTypesChange(listChanged);
  void sendLatest(channel, fileTypesOf(channel.key));
}

/** Settles once the latest list sent for the channel has been answered; at once when none is on its way. */
export function fileTypesSent(key: string): Promise<void> {
  return last !== null && last.key === key ? last.sent : Promise.resolve();
}

/**
 * The latest list sent for the channel while its answer has not come, else null. A listing that
 * carries it (`listChildren`) needs not wait for the answer: the host lists by it as it will once
 * it has taken it.
 */
export function fileTypesOnTheirWay(key: string): FileTypeList | null {
  return last !== null && last.key === key && !last.answered ? last.list : null;
}

/** The latest list sent for the channel, answered or not, else null. */
export function fileTypesSentLast(key: string): FileTypeList | null {
  return last !== null && last.key === key ? last.list : null;
}
