/**
 * What a person reads when the host's keychain refuses: the host answers
 * "keychain <what> (<key>): <cause>", which names an internal key and, for most causes, the
 * keyring's own words. The page says instead what happened and what to do; the host's text goes
 * to the console.
 */

/** The beginning of the host's cause when no keychain is running at all. */
const NO_KEYCHAIN = "No keychain is running on this computer";

const HOST_TEXT = /^keychain (set|get|delete|entry) \(.*?\): ([\s\S]*)$/;

/** The sentence shown for a failed keychain call, or null when `text` is not one. */
function keychainSentence(text: string): string | null {
  const found = HOST_TEXT.exec(text);
  if (found === null) return null;
  if (found[2]!.startsWith(NO_KEYCHAIN))
    return "No keychain is running on this computer, so Tavlen can't keep you signed in. Start your desktop's keyring, such as GNOME Keyring or KWallet, then sign in again.";
  // A failed read loses nothing: the sign-in stays in the keychain for when it can be read.
  if (found[1] === "get")
    return "This computer's keychain couldn't be read, so your sign-in can't be used yet. Unlock your keyring, such as GNOME Keyring or KWallet.";
  return "This computer's keychain didn't keep your sign-in. Unlock your keyring, such as GNOME Keyring or KWallet, then sign in again.";
}

/** The host's cause for an entry that is there but can never be read (not a text). */
const UNREADABLE_ENTRY = "its secret could not be read";

/**
 * Whether a failed keychain read names an entry that will never read, as against a keyring that
 * is locked or not running, which may pass: such an entry is as good as none, and a new sign-in
 * may replace it.
 */
export function keychainEntryUnreadable(error: unknown): boolean {
  const cause = error instanceof Error && error.cause instanceof Error ? error.cause : error;
  const text = cause instanceof Error ? cause.message : String(cause);
  const found = HOST_TEXT.exec(text);
  return found !== null && found[1] === "get" && found[2]!.startsWith(UNREADABLE_ENTRY);
}

/** Runs a keychain call, turning the host's refusal into the sentence above. */
export async function withKeychainSentence<T>(call: () => Promise<T>): Promise<T> {
  try {
    return await call();
  } catch (error) {
    const text = error instanceof Error ? error.message : String(error);
    const sentence = keychainSentence(text);
    if (sentence === null) throw error;
    console.warn(`[secrets] ${text}`);
    throw new Error(sentence, { cause: error });
  }
}
