/**
 * The rows of "Workspaces this account is in": the name the person sees for each workspace and its
 * role line, with the address shown where two held workspaces would read the same.
 */

/** A workspace as an account's record lists it (the fields the rows read). */
export interface HeldWorkspace {
  id?: string | null;
  name?: string | null;
  role?: string | null;
  personalName?: string | null;
}

/** One row: the workspace, its name, the name on screen (with the address on a clash) and the role line. */
export interface WorkspaceRow {
  id: string;
  name: string;
  label: string;
  role: string;
}

const ROLES: Readonly<Record<string, string>> = { owner: "Owner", admin: "Admin", member: "Member", guest: "Guest" };

const shownName = (w: HeldWorkspace) => (w.personalName?.trim() || w.name || "").trim();

/**
 * The rows of one account's workspaces. `held` lists every held account's workspaces with its email;
 * a name that another of them shares (case ignored) gets " · {email}" and says so in its role line.
 */
export function workspaceRows(
  own: readonly HeldWorkspace[],
  email: string,
  held: readonly { email: string; workspaces: readonly HeldWorkspace[] }[],
): WorkspaceRow[] {
  const everyone = held.flatMap((a) => a.workspaces.map((w) => ({ id: w.id, name: shownName(w).toLocaleLowerCase() })));
  return own
    .filter((w): w is HeldWorkspace & { id: string } => typeof w.id === "string" && w.id !== "")
    .map((w) => {
      const name = shownName(w);
      const twin = everyone.some((o) => o.id !== w.id && o.name === name.toLocaleLowerCase());
      const personal = (w.personalName?.trim() ?? "") !== "" && w.personalName!.trim() !== (w.name ?? "");
      const role = ROLES[w.role ?? ""] ?? "Member";
      return {
        id: w.id,
        name,
        label: twin ? `${name} · ${email}` : name,
        role: personal
          ? `${role} · called ${w.name ?? ""} for everyone else`
          : twin
            ? `${role} · same name as another workspace, so its address is shown`
            : role,
      };
    });
}
