// The start screen's dialogs on their own: `?dialog=` names the prompt the store holds, the
// folder-prompt and account-question answers are recorded in `window.answers` (the test reads
// them), and "auth" opens
// the sign-in dialog against the server the host is set to, with secrets kept in the page.
import { createRoot } from "react-dom/client";
import { AccountManager } from "../src/server/accounts";
import { ChannelFolderDialog } from "../src/shell/start/ChannelFolderDialog";
import { AuthDialog } from "../src/shell/start/AuthDialog";
import { FolderOwnerDialog } from "../src/shell/start/FolderOwnerDialog";
import { HeldFolderDialog } from "../src/shell/start/HeldFolderDialog";
import { NoteLinkAskDialog } from "../src/shell/start/NoteLinkAskDialog";
import { StoreContext, useApp } from "../src/shell/common/storeContext";
import { createAppStore } from "../src/store/appStore";
import { CreateWorkspaceDialog } from "../src/shell/start/CreateWorkspaceDialog";
import {
  CreateChannelDialog,
  type CreateChannelServices,
  type FolderCheck,
} from "../src/shell/start/CreateChannelDialog";
import { bringInCheck, clearBringInLeftovers, pickFolder } from "../src/native/commands";
import { createChannelSeeder, nativeSeedHost } from "../src/sync/channelSeed";
import { starterNotes } from "../src/sync/starterNotes";
import type { PendingVaultFolder } from "../src/store/flowPromptTypes";
import type { BringInPlan, BringInRow } from "../src/store/bringInState";
import "../src/styles/index.css";

const secrets = new Map<string, string>();
const accounts = new AccountManager({
  secrets: {
    get: async (k) => secrets.get(k) ?? null,
    set: async (k, v) => void secrets.set(k, v),
    delete: async (k) => void secrets.delete(k),
  },
});
const seeder = createChannelSeeder(nativeSeedHost(() => starterNotes("Tavlen", (key) => key, false)));
const store = createAppStore({
  accounts,
  seedStarterNotes: (epoch) => seeder.seedChannel(epoch, { path: store.getState().vault?.path }),
});
const answers: string[] = [];
(window as unknown as { answers: string[] }).answers = answers;

const base: PendingVaultFolder = {
  orgId: "o1",
  orgName: "Acme",
  vaultId: "v1",
  vaultName: "Plans",
  previousOrgId: null,
  previousVaultId: null,
  reason: null,
  seedIfEmpty: false,
  nothingShared: false,
  placement: null,
  download: false,
  adopt: null,
};
const prompts: Record<string, Partial<PendingVaultFolder>> = {
  "folder-setup": {},
  "folder-nothing": { nothingShared: true, vaultId: null, vaultName: "" },
  "folder-placement": {
    download: true,
    placement: { path: "/home/ada/Acme/Plans", taken: null, refused: null, adjusted: null, cloud: null },
  },
  "folder-adopt": {
    adopt: {
      path: "/home/ada/Plans",
      add: ["Ideas.md"],
      download: ["Plan.md", "Risks.md"],
      differ: ["Brief.md"],
      differPictures: [],
      lineEndings: [],
      unchecked: [],
      cloud: null,
      own: false,
      elsewhere: false,
    },
  },
};

const query = new URLSearchParams(location.search);
const dialog = query.get("dialog") ?? "";
const recorded = (name: string) => async () => {
  answers.push(name);
  store.setState({ pendingVaultFolder: null });
};
store.setState({
  ...Object.fromEntries(
    [
      "chooseVaultFolder",
      "startEmptyVault",
      "confirmPlacement",
      "changePlacement",
      "cancelVaultFolder",
      "confirmAdoption",
      "useFolderAlreadyHere",
      "recheckShared",
    ].map((n) => [n, recorded(n)]),
  ),
  pendingVaultFolder: dialog in prompts ? { ...base, ...prompts[dialog] } : null,
  // The bring-in run: Club runs out of room once, then comes in; with `moved`, Work is moved in
  // but its channel is not made, so it may be moved back.
  bringFoldersIn: async (orgId: string, plan: BringInPlan) => {
    answers.push(JSON.stringify(plan));
    const rows = plan.channels.map((c) =>
      c.name === "Club"
        ? broughtRow(c.name, c.from, "no-space")
        : query.has("moved")
          ? { ...broughtRow(c.name, c.from, "failed"), canMoveBack: true, why: "The server said no." }
          : broughtRow(c.name, c.from, "done"),
    );
    store.setState({ bringIn: { orgId, plan, rows, running: false } });
    return rows;
  },
  moveBackBringInRow: async (from: string) => {
    answers.push(`moved back: ${from}`);
    const run = store.getState().bringIn!;
    store.setState({ bringIn: { ...run, rows: run.rows.filter((r) => r.from !== from) } });
  },
  retryBringInRow: async (from: string) => {
    const run = store.getState().bringIn!;
    const rows = run.rows.map((r) => (r.from === from ? { ...r, state: "done" as const, why: null } : r));
    store.setState({ bringIn: { ...run, rows } });
    return rows.find((r) => r.from === from)!;
  },
} as never);

// The account questions: a folder held by an account this computer no longer knows, which
// account a folder is, and a note link in another account's workspace.
const accountQuestions: Record<string, Record<string, unknown>> = {
  held: {
    folderHeldBy: {
      vaultId: "v1",
      vaultName: "Plans",
      orgId: "o1",
      ownerKey: null,
      ownerEmail: null,
      ownerStatus: null,
    },
  },
  "folder-owner": {
    folderOwnerAsk: {
      vaultId: "v1",
      vaultName: "Plans",
      orgId: "o1",
      choices: [
        { key: "ada", email: "ada@example.com", onScreen: true, signedIn: true },
        { key: "bo", email: "bo@example.com", onScreen: false, signedIn: false },
      ],
    },
  },
  "note-link": { noteLinkAsk: { url: "tavlen://note", key: "bo", email: "bo@example.com", signedIn: true } },
};
if (dialog in accountQuestions) {
  const cleared = { folderHeldBy: null, folderOwnerAsk: null, noteLinkAsk: null };
  const answered = (name: string) => async (arg?: unknown) => {
    answers.push(typeof arg === "string" ? `${name}:${arg}` : name);
    store.setState(cleared as never);
  };
  store.setState({
    authStatus: "signed-in",
    session: { user: { id: "u1", email: "ada@example.com", name: "Ada" }, activeOrganizationId: "o1" },
    ...Object.fromEntries(
      [
        "useHeldFolderAsMe",
        "answerFolderOwner",
        "dismissFolderOwnerAsk",
        "answerNoteLinkAsk",
        "dismissNoteLinkAsk",
      ].map((n) => [n, answered(n)]),
    ),
    ...accountQuestions[dialog],
  } as never);
}

function broughtRow(name: string, from: string, state: BringInRow["state"]): BringInRow {
  return {
    name,
    state,
    actions: state === "no-space" ? ["try-again", "leave-it-out"] : [],
    canMoveBack: false,
    from,
    to: `/home/ada/Acme/${name}`,
    leftOut: [],
    note: null,
    why: state === "no-space" ? "It needs 3.1 MB and 1 MB is free." : null,
    file: null,
    id: null,
  };
}

// The channel dialog's services: the host's folder dialog, the rest stand-ins that record the choice.
const channelServices: CreateChannelServices = {
  loadTemplates: async () => [
    {
      id: "blank",
      name: "Blank",
      one_line: "A few notes to start.",
      status: "ready",
      visibility: "listed",
      group: "start",
    },
    {
      id: "thesis",
      name: "Thesis or dissertation",
      one_line: "Sources, chapters and a writing plan.",
      audience: "Students writing a long piece",
      what_you_get: ["A reading list", "A chapter plan"],
      status: "ready",
      visibility: "listed",
      group: "study",
      variants: [{ id: "lab", name: "Lab work", question: "Do you run experiments?" }],
    },
    {
      id: "club",
      name: "Club",
      one_line: "Members, events and minutes.",
      status: "ready",
      visibility: "listed",
      group: "groups",
    },
    { id: "draft", name: "Draft", status: "draft", visibility: "listed" },
    {
      id: "firm",
      name: "Small firm",
      one_line: "A channel for each part of the firm.",
      status: "ready",
      visibility: "unlisted",
      granted_to: ["o2"],
      group: "work",
      pattern: {
        channels: [
          { id: "clients", name: "Clients", summary: "Who you work for." },
          { id: "finance", name: "Finance", summary: "Money in and out." },
          { id: "extra", name: "Extra", optional: true },
        ],
        links: [{ from: "clients", to: "finance" }],
      },
    },
  ],
  proposePlace: async (name, parent) => ({ path: `${parent ?? "/home/ada/Acme"}/${name}` }),
  pickParent: async (start) => pickFolder(start),
  // With `check=host`, the host checks the folder for real.
  checkFolder: async (path) =>
    query.get("check") === "host"
      ? await bringInCheck(path, []).then((a) => {
          const { refusal, census, inTheWay } = a as {
            refusal: string | null;
            census: FolderCheck["census"];
            inTheWay?: FolderCheck["inTheWay"];
          };
          return { path, refused: refusal, census, inTheWay };
        })
      : { path, census: { notes: 1234, pictures: 1, bytes: 3_250_000 } },
  clearLeftovers: async (path) => void (await clearBringInLeftovers(path, [])),
  inspectFolders: async () => ({
    subfolders: query.has("bring") ? [{}] : [],
    workspace: { name: "Acme", folder: "/home/ada/Acme" },
  }),
  defaultPosture: async () => "by_request",
  onCreate: async (choice) => void answers.push(JSON.stringify(choice)),
  // Every channel is made but Finance, which needs a second try.
  makeChannels: async (request, onRow) => {
    answers.push(JSON.stringify(request));
    const ids = request.only ?? Object.keys(request.places);
    return ids.map((id) => {
      onRow({ id, name: request.names[id], state: "running" });
      const fails = id === "finance" && request.only === undefined;
      return fails
        ? { id, name: request.names[id], state: "failed" as const, why: "The server took too long." }
        : { id, name: request.names[id], state: "done" as const };
    });
  },
  lookAtFolders: async (path) => ({
    chosen: { ...folderAt(path), obsidian: true },
    looseNotes: 1,
    subfolders: [folderAt(`${path}/Work`), folderAt(`${path}/Club`, "Dropbox"), folderAt(`${path}/Acme`)],
    workspace: { name: "Acme", folder: "/home/ada/Acme" },
  }),
};

// Work holds a film too large to sync, which stays on this computer.
function folderAt(path: string, cloud: string | null = null) {
  return {
    path,
    name: path.split("/").at(-1)!,
    bytes: 3_250_000,
    notes: 12,
    refusal: path.endsWith("/Acme") ? "It is the workspace's own folder." : null,
    cloud,
    syncTool: null,
    channel: null,
    filesThatStay: path.endsWith("/Work")
      ? [{ kind: "files over 20 MB", count: 1, files: [{ path: "film.mov", bytes: 31_457_280 }] }]
      : [],
    skippedFolders: [],
  };
}

function Page() {
  const prompt = useApp((s) => s.authPrompt);
  const status = useApp((s) => s.authStatus);
  const open = useApp((s) => s.vault?.name ?? "");
  return (
    <>
      <p id="auth-status">{status}</p>
      <p id="open-channel">{open}</p>
      {dialog === "create-channel" ? (
        <CreateChannelDialog
          owners={[
            { id: "o1", name: "Acme" },
            { id: "o2", name: "Birch" },
          ]}
          services={channelServices}
          onClose={() => answers.push("closed")}
        />
      ) : null}
      {dialog === "create-workspace" ? (
        <CreateWorkspaceDialog onDone={(id) => answers.push(`done:${id}`)} onClose={() => answers.push("closed")} />
      ) : null}
      <ChannelFolderDialog />
      <HeldFolderDialog />
      <FolderOwnerDialog />
      <NoteLinkAskDialog />
      {prompt !== null ? <AuthDialog onClose={() => store.getState().setAuthPrompt(null)} /> : null}
    </>
  );
}

void (async () => {
  if (dialog === "auth") {
    await store.getState().initAuth();
    store.getState().setAuthPrompt("sign-in");
  }
  createRoot(document.getElementById("root")!).render(
    <StoreContext.Provider value={store}>
      <Page />
    </StoreContext.Provider>,
  );
})();
