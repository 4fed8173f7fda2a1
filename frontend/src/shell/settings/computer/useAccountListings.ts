/**
 * The accounts held here for the server in use, each with its workspaces and channels: the
 * account on screen as the store lists it, every other one as its own client lists it. Another
 * signed-in account is asked once (`listVaults`, with its workspaces) and its answer kept for the
 * page's life; until it answers, or when it cannot, the channels last listed for it on this
 * computer and the workspaces its account record keeps stand in.
 */
import { useEffect, useState } from "react";
import { useShallow } from "zustand/react/shallow";
import { listOrganizations, listVaults } from "../../../server/endpoints";
import type { Account } from "../../../server/accounts";
import { knownChannels } from "../../../store/knownChannels";
import { useApp } from "../../common/storeContext";
import type { AccountListing, ListedChannel } from "./workspaceCards";

/** Answers kept by account key: the channels and workspaces, or null when the account could not list them. */
const kept = new Map<
  string,
  { channels: ListedChannel[]; organizations: AccountListing["organizations"] | null } | null
>();
const asking = new Map<string, Promise<void>>();

const text = (v: unknown) => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");

function ask(account: Account): Promise<void> {
  let pending = asking.get(account.key);
  if (pending === undefined) {
    pending = Promise.all([listVaults(account.client), listOrganizations(account.client).catch(() => null)]).then(
      ([vaults, orgs]) => {
        kept.set(account.key, {
          channels: vaults.map((v) => ({
            id: text(v.id),
            name: text(v.name),
            orgId: text(v.organizationId ?? v.orgId),
            orgName: text(v.organizationName),
          })),
          organizations: orgs === null ? null : orgs.map((o) => ({ ...o, id: text(o.id), name: o.name })),
        });
      },
      (error: unknown) => {
        console.warn("[settings] couldn't list another account's channels", error);
        kept.set(account.key, null);
      },
    );
    asking.set(account.key, pending);
  }
  return pending;
}

const organisationsOf = (account: Account) =>
  account.organisations.flatMap((o) => {
    const r = (typeof o === "object" && o !== null ? o : {}) as Record<string, unknown>;
    return text(r.id) === "" ? [] : [{ id: text(r.id), name: r.name }];
  });

export function useAccountListings(): AccountListing[] {
  const s = useApp(
    useShallow((s) => ({
      accounts: s.accounts,
      activeKey: s.activeAccountKey,
      serverUrl: s.serverUrl,
      authStatus: s.authStatus,
      organizations: s.organizations,
      vaults: s.vaults,
    })),
  );
  const [, answered] = useState(0);
  const here = s.accounts.filter((a) => a.serverUrl === s.serverUrl);
  const others = here.filter((a) => a.key !== s.activeKey && a.status === "signed-in");
  const waiting = others
    .filter((a) => !kept.has(a.key))
    .map((a) => a.key)
    .join(" ");
  useEffect(() => {
    let live = true;
    for (const account of others.filter((a) => !kept.has(a.key)))
      void ask(account).then(() => live && answered((n) => n + 1));
    return () => {
      live = false;
    };
    // Asked again only when the set of accounts still waiting changes.
  }, [waiting]);

  const active = here.find((a) => a.key === s.activeKey);
  const listingOf = (account: Account): AccountListing => {
    const cached = () => knownChannels(s.serverUrl, account.userId);
    const isActive = account === active;
    // The account on screen as the store lists it; while the store holds no listing (signed out,
    // offline), what its own client answered earlier, else what this computer kept.
    const answer = kept.get(account.key);
    const listed = isActive && (s.authStatus === "signed-in" || s.vaults.length > 0);
    const channels = listed ? s.vaults : (answer?.channels ?? cached());
    const organizations =
      isActive && s.organizations.length > 0 ? s.organizations : (answer?.organizations ?? organisationsOf(account));
    return {
      key: account.key,
      email: account.email,
      userId: account.userId,
      signedIn: isActive ? s.authStatus === "signed-in" : account.status === "signed-in",
      organizations,
      channels,
    };
  };
  return [...(active ? [active] : []), ...here.filter((a) => a !== active)].map(listingOf);
}

/**
 * The workspaces a signed-in account's own client lists, for an account whose record keeps none
 * yet (asked once and kept with its channels); null until answered or when not asked.
 */
export function useListedWorkspaces(account: Account | undefined): AccountListing["organizations"] | null {
  const [, answered] = useState(0);
  const key = account?.key ?? null;
  const wanted = account !== undefined && account.status === "signed-in" && account.organisations.length === 0;
  useEffect(() => {
    if (!wanted || account === undefined || kept.has(account.key)) return;
    let live = true;
    void ask(account).then(() => live && answered((n) => n + 1));
    return () => {
      live = false;
    };
    // Asked again only for another account.
  }, [key, wanted]);
  return wanted && key !== null ? (kept.get(key)?.organizations ?? null) : null;
}
