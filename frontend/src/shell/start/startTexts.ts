/** Small text helpers of the start screen and its dialogs. */

/** The maker's contact address, shown where a sign-in keeps failing. */
export const CONTACT_ADDRESS = "hello@tavlen.app";

/** The host (with port) of a server address, or the address itself when it does not parse. */
export function hostOf(address: string): string {
  try {
    return new URL(address).host || address;
  } catch {
    return address;
  }
}

/** The host and path of a server address (no trailing "/"), or the address itself when it does not parse. */
export function hostAndPathOf(address: string): string {
  try {
    const url = new URL(address);
    return `${url.host}${url.pathname.replace(/\/+$/, "")}`;
  } catch {
    return address;
  }
}

/** The text with its first letter capitalised. */
export const capitalised = (text: string): string => text.charAt(0).toUpperCase() + text.slice(1);

/** Names joined with ", " and " and " before the last. */
export function joinedNames(names: string[]): string {
  if (names.length <= 1) return names.join("");
  return `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;
}

/** The text of a thrown failure. */
export const failureText = (error: unknown): string =>
  typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
