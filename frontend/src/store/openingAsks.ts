/**
 * The questions and pages that opening a workspace puts before a person, as the state holds them:
 * a folder another account here holds, which stored account a shared folder is, offline with no
 * folder of the workspace here, and joining or making a channel. Types only; imports nothing.
 */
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
