/**
 * The workspaces of every account signed in here as the computer settings list them: one card per
 * account and workspace with the channels that have a folder on this computer (each with its sync
 * state) and the channels listed for that account that are not here, with the card's summary line.
 */
import { rowDisplay, workspaceRows } from "../../../sync/channelPlaces";
import { stateLabel, stateTone, type DisplayState } from "../../../sync/channelSyncState";

/** An account of the row or card: its key and email. */
export interface RowAccount {
  key: string;
  email: string;
}

export interface HereRow {
  vaultId: string;
  name: string;
  orgId: string;
  /** The account that owns the folder here, null when none held here is known for it. */
  account: RowAccount | null;
  folder: string;
  state: DisplayState;
  onScreen: boolean;
  lastSyncedAt: number | null;
}

export interface WorkspaceCard {
  /** `{account key}#{workspace id}`. */
  key: string;
  orgId: string;
  account: RowAccount | null;
  /** The workspace's name, or "Workspace not listed". */
  workspace: string;
  /** What its tile is drawn from. */
  face: { name: string; colour?: unknown; icon?: unknown };
  /** The card's title: the workspace's name, with the email when another card has the same name. */
  name: string;
  /** The position of the card's account among the accounts here ("1", "2", …), when there are several. */
  badge: string | null;
  here: HereRow[];
  notHere: { vaultId: string; name: string }[];
  /** "{email} · {count}" and " · {state}" when the card has channels here. */
  line: string;
}

export interface ListedChannel {
  id: string;
  name: string;
  orgId: string;
  orgName?: string;
}

interface Workspace {
  id: string;
  name: unknown;
  colour?: unknown;
  icon?: unknown;
}

/** An account held here with its workspaces and channels as its own client lists them (or last listed them). */
export interface AccountListing extends RowAccount {
  userId: string;
  /** Only a signed-in account's channels that are not here are offered for download. */
  signedIn: boolean;
  organizations: Workspace[];
  channels: ListedChannel[];
}

/** A channel with a folder here, as the channel-sync read model gives it. */
export interface SyncRowIn {
  vaultId: string;
  name: string;
  orgId: string | null;
  ownerKey: string | null;
  ownerEmail: string | null;
  folder: string;
  state: DisplayState;
  onScreen: boolean;
  lastSyncedAt: number | null;
}

export interface CardsInput {
  /** The account on screen first, then the others. */
  accounts: AccountListing[];
  rows: SyncRowIn[];
}

/** "{n} {word}", the word in the plural unless n is 1. */
export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;
const cardKey = (account: RowAccount | null, orgId: string) => `${account?.key ?? ""}#${orgId}`;
const asAccount = (a: AccountListing): RowAccount => ({ key: a.key, email: a.email });

/** The card's state: the first row neither in step nor busy, else Syncing while one is busy, else Synced. */
function cardState(rows: HereRow[]): string | null {
  if (rows.length === 0) return null;
  const stuck = rows.find((r) => !["ok", "busy"].includes(stateTone(r.state)));
  if (stuck !== undefined) return stateLabel(stuck.state).label;
  return rows.some((r) => stateTone(r.state) === "busy") ? "Syncing" : "Synced";
}

/** The account's workspaces in its order, then any workspace only its channels name. */
function workspacesOf(a: AccountListing): Workspace[] {
  const named = a.organizations.filter((o) => o.id !== "");
  const more = [...new Set(a.channels.map((c) => c.orgId))]
    .filter((id) => id !== "" && !named.some((o) => o.id === id))
    .map((id) => ({ id, name: a.channels.find((c) => c.orgId === id)?.orgName }));
  return [...named, ...more];
}

function hereRow(row: SyncRowIn): HereRow {
  return {
    vaultId: row.vaultId,
    name: row.name,
    orgId: row.orgId ?? "",
    account: row.ownerKey !== null && row.ownerEmail !== null ? { key: row.ownerKey, email: row.ownerEmail } : null,
    folder: row.folder,
    state: row.state,
    onScreen: row.onScreen,
    lastSyncedAt: row.lastSyncedAt,
  };
}

/**
 * The cards: each sync row joins its account's card of its workspace (a row without an account
 * joins a card of its workspace when there is one); then each signed-in account's listed channels
 * that have no row and are not listed under an earlier account become its cards' not-here lists,
 * a card for each of its workspaces; a card without an account is merged into the first card of
 * its workspace with one. Cards come in the accounts' order and each account's workspace order.
 */
export function workspaceCards(input: CardsInput): WorkspaceCard[] {
  const cards = new Map<
    string,
    { orgId: string; account: RowAccount | null; here: HereRow[]; notHere: ListedChannel[] }
  >();
  const cardFor = (account: RowAccount | null, orgId: string) => {
    const key = cardKey(account, orgId);
    let card = cards.get(key);
    if (card === undefined) cards.set(key, (card = { orgId, account, here: [], notHere: [] }));
    return card;
  };
  const rank = new Map<string, number>();
  input.accounts.forEach((listing) =>
    workspacesOf(listing).forEach((org) => rank.set(cardKey(asAccount(listing), org.id), rank.size)),
  );
  const at = (key: string) => rank.get(key) ?? rank.size;
  // The card of the workspace with an account, the first in the accounts' order.
  const withAccount = (orgId: string) =>
    [...cards.entries()]
      .filter(([, c]) => c.orgId === orgId && c.account !== null)
      .sort(([a], [b]) => at(a) - at(b))[0]?.[1];
  const rows = input.rows.map(hereRow);
  for (const row of rows) if (row.account !== null) cardFor(row.account, row.orgId).here.push(row);
  for (const row of rows) if (row.account === null) (withAccount(row.orgId) ?? cardFor(null, row.orgId)).here.push(row);
  const mergeAccountless = () => {
    for (const [key, card] of cards) {
      const into = card.account === null ? withAccount(card.orgId) : undefined;
      if (into === undefined) continue;
      into.here.push(...card.here);
      cards.delete(key);
    }
  };
  mergeAccountless();

  const placed = new Set(rows.map((r) => r.vaultId));
  const known = new Map<string, Workspace>();
  for (const listing of input.accounts) {
    const account = asAccount(listing);
    for (const org of workspacesOf(listing)) {
      if (typeof known.get(org.id)?.name !== "string") known.set(org.id, org);
      if (!listing.signedIn) continue;
      const card = cardFor(account, org.id);
      for (const channel of listing.channels) {
        if (channel.orgId !== org.id || placed.has(channel.id)) continue;
        placed.add(channel.id);
        card.notHere.push(channel);
      }
    }
  }

  // A card made for an account's channels not here takes in that workspace's rows without an account.
  mergeAccountless();
  const ordered = [...cards.entries()]
    .map(([key, card], i) => ({ key, card, at: rank.get(key) ?? rank.size + i }))
    .sort((a, b) => a.at - b.at);
  const nameOf = (orgId: string) => {
    const name = known.get(orgId)?.name;
    return typeof name === "string" && name !== "" ? name : "Workspace not listed";
  };
  const accountKeys = input.accounts.map((a) => a.key);
  const rowsOf = workspaceRows(
    accountKeys,
    accountKeys[0] ?? null,
    ordered.map(({ card }) => ({
      accountKey: card.account?.key ?? "",
      email: card.account?.email ?? null,
      status: null,
      org: { id: card.orgId, name: nameOf(card.orgId) },
      server: "",
    })),
  );
  const rowOf = (card: { orgId: string; account: RowAccount | null }) =>
    rowsOf.find((r) => r.org.id === card.orgId && r.email === (card.account?.email ?? null));
  return ordered.map(({ key, card }): WorkspaceCard => {
    const total = card.here.length + card.notHere.length;
    const count =
      card.notHere.length > 0
        ? `${card.here.length} of ${plural(total, "channel")} here`
        : `${plural(card.here.length, "channel")} here`;
    const state = cardState(card.here);
    const name = nameOf(card.orgId);
    const email = card.account?.email ?? null;
    const row = rowOf(card);
    return {
      key,
      orgId: card.orgId,
      account: card.account,
      workspace: name,
      face: { ...known.get(card.orgId), name },
      name: row ? rowDisplay(row) : name,
      badge: row?.accountBadge ?? null,
      here: card.here,
      notHere: card.notHere.map((c) => ({ vaultId: c.id, name: c.name })),
      line: `${email ?? "Account not known here"} · ${count}${state === null ? "" : ` · ${state}`}`,
    };
  });
}

/** How long ago a channel last synced here: "Not yet" when never. */
export function syncAge(at: number | null, now: number): string {
  if (at === null) return "Not yet";
  const minutes = Math.floor(Math.max(0, now - at) / 60_000);
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${plural(minutes, "minute")} ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${plural(hours, "hour")} ago`;
  return `${plural(Math.floor(hours / 24), "day")} ago`;
}
