/**
 * The folder prompts: where a channel's folder goes on this computer (`pendingVaultFolder`), where
 * a workspace's folder is (`pendingWorkspaceFolder`) and which of a workspace's channels to
 * download into it (`pendingChannelDownload`), with the store actions that answer them. The
 * dialogs that show them are the shell's; everything they say is built here.
 *
 * Every action re-checks after each await that its prompt still matches (same workspace and
 * channel) and stops silently when it does not.
 */
import {
  cloudSyncService,
  folderExists,
  homeDir,
  listWorkspaceFolders,
  openVaultInRoot,
  pickFolder,
  setWorkspaceFolder,
} from "../native/commands";
import { PRODUCT_NAME as PRODUCT } from "../rules/product";
import type { ListedVault } from "./appStateTypes";
import { boundFolders } from "./boundFolders";
import {
  baseNameOf,
  folderNameFor,
  joinFolder,
  numberedName,
  parentOf,
  sameFolderName,
  workspaceFolderName,
} from "./folderNames";
import { bindFolder, detachedHere, folderOwnerOf, movePathsUnder, recordBroughtIn, serverMap } from "./folderRecords";
import { homeShown, messageOf, serverOf, userIdOf, workspaceKeyOf, type FolderWork } from "./folderWork";
import { notify } from "../bridge/notices";
import { requestChannelSetUp } from "./channelSetUp";
import { workspaceFolderOf } from "./folderLookups";
import { classifyFolder, compareWithChannel, placementFor, workspaceFolderProblem } from "./placement";
import type { AdoptionReview, DownloadChannel, PendingVaultFolder, Placement, PromptResume } from "./flowPromptTypes";

/** How the workspace folder is chosen: the proposal, a folder as it is, or a new one in a picked parent. */
type WorkspaceFolderChoice = "default" | "existing" | "other";

/** The actions that answer the folder prompts. */
export interface FolderPromptActions {
  /** Asks for a folder and uses it for the prompt's channel (checked, classified, reviewed). */
  chooseVaultFolder(): Promise<void>;
  /** Uses a folder already on this computer for a listed channel, always through the review. */
  useFolderAlreadyHere(): Promise<void>;
  /** Opens the reviewed folder after checking that it did not change. */
  confirmAdoption(): Promise<void>;
  /** Makes the channel's folder in the workspace's folder (or shows where it would go). */
  startEmptyVault(): Promise<void>;
  /** Makes the channel's folder where the placement shown says. */
  confirmPlacement(): Promise<void>;
  /** Asks for another parent folder and works out the placement under it. */
  changePlacement(): Promise<void>;
  /** Closes the review, or the prompt, going back where the user was. */
  cancelVaultFolder(): Promise<void>;
  /** For the nothing-shared prompt: opens the workspace again when channels are now there. */
  recheckShared(): Promise<boolean>;
  /** Records the workspace's folder and opens the workspace again. */
  confirmWorkspaceFolder(path?: string): Promise<void>;
  /** Picks the workspace's folder: the proposal, an existing folder, or a new one in a parent. */
  chooseWorkspaceFolder(choice: WorkspaceFolderChoice): Promise<void>;
  cancelWorkspaceFolder(): Promise<void>;
  /** The folder recorded here for a workspace of the signed-in account, or null for none. */
  workspaceFolder(orgId: string): Promise<string | null>;
  /**
   * Records `path` as the folder of a workspace of the signed-in account, where its new channels go;
   * a folder the workspace folder rules refuse is refused with their text. Channels already here stay.
   */
  changeWorkspaceFolder(orgId: string, path: string): Promise<void>;
  /** Ticks or unticks a channel of the download offer. */
  toggleChannel(vaultId: string): void;
  /** Makes the ticked channels' folders, then opens and syncs the one to open. */
  downloadChannels(): Promise<void>;
  cancelChannelDownload(): Promise<void>;
}

/** Raises the channel-folder prompt for `channel`, with what the caller knows. */
export function raiseVaultFolderPrompt(
  w: FolderWork,
  channel: ListedVault,
  extra: Partial<PendingVaultFolder> = {},
): void {
  w.set({
    pendingVaultFolder: {
      orgId: channel.orgId,
      orgName: channel.orgName,
      vaultId: extra.nothingShared ? null : channel.id,
      vaultName: channel.name,
      previousOrgId: null,
      previousVaultId: null,
      reason: null,
      seedIfEmpty: false,
      nothingShared: false,
      placement: null,
      download: false,
      adopt: null,
      ...extra,
    },
  });
}

async function folderContext(w: FolderWork, orgId: string) {
  const home = (await homeDir().catch(() => "")) as string;
  // The host lists the recorded workspace folders as plain paths; this workspace's own is left out.
  const own = await workspaceFolderOf(w, orgId);
  const listed = (await listWorkspaceFolders().catch(() => [])) as unknown;
  const others = (Array.isArray(listed) ? listed : []).filter(
    (path): path is string => typeof path === "string" && path !== own,
  );
  return { home, channels: Object.values(boundFolders(serverOf(w))), others };
}

/** The default folder for a workspace: its folder name in `parent` (the home folder), numbered when taken. */
async function defaultWorkspaceFolder(w: FolderWork, orgId: string, parent?: string): Promise<string> {
  const org = w.get().organizations.find((o) => o.id === orgId);
  const name = workspaceFolderName(String(org?.name ?? ""), org?.role === "guest");
  const base = parent ?? ((await homeDir()) as string);
  const context = await folderContext(w, orgId);
  for (let n = 1; n <= 999; n += 1) {
    const path = joinFolder(base, n === 1 ? name : numberedName(name, n));
    const recorded = context.others.some((o) => o === path);
    if (!recorded && (await folderExists(path).catch(() => false)) !== true) return path;
  }
  return joinFolder(base, name);
}

/** Raises the workspace-folder prompt; opening the workspace goes on with `resume` once it is answered. */
export async function raiseWorkspaceFolderPrompt(
  w: FolderWork,
  orgId: string,
  resume: PromptResume,
  previous: { previousOrgId: string | null; previousVaultId: string | null },
): Promise<void> {
  const org = w.get().organizations.find((o) => o.id === orgId);
  const guest = org?.role === "guest";
  const proposed = await defaultWorkspaceFolder(w, orgId);
  const context = await folderContext(w, orgId);
  const refused = workspaceFolderProblem(proposed, context);
  const cloud = (await cloudSyncService(proposed).catch(() => null)) ?? null;
  w.set({
    pendingWorkspaceFolder: {
      orgId,
      orgName: String(org?.name ?? ""),
      proposed,
      defaultProposed: proposed,
      existing: null,
      offerExisting: org?.role === "owner" && !guest,
      guest,
      channels: w
        .get()
        .vaults.filter((v) => v.orgId === orgId)
        .map((v) => v.name),
      cloud,
      refused,
      foundAgain: false,
      gone: null,
      accountUserId: userIdOf(w) ?? "",
      ...previous,
      resume,
    },
  });
}

/**
 * Offers the download of the workspace's channels into its folder; answers false when there is
 * nothing to offer.
 */
export async function offerChannelDownload(
  w: FolderWork,
  orgId: string,
  folder: string,
  targetId: string | null,
  resume: PromptResume,
  previous: { previousOrgId: string | null; previousVaultId: string | null },
): Promise<boolean> {
  const channels = await downloadList(w, orgId, folder, targetId);
  if (channels.length === 0) return false;
  const org = w.get().organizations.find((o) => o.id === orgId);
  w.set({
    pendingChannelDownload: {
      orgId,
      orgName: String(org?.name ?? ""),
      folder,
      guest: org?.role === "guest",
      channels,
      canCreate: org?.role !== "guest",
      targetId,
      ...previous,
      resume,
    },
  });
  return true;
}

/** The channels the download offer lists, each placed inside the workspace's folder. */
async function downloadList(
  w: FolderWork,
  orgId: string,
  folder: string,
  targetId: string | null,
): Promise<DownloadChannel[]> {
  const server = serverOf(w);
  const bound = boundFolders(server);
  const removed = serverMap("context.removedHere", server);
  const me = userIdOf(w);
  const stopped = new Set(
    detachedHere()
      .filter((r) => !r.gone)
      .map((r) => r.vaultId),
  );
  const listed = w
    .get()
    .vaults.filter((v) => v.orgId === orgId)
    .filter(
      (v) =>
        v.id === targetId ||
        (bound[v.id] === undefined &&
          removed[v.id] === undefined &&
          [null, me].includes(folderOwnerOf(server, v.id)) &&
          !stopped.has(v.id)),
    );
  const used: string[] = [];
  const answer: DownloadChannel[] = [];
  for (const channel of listed) {
    const placement = await placementFor(w, channel, folder);
    let path = placement.path;
    for (let n = 2; used.some((u) => sameFolderName(u, path)) && n <= 999; n += 1)
      path = joinFolder(folder, numberedName(folderNameFor(channel.name).name, n));
    used.push(path);
    answer.push({
      vaultId: channel.id,
      name: channel.name,
      path,
      ticked: placement.refused === null,
      link: false,
      outside: false,
      access: channel.access,
      refused: placement.refused,
    });
  }
  return answer;
}

/** The channel a prompt is for, listed or as a placeholder. */
function promptChannel(
  w: FolderWork,
  prompt: { orgId: string; orgName: string; vaultId: string | null; vaultName: string },
): ListedVault {
  return (
    w.get().vaults.find((v) => v.id === prompt.vaultId) ?? {
      id: prompt.vaultId ?? "",
      orgId: prompt.orgId,
      name: prompt.vaultName,
      orgName: prompt.orgName,
      access: "view",
    }
  );
}

const sameVaultPrompt = (a: PendingVaultFolder | null, b: PendingVaultFolder | null) =>
  a !== null && b !== null && a.orgId === b.orgId && a.vaultId === b.vaultId;

const PLACE_CHANGED = "What is in that place changed since this was shown. Check where it will go, then press again.";

/** The sentence shown under a placement that was taken. */
export function takenText(placement: Placement, channelName: string): string | null {
  if (placement.taken === null) return null;
  const parent = parentOf(placement.taken) ?? "";
  return `There is already a folder called ${baseNameOf(placement.taken)} in ${parent}. ${channelName} will go in a new folder, ${baseNameOf(placement.path)}, unless you choose another place with Change.`;
}

/** The sentence shown for a folder a file-sync service or a sync tool keeps. */
export function keptByText(service: string | null, tool: string | null = null): string | null {
  if (tool === "git")
    return `This folder is kept by git. Pulling changes into it with git while ${PRODUCT} syncs it can copy an edit twice. Once it is connected, let ${PRODUCT} keep it in step and stop pulling into this folder.`;
  if (tool === "Obsidian Sync")
    return `This folder is kept by Obsidian Sync. Two tools keeping the same notes in step can copy an edit twice, so turn Obsidian Sync off for this channel once ${PRODUCT} syncs it.`;
  if (tool !== null)
    return `This folder is kept by ${tool}. Two tools keeping the same notes in step can copy an edit twice, and ${tool} copying the index database ${PRODUCT} keeps in the folder can damage the channel. Once it is connected, move it out of ${tool} or turn ${tool} off for it.`;
  if (service !== null)
    return `This folder is kept by ${service}. ${PRODUCT} keeps an index database in each channel, and ${service} copying it while ${PRODUCT} is writing to it can damage the channel. A folder outside ${service} is safer; ${PRODUCT}'s own sync is what keeps your notes on your other computers.`;
  return null;
}

/** The workspace-folder prompt's sentence about file-sync services. */
export function workspaceCloudText(service: string | null): string {
  return service !== null
    ? `This folder is kept by ${service}. If ${service} and ${PRODUCT} both sync it, you could lose changes. A folder outside ${service} is safer: ${PRODUCT}'s own sync keeps your notes on your other computers.`
    : `Choose a folder outside OneDrive, Dropbox or Google Drive: if another service syncs it too, you could lose changes. On many PCs OneDrive syncs Documents and Desktop, so ${PRODUCT} checks the folder you choose and tells you.`;
}

/** Builds the prompt actions over the shared folder work. */
export function folderPromptActions(w: FolderWork): FolderPromptActions {
  const { set, get } = w;

  /** Goes back to where the user was before the prompt. */
  async function goBack(previousOrgId: string | null, previousVaultId: string | null): Promise<void> {
    if (previousOrgId !== null) await get().setActiveOrganization(previousOrgId, { vaultId: previousVaultId });
  }

  /** Makes the prompt's channel folder at `path` and opens it. */
  async function makeAt(prompt: PendingVaultFolder, path: string): Promise<void> {
    await get().applyVaultFolder(prompt.orgId, path, {
      create: true,
      newFolder: true,
      vaultId: prompt.vaultId,
      seedIfEmpty: prompt.seedIfEmpty,
    });
  }

  /** Opens a folder a listed channel will sync from, recording it as brought in. */
  async function openAdopted(prompt: PendingVaultFolder, path: string, how: string): Promise<void> {
    await get().applyVaultFolder(prompt.orgId, path, { vaultId: prompt.vaultId });
    await recordBroughtIn(serverOf(w), prompt.vaultId ?? "", path, w.screenSync.registry());
    notify(`${prompt.vaultName} now syncs from ${homeShown(path)}. ${how}`, "success");
  }

  /** Uses `path` for the prompt's channel after checking and classifying it. */
  async function useFolder(prompt: PendingVaultFolder, path: string, reviewOwn: boolean): Promise<void> {
    const channel = promptChannel(w, prompt);
    const still = () => sameVaultPrompt(get().pendingVaultFolder, prompt);
    const kind = await classifyFolder(w, path, channel);
    if (!still()) return;
    if (kind.kind === "refused") throw new Error(kind.reason);
    if (prompt.vaultId === null || channel.id === "") {
      await get().applyVaultFolder(prompt.orgId, path, {});
      return;
    }
    if (kind.kind === "rejoin") {
      if (get().authStatus !== "signed-in") throw new Error("Sign in first.");
      await get().applyVaultFolder(prompt.orgId, path, { vaultId: prompt.vaultId, deferSync: true });
      // Nothing starts syncing until the review is answered.
      set({ rejoinReviewFor: prompt.vaultId, syncStarting: false });
      get().requestSettings("general");
      notify(
        `This folder was ${channel.name}'s, and its sync was stopped. It is open as it is. Review what rejoining would add, change and delete: nothing is sent until you choose.`,
        "neutral",
        { ttl: 0 },
      );
      return;
    }
    const cloud = (await cloudSyncService(path).catch(() => null)) ?? null;
    if (!still()) return;
    const review = (lists: Partial<AdoptionReview>) =>
      set({
        pendingVaultFolder: {
          ...get().pendingVaultFolder!,
          adopt: {
            path,
            add: [],
            download: [],
            differ: [],
            differPictures: [],
            lineEndings: [],
            unchecked: [],
            cloud,
            own: false,
            elsewhere: false,
            ...lists,
          },
        },
      });
    if (kind.kind === "own") {
      if (prompt.reason?.moved && prompt.reason.path !== null) movePathsUnder(serverOf(w), prompt.reason.path, path);
      const boundHere = Object.values(boundFolders(serverOf(w))).includes(path);
      if (reviewOwn || cloud !== null || !boundHere) {
        review({ own: true, elsewhere: !boundHere });
        return;
      }
      await openAdopted(
        prompt,
        path,
        "That folder already held this computer's copy of {channel}, so it is used as it is.".replace(
          "{channel}",
          channel.name,
        ),
      );
      return;
    }
    set({ adoptReading: { done: 0, total: 0 } });
    const compared = await compareWithChannel(w, path, channel, { hashes: true }).finally(() =>
      set({ adoptReading: null }),
    );
    if (!still()) return;
    if ("refused" in compared) throw new Error(`This folder can't be used for ${channel.name}. ${compared.refused}`);
    const same = compared.add.length === 0 && compared.differ.length === 0 && compared.download.length === 0;
    if ((same || compared.notesHere === 0) && cloud === null && !reviewOwn) {
      await openAdopted(
        prompt,
        path,
        compared.notesHere === 0
          ? `It was empty, so everything in ${channel.name} is being downloaded into it.`
          : "It already held every note, so nothing was downloaded.",
      );
      return;
    }
    review(compared);
  }

  /** Works out the placement again and shows it when it differs; answers the placement to use or null. */
  async function placeAgain(prompt: PendingVaultFolder, parent: string | null): Promise<Placement | null> {
    const placement = await placementFor(w, promptChannel(w, prompt), parent);
    if (!sameVaultPrompt(get().pendingVaultFolder, prompt)) return null;
    const shown = prompt.placement;
    const differs =
      shown === null ||
      shown.path !== placement.path ||
      shown.taken !== placement.taken ||
      shown.refused !== placement.refused ||
      shown.adjusted !== placement.adjusted;
    if (differs) {
      set({ pendingVaultFolder: { ...get().pendingVaultFolder!, placement } });
      return null;
    }
    return placement;
  }

  /** Asks for a folder and uses it for the prompt's channel; `reviewOwn` (a listed channel only) always reviews. */
  async function pickAndUse(reviewOwn: boolean): Promise<void> {
    const prompt = get().pendingVaultFolder;
    if (prompt === null || (reviewOwn && prompt.vaultId === null)) return;
    const path = await pickFolder();
    if (path === null || !sameVaultPrompt(get().pendingVaultFolder, prompt)) return;
    await w.renames.idle();
    await useFolder(get().pendingVaultFolder!, path, reviewOwn);
  }

  return {
    chooseVaultFolder: () => pickAndUse(false),

    useFolderAlreadyHere: () => pickAndUse(true),

    async confirmAdoption() {
      const prompt = get().pendingVaultFolder;
      const shown = prompt?.adopt;
      if (prompt === null || shown === null || shown === undefined) return;
      const channel = promptChannel(w, prompt);
      const still = () => sameVaultPrompt(get().pendingVaultFolder, prompt);
      const kind = await classifyFolder(w, shown.path, channel);
      if (!still()) return;
      if (kind.kind === "refused") throw new Error(kind.reason);
      if (kind.kind === "rejoin" || (kind.kind === "own") !== shown.own) {
        set({ pendingVaultFolder: { ...get().pendingVaultFolder!, adopt: null } });
        throw new Error("That folder changed since this was shown. Choose it again.");
      }
      if (kind.kind === "copy") {
        const compared = await compareWithChannel(w, shown.path, channel, { hashes: false });
        if (!still()) return;
        if ("refused" in compared)
          throw new Error(`This folder can't be used for ${channel.name}. ${compared.refused}`);
        const fresh = compared.add.filter((p) => !shown.add.includes(p));
        if (fresh.length > 0) {
          set({
            pendingVaultFolder: { ...get().pendingVaultFolder!, adopt: { ...shown, add: [...shown.add, ...fresh] } },
          });
          throw new Error(
            `Something new is in this folder since you opened the review (${fresh.join(", ")}). Check it again. Nothing has changed.`,
          );
        }
        const parts = [
          shown.add.length > 0 ? `${shown.add.length} sent to ${channel.name}` : "",
          shown.download.length > 0 ? `${shown.download.length} downloaded` : "",
          shown.differ.length > 0 ? `${shown.differ.length} kept in both versions to tidy` : "",
        ].filter((p) => p !== "");
        await openAdopted(
          prompt,
          shown.path,
          parts.length > 0 ? `${parts.join(", ")}.` : "It already held every note, so nothing was downloaded.",
        );
        return;
      }
      await openAdopted(
        prompt,
        shown.path,
        `That folder already held this computer's copy of ${channel.name}, so it is used as it is.`,
      );
    },

    async startEmptyVault() {
      const prompt = get().pendingVaultFolder;
      if (prompt === null) return;
      const placement = await placementFor(w, promptChannel(w, prompt), await workspaceFolderOf(w, prompt.orgId));
      if (!sameVaultPrompt(get().pendingVaultFolder, prompt)) return;
      if (placement.taken !== null || placement.refused !== null || placement.adjusted !== null) {
        set({ pendingVaultFolder: { ...get().pendingVaultFolder!, placement } });
        return;
      }
      await makeAt(prompt, placement.path);
    },

    async confirmPlacement() {
      const prompt = get().pendingVaultFolder;
      if (prompt === null) return;
      const parent =
        prompt.placement === null ? await workspaceFolderOf(w, prompt.orgId) : parentOf(prompt.placement.path);
      const placement = await placeAgain(prompt, parent);
      if (placement === null) {
        if (sameVaultPrompt(get().pendingVaultFolder, prompt)) throw new Error(PLACE_CHANGED);
        return;
      }
      if (placement.refused !== null) throw new Error(placement.refused);
      await makeAt(prompt, placement.path);
    },

    async changePlacement() {
      const prompt = get().pendingVaultFolder;
      if (prompt === null) return;
      const parent = await pickFolder();
      if (parent === null || !sameVaultPrompt(get().pendingVaultFolder, prompt)) return;
      const placement = await placementFor(w, promptChannel(w, prompt), parent);
      if (sameVaultPrompt(get().pendingVaultFolder, prompt))
        set({ pendingVaultFolder: { ...get().pendingVaultFolder!, placement } });
    },

    async cancelVaultFolder() {
      const prompt = get().pendingVaultFolder;
      if (prompt === null) return;
      if (prompt.adopt !== null) {
        set({ pendingVaultFolder: { ...prompt, adopt: null } });
        return;
      }
      set({ pendingVaultFolder: null, noteLinkAsk: null });
      await goBack(prompt.previousOrgId, prompt.previousVaultId);
    },

    async recheckShared() {
      const prompt = get().pendingVaultFolder;
      if (prompt === null || !prompt.nothingShared) return false;
      await get().refreshVault();
      if (!sameVaultPrompt(get().pendingVaultFolder, prompt)) return false;
      if (!get().vaults.some((v) => v.orgId === prompt.orgId)) return false;
      set({ pendingVaultFolder: null });
      await get().setActiveOrganization(prompt.orgId);
      return true;
    },

    async confirmWorkspaceFolder(path) {
      const prompt = get().pendingWorkspaceFolder;
      if (prompt === null) return;
      if (prompt.accountUserId !== (userIdOf(w) ?? "")) {
        set({ pendingWorkspaceFolder: null });
        return;
      }
      const chosen = path ?? prompt.proposed;
      const still = () => get().pendingWorkspaceFolder === prompt;
      const refuse = (refused: string) => {
        if (still()) set({ pendingWorkspaceFolder: { ...prompt, refused } });
        throw new Error(refused);
      };
      if (chosen !== prompt.proposed && !prompt.offerExisting)
        refuse("Choose Use this folder, or Change to pick where it goes.");
      const problem = workspaceFolderProblem(chosen, await folderContext(w, prompt.orgId));
      if (problem !== null) refuse(problem);
      if (!still()) return;
      if (!prompt.orgId || !prompt.accountUserId) refuse("Couldn't tell which workspace this is for.");
      try {
        await setWorkspaceFolder(workspaceKeyOf(w, prompt.orgId) as unknown as string, chosen);
      } catch (error) {
        refuse(messageOf(error));
      }
      if (!still()) return;
      set({ pendingWorkspaceFolder: null });
      await get().setActiveOrganization(prompt.orgId, {
        vaultId: prompt.resume.vaultId,
        seedIfEmpty: prompt.resume.seedIfEmpty,
        download: prompt.resume.download,
      });
    },

    async chooseWorkspaceFolder(choice) {
      const prompt = get().pendingWorkspaceFolder;
      if (prompt === null) return;
      let proposed = prompt.defaultProposed;
      let existing: string | null = null;
      if (choice !== "default") {
        const picked = await pickFolder();
        if (picked === null || get().pendingWorkspaceFolder !== prompt) return;
        if (choice === "existing" && prompt.offerExisting) existing = proposed = picked;
        else proposed = await defaultWorkspaceFolder(w, prompt.orgId, picked);
      }
      const refused = workspaceFolderProblem(proposed, await folderContext(w, prompt.orgId));
      const cloud = (await cloudSyncService(proposed).catch(() => null)) ?? null;
      if (get().pendingWorkspaceFolder === prompt)
        set({ pendingWorkspaceFolder: { ...prompt, proposed, existing, refused, cloud } });
    },

    async cancelWorkspaceFolder() {
      const prompt = get().pendingWorkspaceFolder;
      if (prompt === null) return;
      set({ pendingWorkspaceFolder: null });
      await goBack(prompt.previousOrgId, prompt.previousVaultId);
    },

    workspaceFolder: (orgId) => workspaceFolderOf(w, orgId),

    async changeWorkspaceFolder(orgId, path) {
      if (userIdOf(w) === null) throw new Error("Sign in to choose this workspace's folder.");
      const problem = workspaceFolderProblem(path, await folderContext(w, orgId));
      if (problem !== null) throw new Error(problem);
      await setWorkspaceFolder(workspaceKeyOf(w, orgId) as unknown as string, path);
    },

    toggleChannel(vaultId) {
      const offer = get().pendingChannelDownload;
      if (offer === null) return;
      set({
        pendingChannelDownload: {
          ...offer,
          channels: offer.channels.map((c) =>
            c.vaultId === vaultId && c.refused === null ? { ...c, ticked: !c.ticked } : c,
          ),
        },
      });
    },

    async downloadChannels() {
      const offer = get().pendingChannelDownload;
      if (offer === null) return;
      if (get().authStatus !== "signed-in") throw new Error("Sign in first.");
      const ticked = offer.channels.filter((c) => c.ticked);
      if (ticked.length === 0) return;
      const resumeOpen = () =>
        get().setActiveOrganization(offer.orgId, {
          vaultId: offer.resume.vaultId,
          seedIfEmpty: offer.resume.seedIfEmpty,
          download: offer.resume.download,
        });
      if ((await workspaceFolderOf(w, offer.orgId)) !== offer.folder) {
        set({ pendingChannelDownload: null });
        return resumeOpen();
      }
      const again = await downloadList(w, offer.orgId, offer.folder, offer.targetId);
      if (get().pendingChannelDownload !== offer) return;
      const key = (list: DownloadChannel[]) => JSON.stringify(list.map((c) => [c.vaultId, c.path, c.refused]));
      if (key(again) !== key(offer.channels)) {
        const ticks = new Map(offer.channels.map((c) => [c.vaultId, c.ticked]));
        set({
          pendingChannelDownload: {
            ...offer,
            channels: again.map((c) => ({ ...c, ticked: c.refused === null && (ticks.get(c.vaultId) ?? c.ticked) })),
          },
        });
        throw new Error(
          "What is in those places changed since this was shown. Check where each goes, then press again.",
        );
      }
      w.disableSync();
      const server = serverOf(w);
      const open = ticked.find((c) => c.vaultId === offer.targetId) ?? ticked[0];
      for (const channel of ticked) {
        if (channel === open || channel.link) continue;
        const made = (await openVaultInRoot(channel.path, true, true)) as { path: string };
        bindFolder(server, channel.vaultId, made.path);
      }
      set({ pendingChannelDownload: null });
      await get().applyVaultFolder(offer.orgId, open.path, {
        create: !open.link,
        newFolder: !open.link,
        vaultId: open.vaultId,
        seedIfEmpty: offer.resume.seedIfEmpty,
      });
      // The other new folders get their identity records from the set-up of channels left unset.
      void requestChannelSetUp(w);
    },

    async cancelChannelDownload() {
      const offer = get().pendingChannelDownload;
      if (offer === null) return;
      set({ pendingChannelDownload: null });
      await goBack(offer.previousOrgId, offer.previousVaultId);
    },
  };
}
