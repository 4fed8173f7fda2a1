// For the store's tests against the sync server stand-in: Ada signed in with one workspace, one
// channel and one note, and a store whose active account is hers and whose channel on screen is
// that channel with sync on.
import { startStandin, type Standin } from "../../../../tests/standin/server.mjs";
import { ServerClient } from "../../server/serverClient";
import { createAppStore, type AppStoreParts } from "../appStore";
import { noAccounts, type Account, type AccountManager } from "../syncParts";
import { channelHost } from "./testHost";

export interface StoreOnStandin {
  standin: Standin;
  store: ReturnType<typeof createAppStore>;
  client: ServerClient;
  userId: string;
  orgId: string;
  vaultId: string;
  docId: string;
  /** The accounts held here, Ada's first. */
  held: Account[];
  /** Stops the stand-in and takes the fake host away. */
  stop(): Promise<void>;
}

/** An account held by a double account manager over a real client. */
export function heldAccount(standin: Standin, email: string, name = ""): Account {
  const user = standin.state.userByEmail(email) ?? standin.state.addUser({ email, name });
  const client = new ServerClient({ baseUrl: standin.url, token: standin.signIn(email) });
  const key = `${standin.url}|${user.id}`;
  return {
    serverUrl: standin.url,
    userId: user.id,
    email,
    name,
    client,
    key,
    session: { user: { id: user.id, email, name }, activeOrganizationId: null },
    status: "signed-in",
    organisations: [],
  };
}

/** An account manager double holding these accounts, the first active. */
export function accountsOf(standin: Standin, held: Account[]): AccountManager {
  let active = held[0]?.key ?? null;
  return {
    ...noAccounts(standin.url),
    accounts: () => held,
    storedAccounts: () => held.map((a) => ({ server: a.serverUrl, userId: a.userId })),
    activeKey: () => active,
    activeAccount: () => held.find((a) => a.key === active),
    currentSession: async () => held.find((a) => a.key === active)?.session ?? null,
    ...({ activate: (key: string) => void (active = key) } as object),
  };
}

/** The store on a fresh stand-in; `others` are further accounts held here (after Ada's, which is active). */
export async function storeOnStandin(parts: AppStoreParts = {}, others: string[] = []): Promise<StoreOnStandin> {
  const uninstall = channelHost().install();
  const standin = await startStandin();
  const ada = standin.state.addUser({ email: "ada@example.com", name: "Ada" });
  const org = standin.state.addOrg({ name: "Team", ownerId: ada.id });
  const vault = standin.state.addVault({ organizationId: org.id, name: "Notes" });
  const { docId } = standin.state.addNote({ vaultId: vault.id, relPath: "a.md" });
  const account = heldAccount(standin, ada.email, "Ada");
  const held = [account, ...others.map((email) => heldAccount(standin, email))];
  const store = createAppStore({ accounts: accountsOf(standin, held), ...parts });
  store.setState({
    vault: { path: "/work/Notes", name: "Notes", epoch: 1, key: "/work/Notes", serverVaultId: vault.id },
    syncEnabled: true,
  });
  const stop = async () => {
    await standin.stop();
    uninstall();
  };
  return {
    standin,
    store,
    client: account.client,
    userId: ada.id,
    orgId: org.id,
    vaultId: vault.id,
    docId,
    held,
    stop,
  };
}
