// GET /health: the check that an address is a sync server at all. No token needed.
import { answer } from "../router.mjs";

export function register(router) {
  router.add("GET", "/health", () => answer(200, { ok: true }));
}
