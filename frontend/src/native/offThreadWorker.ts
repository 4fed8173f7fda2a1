// The worker behind `offThread`: a command body serialized and encoded as a Blob, a text's SHA-256,
// or Yjs updates merged, answered under the job's id. It keeps no state between jobs.
import { mergeUpdates } from "yjs";
import { sha256Hex } from "./sha256Hex";
import type { OffThreadJob } from "./offThread";

self.onmessage = async (event: MessageEvent<OffThreadJob>) => {
  const job = event.data;
  try {
    if (job.kind === "merge") {
      const result = mergeUpdates(job.updates);
      (self as unknown as Worker).postMessage({ id: job.id, result }, [result.buffer]);
      return;
    }
    const result = job.kind === "json" ? new Blob([JSON.stringify(job.value)]) : await sha256Hex(job.text);
    self.postMessage({ id: job.id, result });
  } catch (error) {
    self.postMessage({ id: job.id, error: String(error) });
  }
};
