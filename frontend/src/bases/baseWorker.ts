// The Bases worker: works out one view per request and answers its presented model. It keeps no
// state between requests; the page's queue kills it when a request runs past its limit.
import { evaluateBaseView, type BaseInput } from "./baseView";
import { present, type PresentedView } from "./present";

self.onmessage = (event: MessageEvent<{ id: number; input: BaseInput }>) => {
  const { id, input } = event.data;
  let view: PresentedView;
  try {
    view = present(evaluateBaseView(input));
  } catch {
    view = { ok: false, message: "This Base could not be worked out." };
  }
  self.postMessage({ id, view });
};
