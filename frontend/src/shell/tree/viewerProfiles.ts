/**
 * Keeps the workspace's profiles as fresh as the people viewing the channel's notes: they are
 * fetched again when a viewer shows a photo version the held profile does not have (each person
 * and version once, the memory cleared past 200 pairs), at most once per 5,000 ms (a later need
 * waits for the end of that time), and every 120,000 ms while anyone else is present.
 */
import { useEffect, useRef } from "react";
import { photoVersionOf } from "../../rules/looks";
import type { Viewer } from "./treeBadges";
import { useApp, useAppStore } from "../common/storeContext";

export const PROFILE_GAP_MS = 5_000;
export const PROFILE_POLL_MS = 120_000;
const ASKED_LIMIT = 200;

/** When to fetch the profiles again; `fetch` does it. */
export class ProfileRefetch {
  private readonly asked = new Set<string>();
  private last = -Infinity;
  private waiting: ReturnType<typeof setTimeout> | null = null;
  private poll: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly fetch: () => void) {}

  /** The viewers now; `heldPhoto` answers the photo version of the profile held for a user. */
  update(viewers: readonly Viewer[], heldPhoto: (userId: string) => string | null, me: string | null): void {
    const others = viewers.filter((v) => v.id !== me);
    if (others.length > 0 && this.poll === null) this.poll = setInterval(() => this.now(), PROFILE_POLL_MS);
    else if (others.length === 0) this.stopPolling();
    const fresh = others
      .filter((v) => v.photo !== undefined && v.photo !== heldPhoto(v.id))
      .map((v) => `${v.id}|${v.photo}`)
      .filter((pair) => !this.asked.has(pair));
    if (fresh.length === 0) return;
    if (this.asked.size + fresh.length > ASKED_LIMIT) this.asked.clear();
    for (const pair of fresh) this.asked.add(pair);
    const wait = this.last + PROFILE_GAP_MS - Date.now();
    if (wait <= 0) this.now();
    else if (this.waiting === null)
      this.waiting = setTimeout(() => {
        this.waiting = null;
        this.now();
      }, wait);
  }

  stop(): void {
    this.stopPolling();
    if (this.waiting !== null) clearTimeout(this.waiting);
    this.waiting = null;
  }

  private stopPolling(): void {
    if (this.poll !== null) clearInterval(this.poll);
    this.poll = null;
  }

  private now(): void {
    this.last = Date.now();
    this.fetch();
  }
}

/** Runs the refetch rule for the tree's viewers against the store's profiles of the workspace. */
export function useViewerProfiles(viewers: readonly Viewer[]): void {
  const store = useAppStore();
  const profiles = useApp((s) => s.orgProfiles);
  const orgId = useApp((s) => s.orgProfilesOrgId ?? s.session?.activeOrganizationId ?? null);
  const me = useApp((s) => s.session?.user?.id ?? null);
  const refetch = useRef<ProfileRefetch | null>(null);

  useEffect(() => {
    if (orgId === null) return;
    const rule = new ProfileRefetch(
      () =>
        void store
          .getState()
          .refreshOrgProfiles(orgId)
          .catch(() => undefined),
    );
    refetch.current = rule;
    return () => {
      rule.stop();
      if (refetch.current === rule) refetch.current = null;
    };
  }, [store, orgId]);

  useEffect(() => {
    const held = (profiles ?? {}) as Record<string, { image?: unknown; photo?: unknown } | undefined>;
    refetch.current?.update(viewers, (id) => photoVersionOf(held[id]?.image ?? held[id]?.photo), me);
  }, [viewers, profiles, me, orgId]);
}
