/**
 * A bounded worker pool: up to `concurrency` workers take the next item in order until none is
 * left or `shouldStop` answers true. A worker's failure is swallowed; the pool goes on.
 */
export async function runPool<T>(
  items: readonly T[],
  worker: (item: T, index: number) => Promise<unknown>,
  options: { concurrency: number; shouldStop?(): boolean },
): Promise<void> {
  let next = 0;
  const one = async () => {
    while (next < items.length && options.shouldStop?.() !== true) {
      const index = next++;
      try {
        await worker(items[index]!, index);
      } catch {
        // The worker reports its own failures.
      }
    }
  };
  const n = Math.max(1, Math.min(options.concurrency, items.length));
  await Promise.all(Array.from({ length: n }, one));
}
