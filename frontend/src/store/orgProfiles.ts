/** Readers of the store's `orgProfiles`: the workspace members' profiles, by user id. */

/** A member's name in the workspace profiles, whatever their list's shape. */
export function profileNameOf(profiles: unknown, userId: string): string | undefined {
  const list = Array.isArray(profiles)
    ? profiles
    : Object.values((profiles as Record<string, unknown> | null) ?? {}).flat();
  for (const p of list as Record<string, unknown>[]) {
    if (p?.userId !== userId && p?.id !== userId) continue;
    const name = p.displayName ?? p.name;
    if (typeof name === "string" && name !== "") return name;
  }
  return undefined;
}
