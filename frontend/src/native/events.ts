/** Subscriptions to the host's events that the page shell uses so far. */
import { listen } from "./transport";

/** `lifecycle:quit-requested`: the handler is called with no argument. */
export function onQuitRequested(handler: () => void): Promise<() => void> {
  return listen("lifecycle:quit-requested", () => handler());
}
