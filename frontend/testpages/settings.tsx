// The settings window on its own page, over a channel that syncs to a stand-in: the store is the
// page's own, signed in as the test's person, with the rename and checkpoint actions done against
// the stand-in's REST routes through the page's REST client. The query names the stand-in, the
// session token, the workspace, the channel and its folder; with `kept`, the folder is kept here
// (not bound, sync off) and the rejoin actions answer from `window.rejoin`; with `detachedHere` the
// detach was made on this computer.
import { createRoot } from "react-dom/client";
import { openVault } from "../src/native/commands";
import { transport } from "../src/native/transport";
import {
  createCheckpoint,
  deleteCheckpoint,
  listCheckpoints,
  revertToCheckpoint,
  updateVaultSettings,
} from "../src/server/endpoints";
import { ServerClient } from "../src/server/serverClient";
import { PictureCheckDialog } from "../src/shell/PictureCheckDialog";
import { SettingsSlot } from "../src/shell/settings/SettingsSlot";
import { StoreContext } from "../src/shell/storeContext";
import { Toasts } from "../src/shell/Toasts";
import type { OpenVault } from "../src/store/appState";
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

const refresh = async () => store.setState({ checkpoints: await listCheckpoints(client, vaultId) });
store.setState({
  renameVault: async (name: string, options?: { forget?: boolean }) => {
    await updateVaultSettings(client, vaultId, { name, ...(options?.forget ? { forgetOldName: true } : {}) });
    const state = store.getState();
    const path = state.vault?.path ?? "";
    store.setState({
      vaults: state.vaults.map((v) => (v.id === vaultId ? { ...v, name } : v)),
      folderRenameOffer: { vaultId, vaultName: name, path, target: path, from: path.split("/").pop() ?? "", to: name },
    });
    return { folder: "offered", path, to: name };
  },
  refreshCheckpoints: refresh,
  createCheckpoint: async (label: string) => {
    await createCheckpoint(client, vaultId, label.trim() || undefined);
    await refresh();
  },
  deleteCheckpoint: async (id: string) => {
    await deleteCheckpoint(client, vaultId, id);
    await refresh();
  },
  revertVaultToCheckpoint: async (id: string, options?: { confirmDeletes?: boolean }) => {
    const answer = await revertToCheckpoint(client, vaultId, id, options?.confirmDeletes);
    await refresh();
    return answer;
  },
} as never);

declare global {
  interface Window {
    rejoin: { preview: { add: string[]; change: string[]; remove: string[] }; turnedOn: unknown[] };
    picked: unknown[];
  }
}
window.rejoin = { preview: { add: [], change: [], remove: [] }, turnedOn: [] };
window.picked = [];
store.setState({
  previewRejoinForCurrentVault: async () => window.rejoin.preview,
  turnOnSyncForCurrentVault: async (_name: unknown, options: unknown) => void window.rejoin.turnedOn.push(options),
} as never);
const kept = query.has("kept");

async function start() {
  const vault = (await openVault(query.get("folder") ?? "")) as OpenVault;
  // With `picker`, a second channel of the workspace has a folder here too, and picking a channel is recorded.
  const second = query.has("picker") ? { [`${server}|other`]: `${vault.path}-other` } : {};
  if (!kept)
    localStorage.setItem("context.vaultFolders", JSON.stringify({ [`${server}|${vaultId}`]: vault.path, ...second }));
  store.setState({
    setActiveOrganization: async (org: string, options?: unknown) => void window.picked.push([org, options]),
  } as never);
  // With `broughtIn`, the folder was brought in from elsewhere, and its channel is empty.
  if (query.has("broughtIn"))
    localStorage.setItem("context.broughtIn", JSON.stringify({ [`${server}|${vaultId}`]: vault.path }));
  // With `detachedHere`, this computer remembers stopping the folder's sync itself.
  if (query.has("detachedHere"))
    localStorage.setItem(
      "context.detachedHere",
      JSON.stringify([{ server, vaultId, path: vault.path, instance: "here", gone: false, account: null }]),
    );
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
        empty: query.has("broughtIn"),
      },
      ...(query.has("picker") ? [{ id: "other", orgId, name: "Plans", orgName: "Team", access: "edit" as const }] : []),
    ],
    syncEnabled: !kept,
  });
  await store.getState().refreshTree();
  createRoot(document.getElementById("root")!).render(
    <StoreContext.Provider value={store}>
      <button type="button" onClick={() => store.getState().requestSettings("general")}>
        Open settings
      </button>
      <SettingsSlot />
      <PictureCheckDialog />
      <Toasts />
    </StoreContext.Provider>,
  );
}
void start();
