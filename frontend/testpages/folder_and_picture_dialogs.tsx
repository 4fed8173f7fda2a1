// The workspace folder rename dialog and the picture check dialog on their own. `?dialog=rename`
// holds a rename offer, its answers recorded in `window.answers`; `?dialog=pictures&server=…&as=…&vault=…`
// asks the picture check of channel `vault` on the server at `server` with the token `as`.
import { createRoot } from "react-dom/client";
import { ServerClient } from "../src/server/serverClient";
import { dialogSlot } from "../src/shell/dialogs/dialogSlot";
import { PictureCheckDialog } from "../src/shell/dialogs/PictureCheckDialog";
import { WorkspaceRenameDialog } from "../src/shell/start/WorkspaceRenameDialog";
import { Toasts } from "../src/shell/frame/Toasts";
import { StoreContext } from "../src/shell/common/storeContext";
import { createAppStore } from "../src/store/appStore";
import { noAccounts, type Account } from "../src/store/syncParts";
import "../src/styles/index.css";

const query = new URLSearchParams(location.search);
const server = query.get("server") ?? "";
const client = new ServerClient({ baseUrl: server, token: query.get("as") });
const store = createAppStore({
  accounts: { ...noAccounts(server), activeAccount: () => ({ client }) as unknown as Account },
});
const answers: string[] = [];
(window as unknown as { answers: string[] }).answers = answers;

store.setState({
  authStatus: "signed-in",
  session: { user: { id: "u1", email: "ada@example.test", name: "Ada" }, activeOrganizationId: "o1" },
  workspaceRenameOffer:
    query.get("dialog") === "rename"
      ? {
          orgId: "o1",
          accountUserId: "u1",
          oldName: "Acme",
          newName: "Acme Studio",
          path: "/home/ada/Tavlen/Acme",
          from: "Acme",
          to: "Acme Studio",
          refused: null,
        }
      : null,
  acceptWorkspaceFolderRename: async () => {
    answers.push("acceptWorkspaceFolderRename");
    store.setState({ workspaceRenameOffer: null });
    return null;
  },
  keepWorkspaceFolderName: () => {
    answers.push("keepWorkspaceFolderName");
    store.setState({ workspaceRenameOffer: null });
  },
} as never);
if (query.get("dialog") === "pictures") dialogSlot.open({ kind: "picture-check", vaultId: query.get("vault") ?? "" });

createRoot(document.getElementById("root")!).render(
  <StoreContext.Provider value={store}>
    <WorkspaceRenameDialog />
    <PictureCheckDialog />
    <Toasts />
  </StoreContext.Provider>,
);
