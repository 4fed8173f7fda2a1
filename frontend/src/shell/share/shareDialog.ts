/** The share dialog's choices and words, apart from React. */
import { managesWorkspace } from "../../server/endpoints";

/** A person the dialog can share with, or name in its list. */
interface SharePerson {
  userId: string;
  name: string;
}

const record = (v: unknown): Record<string, unknown> =>
  typeof v === "object" && v !== null ? (v as Record<string, unknown>) : {};
const text = (v: unknown) => (typeof v === "string" && v.trim() !== "" ? v : null);

/** The workspace's members as people: a name, else the e-mail address, else the id. */
export function peopleOf(members: readonly unknown[]): (SharePerson & { role: string })[] {
  return members.flatMap((m) => {
    const r = record(m);
    const user = record(r.user);
    const userId = text(r.userId) ?? text(user.id);
    if (userId === null) return [];
    return [{ userId, name: text(user.name) ?? text(user.email) ?? userId, role: text(r.role) ?? "member" }];
  });
}

/** Whom the dialog offers: the other members, and the viewer too for an owner or an admin. */
export function shareChoices(members: readonly unknown[], me: string | null): SharePerson[] {
  const people = peopleOf(members);
  const myRole = people.find((p) => p.userId === me)?.role;
  const meToo = managesWorkspace(myRole);
  return people.filter((p) => meToo || p.userId !== me).map(({ userId, name }) => ({ userId, name }));
}

/** What to say when the share the server made gives `name` other than the chosen `permission`. */
export function effectNotice(permission: string, effective: string | undefined, name: string): string | null {
  if (effective === undefined || effective === permission) return null;
  if (effective === "none")
    return `Saved, but it changes nothing today: ${name} is blocked here, and a block beats a grant. Lift the block to let this through.`;
  if (effective === "edit")
    return `Saved, but it does not restrict ${name}: they already have edit here from a wider rule. It takes effect when that rule goes.`;
  return `Saved, but it does not give ${name} edit yet: a lock on this item or a folder above it holds ${name} at read-only. Unlock it to let this through.`;
}
