import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The page is served from the executable's embedded asset table (window door) or by the loopback
// server (serve door); both serve it from the root of their origin. `make dev` runs this dev server
// against a running `tavlen --serve` (TAVLEN_SERVE gives its address) for quick work on the page.
const host = process.env.TAVLEN_SERVE;
// The host answers only requests addressed to itself from its own page: the proxy readdresses them
// and drops the dev server's origin.
const toHost = host
  ? {
      target: host,
      changeOrigin: true,
      configure: (proxy: { on(event: "proxyReq", fn: (req: { removeHeader(name: string): void }) => void): void }) =>
        proxy.on("proxyReq", (req) => req.removeHeader("origin")),
    }
  : undefined;

// The unit test files, split by the environment their first line asks for: Node, or the default DOM.
const testFiles = readdirSync(join(import.meta.dirname, "src"), { recursive: true, encoding: "utf8" })
  .filter((file) => /\.test\.tsx?$/.test(file) && !file.endsWith(".crash.test.ts"))
  .map((file) => `src/${file}`);
const inNode = (file: string) =>
  readFileSync(join(import.meta.dirname, file), "utf8").startsWith("// @vitest-environment node");
const nodeTests = testFiles.filter(inNode);
const domTests = testFiles.filter((file) => !inNode(file));

export default defineConfig({
  plugins: [react()],
  base: "/",
  server: {
    port: 1420,
    strictPort: true,
    proxy: toHost ? { "/ipc": toHost, "/events": toHost, "/log": toHost } : undefined,
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}"],
    // The crash tests kill a host or a page process a hundred times over: minutes, not seconds.
    // They run as a suite of their own (vitest.crash.config.ts).
    exclude: ["src/**/*.crash.test.ts", "node_modules/**"],
    // Most of a DOM test file's time went to loading the DOM library in a fresh process per file.
    // The vmForks pool loads it once per process and gives each file a fresh context, with the DOM
    // window as its global as in a browser. The files that run under Node (real hosts, sockets,
    // child processes) gain nothing there and keep Node's own realm in plain forks.
    // Each project takes the shared include and exclude and leaves out the other's files.
    projects: [
      { extends: true, test: { name: "dom", pool: "vmForks", exclude: nodeTests } },
      { extends: true, test: { name: "node", exclude: domTests } },
    ],
  },
});
