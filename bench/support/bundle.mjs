// Bundles a TypeScript entry of the page's code for plain Node, as the benchmarks import it.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { build } from "../../frontend/node_modules/vite/dist/node/index.js";

const top = resolve(import.meta.dirname, "../..");

/** Builds `entry` (relative to the repository) into a fresh temporary folder; answers the module's path. */
export async function bundleForNode(entry, name) {
  const out = mkdtempSync(join(tmpdir(), `tavlen-${name}-`));
  await build({
    configFile: false,
    logLevel: "silent",
    root: top,
    build: {
      ssr: resolve(top, entry),
      outDir: out,
      emptyOutDir: true,
      rollupOptions: { output: { entryFileNames: `${name}.mjs` } },
    },
    ssr: { noExternal: true },
    // The entry sits outside the page's folder: it finds Yjs where the page does.
    resolve: {
      alias: { yjs: resolve(top, "frontend/node_modules/yjs/dist/yjs.mjs") },
    },
  });
  return { out, module: join(out, `${name}.mjs`) };
}
