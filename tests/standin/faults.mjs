// Fault injection per route. A rule names a route ("POST /api/notes", a path alone for any
// method, "*" for every route, or "WS /vault-sync" / "WS /sync" for the sockets) and what to do
// instead of, or before, the normal answer.

/**
 * A fault rule:
 * - `status` (+ `code`, `message`, `body`, `headers`): answer this instead of the route;
 * - `retryAfter`: seconds (or any text) sent as `retry-after`; with no status it means 429;
 * - `delayMs`: wait before answering (normally or with the fault);
 * - `silent`: never answer (the socket stays open until the client gives up or the server stops);
 * - `afterCalls`: let this many matching calls through first (an expiring session);
 * - `times`: how many calls the fault applies to (default: every one);
 * - `match(req)`: a further condition on {method, path, query, body, userId}.
 * For sockets: `close` (a close code) and `reason`, `on` ("hello" for /vault-sync, "connect"
 * or "update" for /sync); `ready` (fields merged into the `ready` frame), `silentAfterReady`
 * (no frames after `ready`, beats included), `err` (an `err` frame with this message, then a
 * close unless `close` is false).
 */
export function createFaults() {
  let rules = [];
  const seen = new Map();
  const keyOf = (rule) => rule;
  const matches = (rule, method, path) =>
    rule.route === "*" ? !method.startsWith("WS") : rule.route === `${method} ${path}` || rule.route === path;
  return {
    /** Adds a rule for `route`; returns a function that removes it. */
    set(route, fault) {
      const rule = { route, ...fault, used: 0 };
      rules.push(rule);
      seen.set(keyOf(rule), 0);
      return () => {
        rules = rules.filter((r) => r !== rule);
      };
    },
    /** Removes every rule (or those of one route). */
    clear(route) {
      rules = route === undefined ? [] : rules.filter((r) => r.route !== route);
    },
    /** The rule that applies to this call, counting it; none when the call goes through. */
    take(method, path, call = {}) {
      for (const rule of rules) {
        if (!matches(rule, method, path)) continue;
        if (rule.match && !rule.match({ method, path, ...call })) continue;
        const n = seen.get(rule) ?? 0;
        seen.set(rule, n + 1);
        if (rule.afterCalls !== undefined && n < rule.afterCalls) continue;
        if (rule.times !== undefined && rule.used >= rule.times) continue;
        rule.used += 1;
        return rule;
      }
      return null;
    },
  };
}
