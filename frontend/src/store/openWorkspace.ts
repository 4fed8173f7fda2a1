/**
 * Opening a workspace and its channel: choosing the channel, finding its folder on this computer
 * (or raising a folder prompt), opening the folder in the host and turning sync on for it. A
 * workspace switch takes a new number; every step after an await stops when a newer switch began.
 */
import type { OpenVault } from "./appState";
export type { ConnectAiOffer } from "../server/connectAi";

/** A folder whose channel belongs to another account on this computer. */
export interface FolderHeldBy {
  vaultId: string;
  vaultName: string;
  orgId: string;
  ownerKey: string | null;
  ownerEmail: string | null;
  ownerStatus: string | null;
}

/** The question which stored account a shared folder belongs to. */
export interface FolderOwnerAsk {
  vaultId: string;
  vaultName: string;
  orgId: string;
  choices: { key: string; email: string; onScreen: boolean; signedIn: boolean }[];
}

/** Offline, with no folder of this workspace on this computer. */
export interface OfflineNotHere {
  orgId: string;
  orgName: string;
  backTo: { orgId: string; orgName: string } | null;
}

/** A workspace with no channel for the user: join one or make one. */
export interface JoinOrCreate {
  orgId: string;
  orgName: string;
  shared: unknown[];
  canCreate: boolean;
}

/** Raised by `openLocalVault` for a folder that is no channel's. */
export class FolderNotLinkedError extends Error {
  constructor() {
    super("This folder isn't linked to a channel, so it can't be opened.");
    this.name = "FolderNotLinkedError";
  }
}

/** Raised by `openLocalVault` when the folder's account must sign in first. */
export class SignInRequiredError extends Error {
  constructor() {
    super("Sign in to open this channel.");
    this.name = "SignInRequiredError";
  }
}

export interface SetActiveOptions {
  vaultId?: string | null;
  seedIfEmpty?: boolean;
  download?: boolean;
}

export interface ApplyFolderOptions {
  create?: boolean;
  newFolder?: boolean;
  deferSync?: boolean;
  vaultId?: string | null;
  seedIfEmpty?: boolean;
}

/** The store actions that open workspaces and channels. */
export interface OpeningActions {
  setActiveOrganization(orgId: string, options?: SetActiveOptions): Promise<void>;
  openOrganisation(orgId: string, accountKey?: string | null): Promise<void>;
  leaveOfflineNotHere(orgId?: string | null): Promise<void>;
  enableSyncForVault(options?: { background?: boolean; seedIfEmpty?: boolean; landOn?: string | null }): Promise<void>;
  openLocalVault(path: string): Promise<void>;
  adoptOpenedVault(vault: OpenVault, options?: { resync?: boolean; seed?: boolean }): Promise<void>;
  applyVaultFolder(orgId: string, path: string, options?: ApplyFolderOptions): Promise<OpenVault | null>;
  closeLocalVault(): Promise<void>;
  downloadVault(vaultId: string): Promise<void>;
  answerFolderOwner(accountKey: string): Promise<void>;
  dismissFolderOwnerAsk(): void;
  useHeldFolderAsMe(): Promise<void>;
  closeConnectAi(): void;
  openConnectAiFromPrompt(): void;
}
