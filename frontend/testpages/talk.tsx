// Push-to-talk over a channel that syncs to a stand-in: the page's real store and sync parts,
// signed in as the test's person, with the channel's folder (`?folder=`, stamped by the test) on
// screen and the main header's sync pill and talk control. The query names the stand-in, the
// session token, the person, the workspace and the channel. `window.voice` tells the test how many
// received chunks this page's player scheduled and whether the channel's socket is up.
import { createRoot } from "react-dom/client";
import { transport } from "../src/native/transport";
import { ServerClient } from "../src/server/serverClient";
import { StoreContext } from "../src/shell/storeContext";
import { SyncPill } from "../src/shell/SyncPill";
import { TalkControl } from "../src/shell/TalkControl";
import { folderOwners } from "../src/store/boundFolders";
import { createAppStore } from "../src/store/appStore";
import { liveSyncParts } from "../src/store/liveSync";
import { reportSession, sessionNoteOf } from "../src/store/sessionNotes";
import { noAccounts, type Account } from "../src/store/syncParts";
import { stampServerMaps, writeServerMap } from "../src/sync/storageKeys";
import "../src/styles/index.css";

declare global {
  interface Window {
    voice: { played(): number; live(): boolean };
  }
}

transport();
const q = new URLSearchParams(location.search);
const server = q.get("standin") ?? "";
const userId = q.get("user") ?? "";
const name = q.get("name") ?? "";
const orgId = q.get("org") ?? "";
const vaultId = q.get("vault") ?? "";
const folder = q.get("folder") ?? "";
const session = {
  user: { id: userId, email: `${name.toLowerCase()}@example.test`, name },
  activeOrganizationId: orgId,
};
const account = {
  serverUrl: server,
  userId,
  email: session.user.email,
  name,
  client: new ServerClient({ baseUrl: server, token: q.get("auth") }),
  key: `${server}|${userId}`,
  session,
  status: "signed-in",
  organisations: [],
} as Account;
const accounts = {
  ...noAccounts(server),
  accounts: () => [account],
  storedAccounts: () => [{ server, userId }],
  activeKey: () => account.key,
  activeAccount: () => account,
  currentSession: async () => session,
  init: async () => session,
};
const sync = liveSyncParts({ accounts, state: () => store.getState() });
const store = createAppStore({ accounts, screenSync: sync.screenSync, fleet: sync.fleet });
window.voice = {
  played: () => sync.manager.voicePlayer.chunksPlayed,
  live: () => sync.manager.isLive() && sync.manager.effectiveStatus() === "synced",
};

async function start() {
  stampServerMaps(server);
  writeServerMap("context.vaultFolders", server, { [vaultId]: folder });
  writeServerMap("context.folderAccount", server, { [vaultId]: userId });
  // The host opens a synced folder only once it has heard who is signed in.
  await reportSession(sessionNoteOf(server, true, [{ userId, unreachable: false }], folderOwners(server)), null);
  // Start-up as the page runs it: the screen sync wired into the store, then the signed-in person.
  await store.getState().initAuth();
  store.setState({
    organizations: [{ id: orgId, name: "Team", role: "member" }],
    vaults: [{ id: vaultId, orgId, name: "Notes", orgName: "Team", access: "edit" }],
  });
  await store.getState().applyVaultFolder(orgId, folder, { vaultId });
  createRoot(document.getElementById("root")!).render(
    <StoreContext.Provider value={store}>
      <main className="main">
        <header className="main-header">
          <span className="talk-page-channel">{store.getState().vault?.name}</span>
          <SyncPill />
          <TalkControl />
        </header>
      </main>
    </StoreContext.Provider>,
  );
}
void start();
