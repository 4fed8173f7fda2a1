import { useMemo } from "react";
import { bringInCheck, clearBringInLeftovers, listSubfolders, pickFolder } from "../../native/commands";
import { getDefaultChannelPosture, listTemplates } from "../../server/endpoints";
import { boundFolders } from "../../store/boundFolders";
import { keptByText, takenText } from "../../store/folderPrompts";
import type { AppStore } from "../../store/appStoreType";
import { dialogSlot } from "../dialogs/dialogSlot";
import { useApp, useAppStore } from "../common/storeContext";
import { CreateChannelDialog, type CreateChannelServices, type FolderCheck } from "./CreateChannelDialog";
import type { ListedTemplate } from "./createChannelRules";
import type { ExistingChannel } from "./multiChannelRules";

interface BringInAnswer {
  path?: string;
  refusal?: string | null;
  census?: FolderCheck["census"];
  syncTool?: string | null;
  inTheWay?: FolderCheck["inTheWay"];
}

/** The dialog's services as the store and the host give them. */
export function channelServices(state: () => AppStore): CreateChannelServices {
  const client = () => {
    const s = state();
    const account = s.accounts.find((a) => a.key === s.activeAccountKey);
    return s.authStatus === "signed-in" ? (account?.client ?? null) : null;
  };
  return {
    async loadTemplates() {
      const c = client();
      if (c === null) throw new Error("Sign in to start from a template.");
      return (await listTemplates(c)).templates as unknown as ListedTemplate[];
    },
    async proposePlace(name, parent, owner) {
      const placement = await state().proposeChannelPlace(name, owner.id, parent);
      return {
        path: placement.path,
        taken: takenText(placement, name),
        adjusted: placement.adjusted,
        refused: placement.refused,
        cloud: keptByText(placement.cloud),
      };
    },
    pickParent: (start) => pickFolder(start),
    async checkFolder(path) {
      const known = Object.values(boundFolders(state().serverUrl));
      const answer = (await bringInCheck(path, known)) as BringInAnswer;
      return {
        path,
        refused: answer.refusal ?? null,
        census: answer.census ?? null,
        cloud: keptByText(null, answer.syncTool ?? null),
        inTheWay: answer.inTheWay ?? [],
      };
    },
    async clearLeftovers(path) {
      await clearBringInLeftovers(path, Object.values(boundFolders(state().serverUrl)));
    },
    async inspectFolders(path) {
      const listed = (await listSubfolders(path)) as unknown as { folders?: unknown[] };
      return { subfolders: listed.folders ?? [], workspace: { name: "", folder: null } };
    },
    async defaultPosture(owner) {
      const c = client();
      return (c === null ? null : await getDefaultChannelPosture(c, owner.id)) ?? "private";
    },
    lookAtFolders: (path, owner) => state().lookAtFolderToBringIn(owner.id, path),
    async onCreate(choice) {
      await state().createVaultFromChoice(choice);
    },
    makeChannels: (request, onRow) => state().makeMultiChannel(request, onRow),
  };
}

/** The channels of each workspace, with whether each has a folder here that may be written. */
function channelsByWorkspace(vaults: AppStore["vaults"], serverUrl: string): Record<string, ExistingChannel[]> {
  const bound = boundFolders(serverUrl);
  const out: Record<string, ExistingChannel[]> = {};
  for (const v of vaults)
    (out[v.orgId] ??= []).push({
      id: v.id,
      name: v.name,
      local: bound[v.id] !== undefined && (v.access === "manage" || v.access === "edit"),
    });
  return out;
}

/** Where the shell shows the new-channel dialog while the store holds a channel-creation request. */
export function ChannelCreationSlot() {
  const store = useAppStore();
  const request = useApp((s) => s.channelCreation);
  const auth = useApp((s) => s.authStatus);
  const organizations = useApp((s) => s.organizations);
  const vaults = useApp((s) => s.vaults);
  const serverUrl = useApp((s) => s.serverUrl);
  const existing = useMemo(() => channelsByWorkspace(vaults, serverUrl), [vaults, serverUrl]);
  const services = useMemo(() => channelServices(store.getState), [store]);
  if (request === null) return null;
  const owners =
    auth === "signed-in"
      ? organizations.filter((o) => o.role !== "guest").map((o) => ({ id: o.id, name: o.name }))
      : [];
  return (
    <CreateChannelDialog
      key={request.token}
      owners={owners}
      initialOwnerId={request.initialOwnerId}
      initialFolder={request.folder}
      initialName={request.name}
      initialTemplateId={request.templateId}
      existingChannels={existing}
      services={services}
      onClose={() => store.getState().clearChannelCreation()}
      onCreateWorkspace={() => {
        store.getState().clearChannelCreation();
        dialogSlot.open({ kind: "create-organisation" });
      }}
    />
  );
}
