/**
 * The process-wide cap on resident note bridges. Each channel's document store registers as a tier;
 * when the tiers together hold more than the cap, the least recently touched unpinned note of all
 * tiers is evicted, one at a time, until the sum fits or no tier offers a candidate.
 */

/** One eviction candidate: a resident note and the touch it was last used at. */
export interface ResidentCandidate {
  docId: string;
  touch: number;
}

/** What a tier (one channel's store) offers the budget. */
export interface ResidentTier {
  residentCount(): number;
  /** The tier's unpinned resident note with the smallest touch, or null. */
  lruCandidate(): ResidentCandidate | null;
  evict(docId: string): void;
}

export class ResidentBudget {
  private readonly tiers = new Set<ResidentTier>();
  private clock = 0;

  constructor(readonly cap: number) {}

  /** Adds a tier; the returned function takes it out again. */
  register(tier: ResidentTier): () => void {
    this.tiers.add(tier);
    return () => void this.tiers.delete(tier);
  }

  /** The next value of a process-wide increasing counter, used as a note's last use. */
  nextTouch(): number {
    return ++this.clock;
  }

  /** Resident notes over all tiers. */
  get total(): number {
    let sum = 0;
    for (const tier of this.tiers) sum += tier.residentCount();
    return sum;
  }

  /** Evicts least recently touched unpinned notes until the total fits the cap. */
  enforce(): void {
    while (this.total > this.cap) {
      let best: { tier: ResidentTier; candidate: ResidentCandidate } | null = null;
      for (const tier of this.tiers) {
        const candidate = tier.lruCandidate();
        if (candidate !== null && (best === null || candidate.touch < best.candidate.touch)) best = { tier, candidate };
      }
      if (best === null) return;
      const before = this.total;
      best.tier.evict(best.candidate.docId);
      // A tier that did not shrink would loop for ever.
      if (this.total >= before) return;
    }
  }
}
