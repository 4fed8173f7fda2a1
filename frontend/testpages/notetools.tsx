// The note tools on their own, against a sync server: the header's version history button and
// panel and the share menu for one synced note. The query names the server, the session token,
// the workspace, the channel, the note's document id and path.
import { createRoot } from "react-dom/client";
import { ServerClient } from "../src/server/serverClient";
import { VersionHistoryButton, VersionHistoryPanel } from "../src/shell/history/VersionHistoryPanel";
import { ShareMenu } from "../src/shell/share/ShareMenu";
import { StoreContext, useApp } from "../src/shell/storeContext";
import { Toasts } from "../src/shell/Toasts";
import { createAppStore } from "../src/store/appStore";
import { noAccounts, type Account } from "../src/store/syncParts";
import "../src/styles/index.css";

const q = new URLSearchParams(location.search);
const server = q.get("server") ?? "";
const client = new ServerClient({ baseUrl: server, token: q.get("session") ?? "" });
const account = { key: "ada", client, serverUrl: server, status: "signed-in" } as unknown as Account;
const store = createAppStore({
  accounts: { ...noAccounts(server), accounts: () => [account], activeKey: () => "ada", activeAccount: () => account },
});
const vaultId = q.get("vault") ?? "";
const orgId = q.get("org") ?? "";
const path = q.get("path") ?? "a.md";
store.setState({
  authStatus: "signed-in",
  serverUrl: server,
  vault: { path: "/work/Notes", name: "Notes", epoch: 1, key: "/work/Notes", serverVaultId: vaultId },
  vaults: [{ id: vaultId, orgId, name: "Notes", orgName: "Team", access: "edit" }],
  syncEnabled: true,
  openNote: { path, id: q.get("doc"), title: "Plan" },
  docIdByPath: { [path]: q.get("doc") ?? "" },
});

/** Where the editor would be: the preview of a version, else the words "the note". */
function EditorStandIn() {
  const preview = useApp((s) => s.versionPreview as { content: string } | null);
  return <pre className="editor-stand-in">{preview === null ? "the note" : preview.content}</pre>;
}

createRoot(document.getElementById("root")!).render(
  <StoreContext.Provider value={store}>
    <header>
      <VersionHistoryButton />
      <ShareMenu />
    </header>
    <EditorStandIn />
    <VersionHistoryPanel />
    <Toasts />
  </StoreContext.Provider>,
);
