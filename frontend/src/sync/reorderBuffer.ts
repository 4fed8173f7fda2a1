/**
 * The reorder buffer of one received voice stream: chunks come back in sequence order. A chunk
 * later than one already released is dropped; a gap is waited on until more than `gapTolerance`
 * chunks are held behind it, and then the missing chunk counts as lost.
 */
export class ReorderBuffer {
  /** The next sequence number to release. */
  next = 0;
  /** Chunks held by sequence number. */
  readonly held = new Map<number, Uint8Array>();

  constructor(readonly gapTolerance = 3) {}

  /** Takes chunk `seq`; answers the chunks now released, in order. */
  push(seq: number, audio: Uint8Array): Uint8Array[] {
    if (seq < this.next) return [];
    this.held.set(seq, audio);
    const out: Uint8Array[] = [];
    for (;;) {
      const chunk = this.held.get(this.next);
      if (chunk !== undefined) {
        this.held.delete(this.next);
        out.push(chunk);
        this.next += 1;
      } else if (this.held.size > this.gapTolerance) {
        this.next += 1;
      } else {
        return out;
      }
    }
  }

  /** Releases every held chunk in sequence order. */
  flush(): Uint8Array[] {
    const seqs = [...this.held.keys()].sort((a, b) => a - b);
    const out = seqs.map((s) => this.held.get(s)!);
    this.held.clear();
    if (seqs.length > 0) this.next = seqs[seqs.length - 1]! + 1;
    return out;
  }
}
