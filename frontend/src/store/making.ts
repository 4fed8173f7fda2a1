/**
 * Making things on the server from the page: a new workspace (`createOrganisationHere`) and a new
 * channel, blank with the starter notes or from a server template (`createVaultFromChoice`). Every
 * step that can leave half a channel behind is undone on failure, and the error says what was
 * kept. Bringing a folder in as a channel goes through the bring-in run, not through here.
 */
import { notify } from "../bridge/notices";
import {
  bringInCheck,
  discardBroughtInContext,
  discardNewVaultFolder,
  folderExists,
  forgetVaultIdentity,
  getRecentVaults,
  getVaultConfig,
  openVault,
  removeRecentVault,
  setVaultConfig,
} from "../native/commands";
import { dropListing } from "../native/listingQueue";
import {
  createOrganization,
  createVault,
  deleteVaultForEveryone,
  getSession,
  getTemplateBundle,
  listOrganizations,
  setActiveOrganization as setActiveOnServer,
  setOrganisationColour,
  uploadOrganisationIcon,
} from "../server/endpoints";
import { withFreeAddress } from "../server/freeAddress";
import type { Account } from "../server/accounts";
import { ApiError, type ServerClient } from "../server/serverClient";
import { renderTemplate } from "../rules/templateRender";
import type { ChannelSeeder, TemplateSeed } from "../sync/channelSeed";
import {
  bindFolder,
  forgetLastUsed,
  recordBroughtIn,
  rememberLastUsed,
  unbindChannel,
  writeServerMap,
} from "./folderRecords";
import type { OpenVault } from "./appStateTypes";
import { boundFolders } from "./boundFolders";
import { readStamp, workspaceFolderOf, type VaultStamp } from "./folderLookups";
import { compareWithChannel, placementFor } from "./placement";
import { rejoinCensus, rejoinDecision, type DetachRecord } from "../sync/channelPlaces";
import { readSyncRecord } from "../sync/syncRecord";
import { newChannelForDetached, rejoinChannel, type RejoinDocs } from "./rejoining";
import { baseNameOf, joinFolder } from "./folderNames";
import type { Placement } from "./flowPromptTypes";
import { clientOf, messageOf, serverOf, type FolderWork } from "./folderWork";

/** What a new channel starts from. */
type ChannelStart =
  { kind: "starter" } | { kind: "template"; id: string; variants?: string[]; leaveOut?: string[] } | { kind: "folder" };

/** The create-channel dialog's answer. */
export interface ChannelChoice {
  name: string;
  owner: { kind: "organisation"; id: string; name: string };
  start: ChannelStart;
  place: { path: string };
  /** Who sees the channel; passed to the server as it is. */
  posture?: string;
}

/** Where the page goes back to after a failed create. */
type ReturnTo = { kind: "home" } | { kind: "vault"; orgId: string; vaultId: string } | { kind: "folder"; path: string };

interface MakeWorkspaceOptions {
  /** The folder the workspace's own folder goes in. */
  parent?: string | null;
  /** What its first channel starts from: the starter notes (in a channel named `channel`, else
   * after the workspace), or a template chosen in the create-channel dialog. */
  start?: { kind: "starter"; channel?: string } | { kind: "template"; id: string } | null;
}

/** How making a workspace ended: switched to another account, asked for its folder, sent on to
 * the create-channel dialog for a template, its first channel made, or opened without one. */
type WorkspaceOutcome = "switched" | "asked" | "template" | "made" | "opened";

export interface MakingActions {
  createOrganisationHere(
    name: string,
    icon?: Blob | null,
    colour?: string | null,
    accountKey?: string | null,
    options?: MakeWorkspaceOptions,
  ): Promise<{ id: string; outcome: WorkspaceOutcome }>;
  createVaultFromChoice(
    choice: ChannelChoice,
    options?: { seed?: TemplateSeed; settle?: boolean; offerAi?: boolean },
  ): Promise<{ vaultId: string; note: string | null }>;
  /**
   * Where a new channel called `name` of workspace `orgId` would go: in `parent` when given, else
   * in the workspace's folder here, else in the folder for channels; numbered when the name is
   * taken there.
   */
  proposeChannelPlace(name: string, orgId: string, parent?: string | null): Promise<Placement>;
  /**
   * Turns sync on for the folder on screen: retries its own channel, opens the workspace it belongs
   * to, or makes a new channel for it in `organizationId` (else the active workspace).
   */
  turnOnSyncForCurrentVault(name?: string | null, options?: TurnOnSyncOptions): Promise<void>;
  /** What rejoining the channel the folder on screen came from would add, change and delete. */
  previewRejoinForCurrentVault(): Promise<RejoinReview>;
  clearRejoinReview(): void;
}

/** The rejoin review: the channel, and the paths rejoining would add, change and delete. */
interface RejoinReview {
  vaultName: string;
  orgName: string;
  add: string[];
  change: string[];
  remove: string[];
}

interface TurnOnSyncOptions {
  /** The user asked for a new channel in this workspace. */
  organizationId?: string | null;
  /** What the user was offered: `rejoin` (asked to rejoin) or `new-vault` (asked for a new channel). */
  offered?: string | null;
  deletes?: string[];
  reviewed?: string[];
  returnTo?: ReturnTo;
}

/** Turning sync on failed; `made` says what is left: nothing, or a channel this folder copies. */
export class TurnOnSyncError extends Error {
  override name = "TurnOnSyncError";
  constructor(
    message: string,
    readonly made: "interrupted" | "undone" | "kept" | "none",
    options?: { cause?: unknown },
  ) {
    super(message, options);
  }
}

/** How the folder on screen comes under sync. */
type SyncDecision = "retry-active" | "switch" | "blocked-foreign" | "rejoin" | "new-for-detached" | "create-vault";

/** The part the seeding of a new channel needs: the seeder of the page, or none in tests without one. */
export interface MakingParts {
  seeder?: ChannelSeeder;
  /** The folder's notes' documents, folded in before a rejoin; without them the files alone are read. */
  rejoinDocs?: RejoinDocs;
  /** The follow-ups of a first channel (the walkthrough due, the AI connector offer). */
  firstChannelFollowUps?: () => void;
}

export function makingActions(w: FolderWork, parts: MakingParts = {}): MakingActions {
  const { get, set, accounts } = w;

  function returnToNow(): ReturnTo {
    const vault = get().vault;
    const vaultId = typeof vault?.serverVaultId === "string" ? vault.serverVaultId : null;
    const orgId = get().session?.activeOrganizationId ?? null;
    if (vault && vaultId && orgId) return { kind: "vault", orgId, vaultId };
    if (vault) return { kind: "folder", path: vault.path };
    return { kind: "home" };
  }

  async function goBack(to: ReturnTo): Promise<void> {
    try {
      if (to.kind === "vault") await get().setActiveOrganization(to.orgId, { vaultId: to.vaultId });
      else if (to.kind === "folder") await get().openLocalVault(to.path);
      else await get().closeLocalVault();
    } catch (error) {
      console.warn("[vault] couldn't go back after a failed create; going Home", error);
      await get()
        .closeLocalVault()
        .catch(() => {});
    }
  }

  /** Undoes a channel that was not finished; answers the note that says what was kept. */
  async function undoChannel(
    client: ServerClient,
    vaultId: string,
    place: string,
    folderMade: boolean,
    to: ReturnTo,
  ): Promise<string> {
    let note = "";
    const server = serverOf(w);
    parts.seeder?.clearPendingSeed();
    unbindChannel(server, vaultId);
    forgetLastUsed(server, vaultId);
    await dropListing(vaultId);
    let keptFolder = false;
    if (folderMade) {
      await goBack(to);
      const discarded = await discardNewVaultFolder(place).catch(() => false);
      if (discarded !== true) {
        keptFolder = true;
        note += ` Its folder was kept, because something is in it: ${place}.`;
      }
    }
    try {
      await deleteVaultForEveryone(client, vaultId, { onlyIfEmpty: true });
      if (keptFolder) await forgetVaultIdentity(place, vaultId).catch(() => {});
    } catch (error) {
      note +=
        error instanceof ApiError && error.status === 409 && codeOf(error) === "vault_not_empty"
          ? " The channel was kept on the server, because something was put in it meanwhile. An owner or admin of its workspace can delete it from App settings, Channels."
          : " The empty channel is still on the server: delete it from App settings, Channels.";
    }
    await get()
      .refreshVault()
      .catch(() => {});
    return note;
  }

  /** A new channel for the folder on screen; undone (or kept, when notes reached it) on failure. */
  async function newChannelForFolder(
    vault: OpenVault,
    name: string,
    options: TurnOnSyncOptions,
    prepare?: (vaultId: string) => Promise<void>,
  ): Promise<{ vaultId: string; orgId: string }> {
    const orgId = options.organizationId ?? get().session?.activeOrganizationId ?? null;
    if (!orgId)
      throw new TurnOnSyncError("Choose which workspace this folder goes to first. Nothing was made.", "none");
    const server = serverOf(w);
    const client = clientOf(w);
    const to = options.returnTo ?? returnToNow();
    const interrupted = () => get().vault?.key !== vault.key || get().vault?.epoch !== vault.epoch;
    const interruption = (made: boolean) =>
      new TurnOnSyncError(
        made
          ? `Making ${name} was interrupted: another channel was opened meanwhile. ${name} was made and this folder is its copy; open it to finish.`
          : `Making ${name} was interrupted: another channel was opened meanwhile. Nothing was made.`,
        "interrupted",
      );
    if (interrupted()) throw interruption(false);
    let vaultId: string | null = null;
    try {
      const made = (await createVault(client, { name, organizationId: orgId })) as { id: string };
      vaultId = String(made.id);
      await prepare?.(vaultId);
      bindFolder(server, vaultId, vault.path);
      await recordBroughtIn(server, vaultId, vault.path, w.screenSync.registry());
      if (interrupted()) throw interruption(true);
      await setActiveOnServer(client, orgId);
      const session = await getSession(client);
      if (session !== null) set({ session });
      await get().refreshVault();
      if (interrupted()) throw interruption(true);
      rememberLastUsed(server, orgId, vaultId);
      await get().enableSyncForVault();
      if (!get().syncEnabled)
        throw new Error("Its notes could not start syncing. Check your connection and try again.");
      return { vaultId, orgId };
    } catch (error) {
      if (error instanceof TurnOnSyncError) throw error;
      if (vaultId === null) {
        throw new TurnOnSyncError(`${name} was not made: ${messageOf(error)}`, "undone", { cause: error });
      }
      const { note, kept } = await undoFolderChannel(client, vaultId, vault.path, to);
      throw new TurnOnSyncError(`${name} was not made: ${messageOf(error)}${note}`, kept ? "kept" : "undone", {
        cause: error,
      });
    }
  }

  /** Undoes a channel made for a folder that was already here; the folder stays as it was. */
  async function undoFolderChannel(client: ServerClient, vaultId: string, path: string, to: ReturnTo) {
    const server = serverOf(w);
    w.disableSync();
    await w.screenSync
      .registry()
      ?.configWritesSettled()
      .catch(() => {});
    set({ syncEnabled: false, syncStarting: false });
    await forgetBroughtInMark(path, vaultId);
    unbindChannel(server, vaultId);
    await dropListing(vaultId);
    forgetLastUsed(server, vaultId);
    writeServerMap("context.broughtIn", server, { [vaultId]: null });
    let note = "";
    let kept = false;
    try {
      await deleteVaultForEveryone(client, vaultId, { onlyIfEmpty: true });
      await forgetVaultIdentity(path, vaultId).catch(() => {});
    } catch (error) {
      kept = error instanceof ApiError && error.status === 409 && codeOf(error) === "vault_not_empty";
      note = kept
        ? " Some of its notes had already reached it, so the channel was kept. Your folder is as it was: turn sync on for it again to finish."
        : " The empty channel is still on the server: delete it from App settings, Channels.";
    }
    await goBack(to);
    await get()
      .refreshVault()
      .catch(() => {});
    return { note, kept };
  }

  /** Takes the folder's own brought-in mark for the channel back, while the folder is on screen. */
  async function forgetBroughtInMark(path: string, vaultId: string): Promise<void> {
    const vault = get().vault;
    if (vault?.path !== path) return;
    const guard = { epoch: vault.epoch, vault: vault.key };
    try {
      const record = JSON.parse((await getVaultConfig(guard)) ?? "{}") as Record<string, unknown>;
      if (record.broughtIn !== vaultId) return;
      delete record.broughtIn;
      await setVaultConfig(JSON.stringify(record), guard);
    } catch (error) {
      console.warn("[vault] couldn't take back the folder's brought-in mark", error);
    }
  }

  /** What turning sync on means for a folder detached from a channel; none without a detach record. */
  function rejoinDecisionHere(stamp: VaultStamp | null) {
    const from = (stamp?.detachedFrom ?? null) as DetachRecord | null;
    if (from === null || typeof from.vaultId !== "string") return null;
    return rejoinDecision({
      detachedFrom: from,
      serverUrl: serverOf(w),
      vaults: get().vaults.map((v) => ({
        id: v.id,
        name: v.name,
        organizationId: v.orgId,
        organizationName: v.orgName,
      })),
      detachedHere: false,
    });
  }

  async function templateSeed(client: ServerClient, choice: ChannelChoice): Promise<TemplateSeed> {
    const start = choice.start as Extract<ChannelStart, { kind: "template" }>;
    let bundle;
    try {
      bundle = await getTemplateBundle(client, start.id, choice.owner.id);
    } catch (error) {
      throw new Error(`The template could not be downloaded, so no channel was made. ${messageOf(error)}`, {
        cause: error,
      });
    }
    const out = renderTemplate(bundle, {
      name: choice.name,
      owner: choice.owner.name,
      variants: start.variants,
      leaveOut: start.leaveOut,
    });
    return { files: out.files, landing: out.landing, ...(out.start ? { start: out.start } : {}) };
  }

  /** Makes a channel of a folder already on this computer: opened (when not on screen) and synced as new. */
  async function channelFromFolder(choice: ChannelChoice): Promise<{ vaultId: string; note: string | null }> {
    const name = choice.name.trim();
    if (name === "") throw new Error("Name the channel first.");
    const folder = choice.place.path.trim();
    if (folder === "") throw new Error("Choose the folder to bring in.");
    const server = serverOf(w);
    const check = (await bringInCheck(folder, Object.values(boundFolders(server)))) as { refusal?: string | null };
    if (check.refusal) throw new Error(`This folder can't be brought in. ${check.refusal}`);
    const to = returnToNow();
    const recent = ((await getRecentVaults().catch(() => [])) as unknown[]).map((r) =>
      typeof r === "string" ? r : String((r as { path?: unknown }).path ?? ""),
    );
    const hadContext = (await folderExists(`${folder}/.context`).catch(() => true)) === true;
    try {
      if (get().vault?.path !== folder) {
        if (get().authStatus !== "signed-in") throw new Error("Sign in first, then bring the folder in.");
        await get().adoptOpenedVault((await openVault(folder)) as OpenVault);
        if (get().vault?.path !== folder) throw new Error("The folder could not be opened.");
      }
      await actions.turnOnSyncForCurrentVault(name, {
        organizationId: choice.owner.id,
        offered: "new-vault",
        returnTo: to,
      });
    } catch (error) {
      const nothingMade = !(error instanceof TurnOnSyncError) || error.made === "undone" || error.made === "none";
      if (nothingMade) {
        if (get().vault?.path === folder) await goBack(to);
        if (!recent.includes(folder)) await removeRecentVault(folder).catch(() => {});
        if (!hadContext) await discardBroughtInContext(folder).catch(() => {});
      }
      throw error;
    }
    const vaultId = Object.entries(boundFolders(server)).find(([, p]) => p === folder)?.[0] ?? "";
    return { vaultId, note: null };
  }

  /** Workspaces made by an attempt that failed later on, by account key and name. */
  const madeByFailedAttempt = new Map<string, string>();

  /** The steps after the workspace `id` exists on the server: its looks, then where it opens. */
  async function goOnWithWorkspace(
    id: string,
    wanted: string,
    account: Account,
    icon: Blob | null,
    colour: string | null,
    options: MakeWorkspaceOptions,
  ): Promise<WorkspaceOutcome> {
    const client = account.client;
    if (icon) {
      await uploadOrganisationIcon(client, id, icon).catch((error) =>
        notify(`${wanted} was created, but its icon was not saved: ${messageOf(error)}`, "error"),
      );
    }
    if (colour && colour !== "violet") {
      await setOrganisationColour(client, id, colour).catch((error) =>
        notify(`${wanted} was created, but its colour was not saved: ${messageOf(error)}`, "error"),
      );
    }
    await setActiveOnServer(client, id);
    if (account.key !== accounts.activeKey()) {
      await get().openOrganisation(id, account.key);
      return "switched";
    }

    // Opening the new workspace raises its folder prompt when no folder is recorded for it.
    await get().refreshVault();
    await get().setActiveOrganization(id);
    const asked = () => get().pendingWorkspaceFolder?.orgId === id;
    if (options.start === undefined || options.start === null) return asked() ? "asked" : "opened";
    if (asked() && options.parent) {
      const proposed = get().pendingWorkspaceFolder!.proposed;
      await get().confirmWorkspaceFolder(joinFolder(options.parent, baseNameOf(proposed)));
    }
    if (asked()) return "asked";
    if (options.start.kind === "template") {
      await get().requestChannelCreation({ initialOwnerId: id, templateId: options.start.id });
      return "template";
    }
    const first = options.start.channel?.trim() || wanted;
    try {
      const home = await workspaceFolderOf(w, id);
      const placement = await placementFor(
        w,
        { id: "", orgId: id, name: first, orgName: wanted, access: "manage" },
        home,
      );
      if (placement.refused !== null) throw new Error(placement.refused);
      const place = placement.path;
      await actions.createVaultFromChoice({
        name: first,
        owner: { kind: "organisation", id, name: wanted },
        start: { kind: "starter" },
        place: { path: place },
      });
    } catch (error) {
      notify(`${wanted} was created, but its first channel was not: ${messageOf(error)}`, "error");
    }
    return "made";
  }

  const actions: MakingActions = {
    async createOrganisationHere(name, icon = null, colour = null, accountKey = null, options = {}) {
      const wanted = name.trim();
      if (wanted === "") throw new Error("Name the workspace first.");
      const account =
        accountKey === null ? accounts.activeAccount() : accounts.accounts().find((a) => a.key === accountKey);
      if (account === undefined || account.status !== "signed-in") {
        throw new Error("Sign in with that account first. Nothing was made.");
      }
      const client = account.client;
      // A workspace an earlier attempt made before it failed is gone on with, not made again.
      const attempt = `${account.key}\n${wanted}`;
      let id = madeByFailedAttempt.get(attempt) ?? null;
      if (id !== null) {
        const listed = await listOrganizations(client).catch(() => null);
        if (listed !== null && !listed.some((o) => String(o.id) === id)) id = null;
      }
      if (id === null) {
        const org = (await withFreeAddress(
          wanted,
          (slug) => createOrganization(client, { name: wanted, slug }) as Promise<{ id: string }>,
        )) as { id: string };
        id = String(org.id);
        madeByFailedAttempt.set(attempt, id);
      }
      const outcome = await goOnWithWorkspace(id, wanted, account, icon, colour, options);
      madeByFailedAttempt.delete(attempt);
      return { id, outcome };
    },

    async proposeChannelPlace(name, orgId, parent) {
      const org = get().organizations.find((o) => o.id === orgId);
      const orgName = String(org?.name ?? "");
      const under = parent ?? (await workspaceFolderOf(w, orgId));
      return placementFor(w, { id: "", orgId, name, orgName, access: "manage" }, under);
    },

    async createVaultFromChoice(choice, options = {}) {
      if (choice.start.kind === "folder") {
        const made = await channelFromFolder(choice);
        parts.firstChannelFollowUps?.();
        return made;
      }
      const name = choice.name.trim();
      if (name === "") throw new Error("Name the channel first.");
      const place = choice.place.path.trim();
      if (place === "") throw new Error("Choose where the channel goes on this computer.");
      const orgId = choice.owner.id;
      const client = clientOf(w);
      const seed = options.seed ?? (choice.start.kind === "template" ? await templateSeed(client, choice) : undefined);
      if ((await folderExists(place).catch(() => false)) === true) {
        throw new Error(`There is already a folder at ${place}. Choose another place with Change.`);
      }
      const to = returnToNow();
      if (get().joinOrCreate?.orgId === orgId) set({ joinOrCreate: null });

      let vaultId: string | null = null;
      let folderMade = false;
      let note: string | null = null;
      try {
        const made = (await createVault(client, {
          name,
          organizationId: orgId,
          ...(choice.posture ? { posture: choice.posture } : {}),
        })) as { id: string };
        vaultId = String(made.id);
        set({ switchingVault: { orgId, name } });
        if (seed) parts.seeder?.setPendingSeed(seed, { vaultId, path: place });
        void get()
          .refreshVault()
          .catch(() => {});
        await setActiveOnServer(client, orgId);
        const session = await getSession(client);
        if (session !== null) set({ session });
        const opened = await get().applyVaultFolder(orgId, place, {
          create: true,
          newFolder: true,
          deferSync: true,
          vaultId,
        });
        if (opened === null) throw new Error("Its folder could not be made.");
        folderMade = true;
        let landing: string | null = null;
        if (parts.seeder) {
          landing = await parts.seeder.seedChannel(opened.epoch, { vaultId, path: opened.path });
          const notice = parts.seeder.takeSeedNotice();
          if (landing === null) throw new Error(notice?.text ?? "Its first notes could not be written.");
          if (notice) notify(notice.text, notice.tone === "error" ? "error" : "neutral");
        }
        await get().refreshTree();
        await get().refreshTitles();
        const started = get()
          .enableSyncForVault({ landOn: landing })
          .then(() => true)
          .catch((error) => {
            console.warn("[sync] enable after create failed", error);
            return false;
          });
        if (options.settle) {
          const ok = await started;
          if (!ok || !get().syncEnabled) note = "It is made on this computer, but it has not started syncing yet.";
        }
        if (options.offerAi !== false) parts.firstChannelFollowUps?.();
        return { vaultId, note };
      } catch (error) {
        const undo = vaultId === null ? "" : await undoChannel(client, vaultId, place, folderMade, to);
        throw new Error(`${name} was not made: ${messageOf(error)}${undo}`, { cause: error });
      } finally {
        set({ switchingVault: null });
      }
    },

    async turnOnSyncForCurrentVault(name = null, options = {}) {
      const vault = get().vault;
      if (vault === null) throw new Error("Open a channel first.");
      const server = serverOf(w);
      const stamp = await readStamp(vault.path);
      if (stamp?.detachedFrom) await get().refreshVault();
      const has = (orgId: string | null | undefined) => !!orgId && get().organizations.some((o) => o.id === orgId);
      const active = get().session?.activeOrganizationId ?? null;
      const boundId = Object.entries(boundFolders(server)).find(([, p]) => p === vault.path)?.[0] ?? null;
      const boundOrg = boundId === null ? null : (get().vaults.find((v) => v.id === boundId)?.orgId ?? null);
      const decide = (): SyncDecision => {
        if (has(boundOrg)) return boundOrg === active ? "retry-active" : "switch";
        if (has(stamp?.organizationId)) return stamp!.organizationId === active ? "retry-active" : "switch";
        if (stamp?.organizationId) return "blocked-foreign";
        const rejoin = rejoinDecisionHere(stamp);
        if (rejoin !== null) return rejoin.kind === "rejoin" ? "rejoin" : "new-for-detached";
        return "create-vault";
      };
      const decision = decide();
      if (options.organizationId && ["retry-active", "switch", "blocked-foreign"].includes(decision)) {
        throw new Error("This folder is already a channel's folder, so no new channel was made.");
      }
      if (decision === "blocked-foreign") {
        throw new Error(
          "This folder already belongs to a synced channel that this account can't access. Sign in with the account it was synced with to open it.",
        );
      }
      if (decision === "retry-active") {
        await get().enableSyncForVault();
        if (!get().syncEnabled)
          throw new Error("Couldn't connect to this channel. Check your connection and try again.");
        return;
      }
      if (decision === "switch") {
        const orgId = (has(boundOrg) ? boundOrg : stamp!.organizationId)!;
        await get().setActiveOrganization(orgId, { vaultId: boundId ?? stamp?.serverVaultId ?? null });
        return;
      }
      const wanted = (name ?? "").trim() || vault.name;
      const rejoin = rejoinDecisionHere(stamp);
      if (decision === "rejoin" && rejoin?.kind === "rejoin") {
        const request = { askedForNew: !!options.organizationId, reviewed: options.reviewed, deletes: options.deletes };
        await rejoinChannel(w, vault, rejoin, request, parts.rejoinDocs);
        return;
      }
      if (decision === "new-for-detached" && rejoin?.kind === "new-vault") {
        await newChannelForDetached(w, vault, rejoin, wanted, options.offered === "rejoin", (prepare) =>
          newChannelForFolder(vault, wanted, options, prepare),
        );
        return;
      }
      await newChannelForFolder(vault, wanted, options);
    },

    async previewRejoinForCurrentVault() {
      const vault = get().vault;
      if (vault === null) throw new Error("Open a channel first.");
      const decision = rejoinDecisionHere(await readStamp(vault.path));
      if (decision === null) throw new Error("This folder has no record of a channel to rejoin.");
      if (decision.kind !== "rejoin") {
        throw new Error(`You can't reach ${decision.from.vaultName} in ${decision.from.organizationName} any more.`);
      }
      const channel = get().vaults.find((v) => v.id === decision.vaultId)!;
      const compared = await compareWithChannel(w, vault.path, channel, { hashes: true, copyCheck: false });
      if ("refused" in compared) throw new Error(compared.refused);
      // Only notes this folder and the channel last agreed on are deleted by rejoining; a note added
      // to the channel since is brought in. An unreadable record agrees on none.
      let record: { docs: Record<string, string>; baseline: Record<string, string> } = { docs: {}, baseline: {} };
      try {
        record = readSyncRecord(await getVaultConfig({ epoch: vault.epoch, vault: vault.key }));
      } catch (error) {
        console.warn("[vault] the rejoin review could not read the folder's sync record", error);
      }
      const census = rejoinCensus({
        serverNotes: compared.serverNotes,
        localNotes: compared.notePaths.map((path) => ({ id: record.docs[path] ?? null, path })),
        baseline: record.baseline,
      });
      set({ rejoinReviewFor: vault.path });
      return {
        vaultName: decision.vaultName,
        orgName: decision.orgName,
        add: compared.add,
        change: [...compared.differ, ...compared.differPictures, ...compared.unchecked],
        remove: census.remove.map((n) => n.path),
      };
    },

    clearRejoinReview() {
      set({ rejoinReviewFor: null });
    },
  };
  return actions;
}

function codeOf(error: ApiError): string | null {
  const body = error.body;
  return body !== null && typeof body === "object" && "code" in body ? String((body as { code: unknown }).code) : null;
}
