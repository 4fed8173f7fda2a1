// The Bases worker: works out one view per request and answers its presented model. It keeps no
// state between requests; the page's queue kills it when a request runs past its limit.
import { evaluateBaseView } from "./baseView";
import { present, type PresentedView } from "./present";
import type { WorkerRequest } from "./runBaseView";

self.onmessage = (event: MessageEvent<WorkerRequest>) => {
  const { id, input, notesJson } = event.data;
  let view: PresentedView;
  try {
    view = present(evaluateBaseView({ ...input, notes: JSON.parse(notesJson) }));
  } catch {
    view = { ok: false, message: "This Base could not be worked out." };
  }
  self.postMessage({ id, view });
};
