// The settings window on its own page, over a channel that syncs to a stand-in, for the cases that
// take a folder dialog (its door picks folders without one): the store is the page's own, signed in
// as the test's person. The query names the stand-in, the session token, the workspace, the channel
// and its folder; with `kept`, the folder is kept here (not bound, sync off) and the rejoin actions
// answer from `window.rejoin`. With `ask`, a button puts that request (JSON) in the dialog slot,
// and with `tab` another asks for that channel tab.
import { createRoot } from "react-dom/client";
import { openVault } from "../src/native/commands";
import { transport } from "../src/native/transport";
import { ServerClient } from "../src/server/serverClient";
import { dialogSlot, type DialogRequest } from "../src/shell/dialogs/dialogSlot";
import { SettingsSlot } from "../src/shell/settings/SettingsSlot";
import { StoreContext } from "../src/shell/common/storeContext";
import { Toasts } from "../src/shell/frame/Toasts";
import type { OpenVault } from "../src/store/appStateTypes";
import { createAppStore } from "../src/store/appStore";
import { noAccounts, type Account } from "../src/store/syncParts";
import "../src/styles/index.css";

transport();
const query = new URLSearchParams(location.search);
const server = query.get("standin") ?? "";
const vaultId = query.get("vault") ?? "";
const orgId = query.get("org") ?? "";
const client = new ServerClient({ baseUrl: server, token: query.get("auth") });
// The test's person is the active account, so the store's own server actions reach the stand-in.
const account = {
  serverUrl: server,
  userId: query.get("user") ?? "",
  email: "ada@example.test",
  name: "Ada",
  client,
  key: "ada",
  session: null,
  status: "signed-in",
  organisations: [],
} as Account;
const store = createAppStore({
  accounts: { ...noAccounts(server), accounts: () => [account], activeKey: () => "ada", activeAccount: () => account },
});

declare global {
  interface Window {
    rejoin: { preview: { add: string[]; change: string[]; remove: string[] }; turnedOn: unknown[] };
  }
}
window.rejoin = { preview: { add: [], change: [], remove: [] }, turnedOn: [] };
store.setState({
  previewRejoinForCurrentVault: async () => window.rejoin.preview,
  turnOnSyncForCurrentVault: async (_name: unknown, options: unknown) => void window.rejoin.turnedOn.push(options),
} as never);
const kept = query.has("kept");

async function start() {
  const vault = (await openVault(query.get("folder") ?? "")) as OpenVault;
  if (!kept) localStorage.setItem("context.vaultFolders", JSON.stringify({ [`${server}|${vaultId}`]: vault.path }));
  // The channel reset that opening a folder does comes first, then the sign-in and the sync.
  store.getState().setVault(vault);
  store.setState({
    serverUrl: server,
    authStatus: "signed-in",
    session: {
      user: { id: query.get("user") ?? "", email: "ada@example.test", name: "Ada" },
      activeOrganizationId: orgId,
    } as never,
    organizations: [{ id: orgId, name: "Team", role: "owner" }],
    vaults: [
      {
        id: vaultId,
        orgId,
        name: "Notes",
        orgName: "Team",
        access: "manage",
        canManage: true,
        fullAccess: true,
        canDelete: true,
      },
    ],
    syncEnabled: !kept,
  });
  await store.getState().refreshTree();
  createRoot(document.getElementById("root")!).render(
    <StoreContext.Provider value={store}>
      <button type="button" onClick={() => store.getState().requestSettings("general")}>
        Open settings
      </button>
      {query.has("ask") ? (
        <button type="button" onClick={() => dialogSlot.open(JSON.parse(query.get("ask")!) as DialogRequest)}>
          Ask for a dialog
        </button>
      ) : null}
      {query.has("tab") ? (
        <button type="button" onClick={() => store.getState().requestSettings(query.get("tab")!)}>
          Ask for a channel tab
        </button>
      ) : null}
      <SettingsSlot />
      <Toasts />
    </StoreContext.Provider>,
  );
}
void start();
