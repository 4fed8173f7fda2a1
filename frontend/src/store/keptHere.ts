/**
 * Whether a channel folder is kept on this computer in a local workspace: its identity record names
 * no workspace or server channel, and the native host keeps it as a local workspace's channel. A
 * request that fails (the page going away aborts it) answers null, "can't tell", never "no": a
 * caller that took it for no would close, forget or refuse a channel that is kept here.
 */
import { channelKeptHere, peekVaultStamp } from "../native/commands";

const named = (value: unknown) => typeof value === "string" && value !== "";

/**
 * True for a channel kept here, false for any other folder, null when that could not be told.
 * `stamp` is the folder's identity record when the caller has read it already (null: none), and
 * `asked` the host's `channel_kept_here` answer when the caller has asked for it already.
 */
export async function keptHere(
  path: string,
  stamp?: { organizationId?: unknown; serverVaultId?: unknown } | null,
  asked?: Promise<unknown>,
): Promise<boolean | null> {
  try {
    const record = (stamp === undefined ? await peekVaultStamp(path) : stamp) as Record<string, unknown> | null;
    if (named(record?.organizationId) || named(record?.serverVaultId)) return false;
    return (await (asked ?? channelKeptHere(path))) === true;
  } catch (error) {
    console.warn("[channel] could not tell whether the channel is kept on this computer", error);
    return null;
  }
}
