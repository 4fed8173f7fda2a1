import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { resolve } from "node:path";
import type { Plugin } from "vite";

// The page is served from the executable's embedded asset table (window door) or by the loopback
// server (serve door); both serve it from the root of their origin. `make dev` runs this dev server
// against a running `tavlen --serve` (TAVLEN_SERVE gives its address) for quick work on the page.
const host = process.env.TAVLEN_SERVE;
// scripts/run-tests stretches the waits on a machine with fewer cores than the usual eight.
const stretch = Number(process.env.TAVLEN_TIME_STRETCH) || 1;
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

// The start's host reads (src/askStartReads.ts) are an entry of their own, loaded by a module script
// ahead of the page's: they leave once that small chunk is compiled, while the page's main script
// is still being compiled. The page's entry imports the same chunk, so both share its modules.
const START_READS = "startReads";
const startReadsFirst: Plugin = {
  name: "start-reads-first",
  apply: "build",
  transformIndexHtml: {
    order: "post",
    handler(html, context) {
      const chunk = Object.values(context.bundle ?? {}).find(
        (output) => output.type === "chunk" && output.isEntry && output.name === START_READS,
      );
      const page = html.indexOf('<script type="module"');
      if (chunk === undefined || page < 0) throw new Error("the start reads' entry or the page's script is missing");
      // The reads leave only once their chunk is compiled and run: a package pulled into it (Yjs
      // came through the transport's worker module) held them up by tens of milliseconds.
      const packages = chunk.type === "chunk" ? chunk.moduleIds.filter((id) => id.includes("/node_modules/")) : [];
      if (packages.length > 0)
        throw new Error(`the start reads' chunk holds packages: ${packages.slice(0, 3).join(", ")}`);
      // Module scripts run in the order they stand: this one before the page's.
      const tag = `<script type="module" crossorigin src="/${chunk.fileName}"></script>\n    `;
      return html.slice(0, page) + tag + html.slice(page);
    },
  },
};

// The body text's two faces (Bai Jamjuree 400 and 600, Latin) are asked for with the page's scripts:
// found only once the first screen was styled, they came while the channel's tree was laid out, and
// that layout first looked up the stack's system fallbacks (a wait on the browser each) and then
// laid the text out again in the face that came.
const FIRST_FONTS = [
  /^assets\/bai-jamjuree-latin-400-normal-[\w-]+\.woff2$/,
  /^assets\/bai-jamjuree-latin-600-normal-[\w-]+\.woff2$/,
];
const firstFontsPreloaded: Plugin = {
  name: "first-fonts-preloaded",
  apply: "build",
  transformIndexHtml: {
    order: "post",
    handler(html, context) {
      const names = Object.keys(context.bundle ?? {});
      const links = FIRST_FONTS.map((face) => {
        const file = names.find((name) => face.test(name));
        if (file === undefined) throw new Error(`the first screen's font ${face} is not in the build`);
        return `<link rel="preload" as="font" type="font/woff2" crossorigin href="/${file}" />`;
      });
      const head = html.indexOf("</title>");
      if (head < 0) throw new Error("the page has no title to put the font preloads after");
      const at = head + "</title>".length;
      return html.slice(0, at) + "\n    " + links.join("\n    ") + html.slice(at);
    },
  },
};

export default defineConfig({
  plugins: [react(), startReadsFirst, firstFontsPreloaded],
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
    rolldownOptions: {
      input: {
        index: resolve(import.meta.dirname, "index.html"),
        [START_READS]: resolve(import.meta.dirname, "src/askStartReads.ts"),
        // React comes as a script of its own beside the page's: the browser compiles each script
        // on a thread of its own, so the page's modules can run sooner than when one script of a
        // megabyte held both. The entry only names React; what it shares with the page's entry
        // is the chunk both load.
        react: resolve(import.meta.dirname, "src/reactEntry.ts"),
      },
    },
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}"],
    // The crash tests kill a host or a page process a hundred times over: minutes, not seconds.
    // They run as a suite of their own (vitest.crash.config.ts).
    exclude: ["src/**/*.crash.test.ts", "node_modules/**"],
    // Set-up hooks start real hosts and the sync stand-in; on a busy machine that takes longer than
    // the runner's ten seconds.
    hookTimeout: 60_000 * stretch,
    // A deadline for a hung test, not a speed check: with every suite running side by side, a test
    // that parses a large note or waits on a host took over 5 s now and then.
    testTimeout: 30_000 * stretch,
    // scripts/run-tests sets how many workers the machine's share allows.
    maxWorkers: Number(process.env.TAVLEN_VITEST_WORKERS) || undefined,
  },
});
