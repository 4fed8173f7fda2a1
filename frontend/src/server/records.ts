// Readers of the server's records that accept either spelling of a key (camelCase or snake_case).

type Rec = Record<string, unknown>;

const first = (r: Rec, ...keys: string[]): unknown => {
  for (const k of keys) if (r[k] !== undefined && r[k] !== null) return r[k];
  return undefined;
};
const text = (v: unknown): string | null => (typeof v === "string" ? v : null);

/** `docId`, `doc_id`, else `id`. */
export const docIdOf = (r: Rec): string | null => text(first(r, "docId", "doc_id", "id"));
/** `relPath` or `rel_path`. */
export const relPathOf = (r: Rec): string | null => text(first(r, "relPath", "rel_path"));
/** `createdBy` or `created_by`, else null. */
export const createdByOf = (r: Rec): string | null => text(first(r, "createdBy", "created_by"));
/** The last edit {userId, name, at}; null without a time. */
export function lastEditOf(r: Rec): { userId: string | null; name: string | null; at: string } | null {
  const at = text(first(r, "lastEditedAt", "last_edited_at"));
  if (at === null) return null;
  return {
    userId: text(first(r, "lastEditedBy", "last_edited_by")),
    name: text(first(r, "lastEditedByName", "last_edited_by_name")),
    at,
  };
}
/** `createdAt`/`created_at` as ms (a date's text, or ms already); null when absent or not a date. */
export function createdAtMs(r: Rec): number | null {
  const v = first(r, "createdAt", "created_at");
  const ms = typeof v === "number" ? v : typeof v === "string" ? Date.parse(v) : NaN;
  return Number.isFinite(ms) ? ms : null;
}
/** `organizationId` or `organization_id`. */
export const organizationIdOf = (r: Rec): string | null => text(first(r, "organizationId", "organization_id"));
/** `rootFrozen`/`root_frozen` is true. */
export const rootFrozenOf = (r: Rec): boolean => first(r, "rootFrozen", "root_frozen") === true;
export const principalIdOf = (r: Rec): string => text(first(r, "principalId", "principal_id")) ?? "";
export const principalTypeOf = (r: Rec): string => text(first(r, "principalType", "principal_type")) ?? "user";
export const resourceTypeOf = (r: Rec): string => text(first(r, "resourceType", "resource_type")) ?? "file";
export const resourceIdOf = (r: Rec): string => text(first(r, "resourceId", "resource_id")) ?? "";

/** The answer is an object whose `orgCreation` is true. */
export const orgCreationOffered = (answer: unknown): boolean =>
  typeof answer === "object" && answer !== null && (answer as Rec).orgCreation === true;
