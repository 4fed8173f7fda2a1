/** The share menu's words and addresses, apart from React. */
import type { PublicLink } from "../../store/publicLinks";

/** The note shown above the items when the public link can't show its address or is withheld. */
export function withheldNote(link: PublicLink | null): string | null {
  if (link === null) return null;
  if (link.addressLost)
    return "This public link’s address can no longer be shown. It still opens for anyone who has it.";
  if (!link.withheld) return null;
  if (link.withheldBy === "publisher")
    return "Public link withheld: this note’s publisher cannot publish it now, so it serves nothing.";
  if (link.withheldBy === "block")
    return "Public link withheld: a block made since it was published covers it, so it serves nothing.";
  return "Public link withheld: it serves nothing while this note’s publisher cannot publish it, or a block made since covers it.";
}

/** "1 picture …" or "<n> pictures …". */
export const pictures = (n: number, rest: string) => `${n} ${n === 1 ? "picture" : "pictures"} ${rest}`;
