// A small route table for the stand-in's HTTP side: "METHOD /path/:param" patterns, JSON helpers.

/** A route table: `add(method, pattern, handler)` and `match(method, path)`. */
export function createRouter() {
  const routes = [];
  return {
    add(method, pattern, handler) {
      const names = [];
      const source = pattern.replace(/:([A-Za-z]+)/g, (_, name) => {
        names.push(name);
        return "([^/]+)";
      });
      routes.push({ method, pattern, re: new RegExp(`^${source}$`), names, handler });
    },
    match(method, path) {
      for (const r of routes) {
        if (r.method !== method) continue;
        const m = r.re.exec(path);
        if (!m) continue;
        const params = {};
        r.names.forEach((n, i) => (params[n] = decodeURIComponent(m[i + 1])));
        return { route: r, params };
      }
      return null;
    },
  };
}

/** An answer a handler returns: status, JSON body (or raw bytes) and extra headers. */
export const answer = (status, body, headers = {}) => ({ status, body, headers });

/** A refusal with the error body the page reads: `message`, `error` and a machine `code`. */
export const refuse = (status, code, message = code, extra = {}) =>
  answer(status, { message, error: code, code, ...extra });

/** Reads a request body whole (a Buffer). */
export function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => resolve(Buffer.concat(chunks)));
    req.on("error", reject);
  });
}
