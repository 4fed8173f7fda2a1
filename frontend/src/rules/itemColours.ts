// The palette a user gives notes and folders, and where a channel's colours and manual order are
// kept in this computer's local storage (keys end with the channel's folder path). Reads answer an
// empty object for no path, no entry or text that is not JSON; writes ignore a storage failure.

export type ColourId = "violet" | "blue" | "teal" | "green" | "amber" | "orange" | "rose" | "slate";

export const itemColourPalette: readonly { id: ColourId; label: string; value: string }[] = [
  { id: "violet", label: "Violet", value: "#7c5cff" },
  { id: "blue", label: "Blue", value: "#2f7de1" },
  { id: "teal", label: "Teal", value: "#0d9488" },
  { id: "green", label: "Green", value: "#3f9d54" },
  { id: "amber", label: "Amber", value: "#d99114" },
  { id: "orange", label: "Orange", value: "#e0702f" },
  { id: "rose", label: "Rose", value: "#d94f77" },
  { id: "slate", label: "Slate", value: "#64748b" },
];

export type OrderMap = Record<string, string[]>;

export function colourValue(id: string): string | undefined {
  return itemColourPalette.find((colour) => colour.id === id)?.value;
}

const coloursKey = (path: string) => `context.itemColors:${path}`;
const adoptedKey = (path: string) => `context.itemColors.adopted:${path}`;
const orderKey = (path: string) => `context.itemOrder:${path}`;

function readObject<T>(key: string, path: string): Record<string, T> {
  if (!path) return {};
  try {
    const text = localStorage.getItem(key);
    if (text === null) return {};
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, T>) : {};
  } catch {
    return {};
  }
}

function attempt(write: () => void): void {
  try {
    write();
  } catch {
    // A full or refused storage loses this computer's colours or order only.
  }
}

export const readItemColours = (path: string): Record<string, string> => readObject<string>(coloursKey(path), path);

export function writeItemColours(path: string, map: Record<string, string>): void {
  if (path) attempt(() => localStorage.setItem(coloursKey(path), JSON.stringify(map)));
}

// True when this computer's colours were already merged with the shared ones, and when storage
// cannot be read (so an unreadable store never triggers a merge over and over).
export function coloursAdopted(path: string): boolean {
  try {
    return localStorage.getItem(adoptedKey(path)) === "1";
  } catch {
    return true;
  }
}

export function markColoursAdopted(path: string): void {
  attempt(() => localStorage.setItem(adoptedKey(path), "1"));
}

export function forgetItemColours(path: string): void {
  attempt(() => {
    localStorage.removeItem(coloursKey(path));
    localStorage.removeItem(adoptedKey(path));
  });
}

export const readItemOrder = (path: string): OrderMap => readObject<string[]>(orderKey(path), path);

export function writeItemOrder(path: string, map: OrderMap): void {
  if (path) attempt(() => localStorage.setItem(orderKey(path), JSON.stringify(map)));
}

export function forgetItemOrder(path: string): void {
  attempt(() => localStorage.removeItem(orderKey(path)));
}

/** The colours to show once the team's colours for a channel arrive, and those to send to it. */
export interface TeamColours {
  colours: Record<string, string>;
  /** This computer's colours the team lacks, which it is to be given. */
  toSend: Record<string, string>;
}

/** What this computer holds besides the team's colours when they arrive. */
export interface OwnColours {
  /** The channel's colours here. */
  local: Readonly<Record<string, string>>;
  /** True once this computer's colours were merged with the team's. */
  adopted: boolean;
  /** Choices on their way to the server: path -> colour, null for a clearing. */
  sending?: ReadonlyMap<string, string | null>;
  /** Colours of items the server did not know yet when they were sent: path -> colour. */
  waiting?: ReadonlyMap<string, string>;
}

// The team's colours are the channel's colours. The first time they arrive for a channel (not yet
// adopted) this computer's colours for items the team has none for are kept and sent to it; after
// that an item the team has no colour for has none here either, unless its colour waits for the
// server to know the item (it is kept and sent again). A choice still on its way to the server
// stands over the team's.
export function mergeTeamColours(team: Readonly<Record<string, string>>, own: OwnColours): TeamColours {
  const sending = own.sending ?? new Map<string, string | null>();
  const colours: Record<string, string> = { ...team };
  const toSend: Record<string, string> = {};
  const theirs = own.adopted ? (own.waiting ?? new Map<string, string>()) : Object.entries(own.local);
  for (const [path, colour] of theirs) {
    if (Object.hasOwn(team, path) || sending.has(path)) continue;
    colours[path] = colour;
    toSend[path] = colour;
  }
  for (const [path, colour] of sending) {
    if (colour === null) delete colours[path];
    else colours[path] = colour;
  }
  return { colours, toSend };
}
