/**
 * One issue of the Sync page's list, as the list, its words and the failures' issues all read it:
 * its kind and severity, the remedies it offers, where a copy of it is safe, and its facts. Types
 * only; it imports nothing.
 */
export type IssueRemedy =
  | "retry"
  | "open"
  | "reveal"
  | "delete"
  | "reset"
  | "reclaim"
  | "sign-in"
  | "save-copy"
  | "copy"
  | "reregister"
  | "contact";
export type Safety = "only-here" | "on-server" | "both" | "unknown";

export interface IssueFact {
  label: string;
  value: string;
  copyable: boolean;
}

export interface Issue {
  key: string;
  docId: string | null;
  path: string | null;
  kind:
    | "too-large"
    | "upload-failed"
    | "register-failed"
    | "unregistered"
    | "no-access"
    | "left-behind"
    | "materialize-failed"
    | "orphan-history";
  severity: "error" | "warn";
  title: string;
  why: string;
  remedies: IssueRemedy[];
  /** The server's code, or null. */
  code: string | null;
  meaning: string;
  next: string;
  fixes: string[];
  safety: Safety;
  facts: IssueFact[];
  autoRetries: boolean;
}
